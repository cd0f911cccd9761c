// The real program on a private desktop (the kestro_desktop CTest entry): the developers' switch
// KESTRO_DEBUG_PRESENT_SATELLITES=1 puts the live morning cards up two seconds after launch,
// before the morning hour when the morning look itself shows nothing.

#include "app/shell/kestro_desktop_fixture.h"

namespace kestro {
namespace {

using namespace desktop_test;
using desktop_test::KestroOnDesktop;

TEST_F(KestroOnDesktop, TheDebugSwitchPutsTheLiveCardsUpBeforeTheMorningHour) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account);
  const auto now = std::chrono::system_clock::now();
  MorningDraftItem card;
  card.id = "A";
  card.createdAt = now - std::chrono::hours(1);
  card.title = "Pantry brief";
  card.taskPrompt = "Finish it.";
  card.dedupeKey = card.id;
  MorningDraftStore(home_ / MorningDraftStore::fileName, now).replaceLatest({card}, now);
  // Five in the morning where the program is (a whole-hour zone of its own): before the morning hour.
  const QString zone = zoneAtHour(5, now);

  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  RunningKestro kestro(home_, &api, snapshots.folder(),
                       {{QStringLiteral("TZ"), zone}, {QStringLiteral("KESTRO_DEBUG_PRESENT_SATELLITES"), QStringLiteral("1")}});
  x.paintBackground(kDesktopColour);
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  auto puffs = [&] {
    int n = 0;
    for (const auto& w : x.windowsOf(pid)) n += w.viewable && w.frame.width() == 44 && w.frame.height() == 44;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return puffs() == 1; }, 20s)) << kestro.standardError().toStdString();
  testing::processEventsFor(1200ms);  // the card's entrance
  snapshots.save("debug-morning-card");
  // The morning look ran and put nothing up itself: it is not yet the morning hour.
  EXPECT_TRUE(receiptsOf(home_, "morning_drafts_auto").empty());
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
