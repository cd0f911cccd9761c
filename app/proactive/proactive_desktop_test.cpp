// The proactive services on the private desktop (proactive_desktop: Xvfb and a private session
// bus): the X server's idle time and screen saver, and a logind of ours on the bus whose
// PrepareForSleep(false) is the machine waking.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcessEnvironment>

#include "app/proactive/proactive_services.h"
#include "app/proactive/proactive_test_rig.h"
#include "app/proactive/recording_draft_satellites.h"
#include "app/testing/fake_session_services.h"
#include "app/testing/x11_session.h"
#include "platform/idle.h"
#include "platform/linux/dbus_display_state.h"
#include "platform/linux/system_display_state.h"
#include "platform/linux/x11_screen_saver.h"
#include "platform/sim/sim_workspace.h"

// Xlib last: its macros clash with Qt's names.
#include "app/testing/x11_input.h"

namespace kestro {
namespace {

using namespace std::chrono;

TEST(ProactiveOnTheDesktop, AWakeShowsTheMorningCardsOnceTheScreenIsLit) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ProactiveRig rig;
  rig.zone = "UTC";
  rig.setNow("2026-12-14T08:00:00Z");
  const QString address = QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  testing::FakeLogind logind(address);
  ASSERT_TRUE(logind.isRegistered());

  auto idle = platform::makeSystemIdle();
  auto screenSaver = std::make_unique<platform::X11ScreenSaver>();
  ASSERT_TRUE(screenSaver->isAvailable()) << "the X server has no MIT-SCREEN-SAVER extension";
  platform::SystemDisplayState display(
      std::make_unique<platform::DBusDisplayState>(QDBusConnection::connectToBus(address, QStringLiteral("proactive-system")),
                                                   QDBusConnection::connectToBus(address, QStringLiteral("proactive-session"))),
      std::move(screenSaver));
  platform::SimWorkspace workspace;
  testing::ScriptedPlanner planner;
  testing::RecordingDraftSatellites recording;
  testing::RecordingDraftSatellites* satellites = &recording;
  satellites->isDark = [&display] { return display.isDark(); };
  auto services = ProactiveServices::create({.session = *rig.session,
                                             .settings = rig.settings,
                                             .scheduler = rig.scheduler,
                                             .clock = rig.clock,
                                             .idle = *idle,
                                             .display = display,
                                             .workspace = workspace,
                                             .spend = rig.spend,
                                             .planner = planner.entry(),
                                             .receipts = rig.context().receipts,
                                             .supportFolder = rig.home.path(),
                                             .timeZone = "UTC",
                                             .satellites = satellites});
  MorningDraftItem card;
  card.id = "A";
  card.createdAt = rig.clock.now() - hours(5);
  card.title = "Pantry brief";
  card.taskPrompt = "Draft the pantry brief.";
  card.dedupeKey = "pantry brief";
  services->store().replaceLatest({card}, rig.clock.now());
  services->start();
  ASSERT_TRUE(testing::waitUntil([&] { return logind.sessionLookups() == 1; }));
  EXPECT_GE(idle->secondsSinceLastInput(), 0.0);

  // The machine wakes while the screen saver still covers the screen: nothing can be placed.
  ASSERT_TRUE(testing::forceScreenSaver(true));
  ASSERT_TRUE(testing::waitUntil([&] { return display.isDark(); }));
  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  ASSERT_TRUE(testing::waitUntil([&] { return !rig.outcomes("morning_drafts_auto").empty(); }));
  EXPECT_EQ(rig.outcomes("morning_drafts_auto"), std::vector<std::string>{"display_dark_or_no_screen"});

  // The screen saver ends: the displays' wake shows the cards.
  ASSERT_TRUE(testing::forceScreenSaver(false));
  ASSERT_TRUE(testing::waitUntil([&] { return rig.outcomes("morning_drafts_auto").size() == 2; }));
  EXPECT_EQ(rig.outcomes("morning_drafts_auto").back(), "presented");
  ASSERT_EQ(satellites->presentations.size(), 2u);
  EXPECT_EQ(satellites->presentations.back()[0].title, "Pantry brief");
}

}  // namespace
}  // namespace kestro
