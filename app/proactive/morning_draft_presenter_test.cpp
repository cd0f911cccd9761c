/*
 * Checks the presenter with recording satellites in place of real panels and a temporary folder as
 * the user's home. The tests store cards and offers with plan(), call presentIfDue() at chosen
 * times or trigger a panel callback, and then look at what was shown, opened, told, stored and
 * logged. The last test adds the overnight runner, to show that dismissing a card also affects
 * later planning. Card store, offer log and artifact list are real files in the temporary home.
 */
#include "app/proactive/morning_draft_presenter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "app/proactive/morning_artifacts.h"
#include "app/proactive/overnight_draft_runner.h"
#include "app/proactive/proactive_test_rig.h"
#include "app/proactive/recording_draft_satellites.h"
#include "core/fs/atomic_file.h"
#include "core/proactive/morning_offer_log.h"
#include "core/text/date_text.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Item = MorningDraftItem;
using Status = Item::Status;

// The dedupe key is the title in lower case, so the tests look up the offer of "Pantry brief" as
// "pantry brief".
Item draft(std::string id, std::string title, Status status = Status::suggestion, std::optional<std::string> artifact = {}) {
  Item item;
  item.id = id;
  item.createdAt = testing::atTime("2026-12-14T02:00:00Z");
  item.title = title;
  item.blurb = "I can do it.";
  item.taskPrompt = "Do " + title + ".";
  item.plan = {"Open it"};
  item.status = status;
  item.artifact = std::move(artifact);
  item.dedupeKey = text::lowercased(title);
  return item;
}

// Member order matters: the artifacts need `places` already built, and the presenter comes last so
// that it is destroyed before the store, satellites and artifacts it refers to.
struct PresenterRig : testing::ProactiveRig {
  MorningDraftStore store{home.path() / "morning-drafts.json", clock.now()};
  // Read through the callback at each call, so a test can add a path after the rig is built.
  std::set<std::string> created;
  // The temporary folder stands for the user's home.
  PrivateFiles::Places places{home.path().string(), {}, {}, {}};
  MorningArtifacts artifacts{home.path() / "morning-artifacts.json",
                             [this](const std::string& path) { return created.count(path) > 0; },
                             home.path() / "Projects", places};
  testing::RecordingDraftSatellites satellites;
  std::vector<std::string> opened;
  std::vector<std::string> told;
  std::unique_ptr<MorningDraftPresenter> presenter;

  PresenterRig() {
    zone = "UTC";
    setNow("2026-12-14T02:00:00Z");
    presenter = std::make_unique<MorningDraftPresenter>(session.get(), context(), store, satellites, artifacts,
                                                        [this](const std::string& url) { opened.push_back(url); });
    presenter->tell = [this](const std::string& sentence) { told.push_back(sentence); };
  }
  // Fills both places a card lives in: the store, which decides what is shown, and the offer log,
  // whose entries the presenter marks later.
  void plan(std::vector<Item> items) {
    store.replaceLatest(items, clock.now());
    MorningOfferLog::open(home.path() / "morning-offers.json", clock.now())->record(items, clock.now());
  }
  // Passes the time straight to the presenter; the rig's own clock, which the offer log is given,
  // stays where setNow put it.
  void presentAt(std::string_view iso) { presenter->presentIfDue(testing::atTime(iso)); }
  std::optional<std::string> presentedDay() { return defaults.stringValue(MorningDraftPresenter::presentedDayKey); }
  // A key the log does not hold gives an empty string, which cannot be mistaken for a real status.
  std::string offerStatus(const std::string& key) {
    for (const auto& offer : MorningOfferLog(home.path() / "morning-offers.json", clock.now()).offers())
      if (offer.dedupeKey == key) return offer.status;
    return "";
  }
};

TEST(MorningDraftPresenter, ShowsTheLiveCardsOnceADayFromTheMorningHour) {
  PresenterRig rig;
  // No live cards: nothing shown, nothing written, the day stays open.
  rig.presentAt("2026-12-14T07:30:00Z");
  EXPECT_TRUE(rig.satellites.presentations.empty());
  EXPECT_TRUE(rig.proactiveReceipts.empty());
  EXPECT_EQ(rig.presentedDay(), std::nullopt);

  // The opened card is not live, so two of the three are shown: that is the "2" in the receipt,
  // and "venue reply" keeps its status.
  rig.plan({draft("a", "Pantry brief"), draft("b", "Venue reply", Status::opened), draft("c", "Board deck", Status::ready)});
  // The rig's zone is UTC, so these times are also the local hours: 6 is too early, 7 is due.
  rig.presentAt("2026-12-14T06:59:59Z");
  EXPECT_TRUE(rig.satellites.presentations.empty());
  rig.presentAt("2026-12-14T07:00:00Z");
  ASSERT_EQ(rig.satellites.presentations.size(), 1u);
  EXPECT_EQ(rig.satellites.presentations[0].size(), 2u);
  EXPECT_TRUE(rig.satellites.lastAnimated);
  EXPECT_EQ(rig.presentedDay(), "2026-12-14");
  EXPECT_EQ(rig.lastReceipt("morning_drafts_auto")->detail,
            (std::map<std::string, std::string>{{"outcome", "presented"}, {"count", "2"}}));
  EXPECT_EQ(rig.offerStatus("pantry brief"), "presented");
  EXPECT_EQ(rig.offerStatus("venue reply"), "offered");  // not shown: not live
  rig.presentAt("2026-12-14T09:00:00Z");
  EXPECT_EQ(rig.satellites.presentations.size(), 1u);
  // The new day's key differs from the stored one, so the same cards are shown again although no
  // new plan was stored.
  rig.presentAt("2026-12-15T07:00:00Z");
  EXPECT_EQ(rig.satellites.presentations.size(), 2u);
}

// Each row sets up one obstacle at an hour when the cards are otherwise due, and removes it before
// the next row.
TEST(MorningDraftPresenter, NothingShownWhileBusyDarkOrSwitchedOff) {
  PresenterRig rig;
  rig.plan({draft("a", "Pantry brief")});
  struct Row {
    const char* what;
    std::function<void()> set;
    std::function<void()> reset;
    bool darkReceipt;
  };
  const Row rows[] = {
      {"a session", [&] { rig.session->beginSession(SessionStartSource::menu); }, [&] { rig.session->endSession(false); }, false},
      {"a live conversation", [&] { rig.session->isRealtimeActive = [] { return true; }; },
       [&] { rig.session->isRealtimeActive = nullptr; }, false},
      {"drafts off", [&] { rig.settings.setMorningDraftsEnabled(false); }, [&] { rig.settings.setMorningDraftsEnabled(true); }, false},
      {"a dark screen", [&] { rig.satellites.isDark = [] { return true; }; }, [&] { rig.satellites.isDark = nullptr; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Emptied for each row, so a receipt can only come from the attempt below.
    rig.proactiveReceipts.clear();
    row.set();
    rig.presentAt("2026-12-14T08:00:00Z");
    // The day must stay unmarked even where showing was tried and failed, or the cards would be
    // lost until tomorrow.
    EXPECT_EQ(rig.presentedDay(), std::nullopt);
    if (row.darkReceipt) {
      ASSERT_EQ(rig.proactiveReceipts.size(), 1u);
      EXPECT_EQ(rig.proactiveReceipts[0].detail, (std::map<std::string, std::string>{{"outcome", "display_dark_or_no_screen"}}));
      EXPECT_FALSE(rig.proactiveReceipts[0].success);
    } else {
      EXPECT_TRUE(rig.proactiveReceipts.empty());
    }
    row.reset();
  }
  EXPECT_EQ(rig.offerStatus("pantry brief"), "offered");
  // Same cards, same time, all obstacles gone: now they are shown, so nothing else was holding
  // them back in the rows above.
  rig.presentAt("2026-12-14T08:00:00Z");
  EXPECT_EQ(rig.presentedDay(), "2026-12-14");
}

TEST(MorningDraftPresenter, UntouchedPanelsComeBackAtTheNextWake) {
  PresenterRig rig;
  rig.plan({draft("a", "Pantry brief")});
  rig.presentAt("2026-12-14T08:00:00Z");
  // No interaction removes the day's mark, so 08:30 shows the cards a second time. After the
  // retraction with interaction the mark stays, and 09:00 adds nothing.
  rig.satellites.retract(false);
  EXPECT_EQ(rig.presentedDay(), std::nullopt);
  rig.presentAt("2026-12-14T08:30:00Z");
  EXPECT_EQ(rig.satellites.presentations.size(), 2u);
  rig.satellites.retract(true);
  rig.presentAt("2026-12-14T09:00:00Z");
  EXPECT_EQ(rig.satellites.presentations.size(), 2u);
}

// Each artifact goes through the same callback a click on Open would use. Exactly one of two
// things must follow: an address reaches the opener, or the user is told one sentence.
TEST(MorningDraftPresenter, OpenHandsOnlyWebAddressesAndFilesTheAssistantMade) {
  PresenterRig rig;
  const std::filesystem::path made = rig.home.path() / "Briefs" / "pantry brief.md";
  // writeAtomically answers with an error if there is one, so false means the file was written.
  ASSERT_FALSE(fs::writeAtomically(made, "# Brief\n"));
  rig.created.insert(made.string());
  ASSERT_TRUE(rig.artifacts.record(made.string()));
  const std::filesystem::path changed = rig.home.path() / "Briefs" / "changed.md";
  ASSERT_FALSE(fs::writeAtomically(changed, "v1"));
  rig.created.insert(changed.string());
  ASSERT_TRUE(rig.artifacts.record(changed.string()));
  // Rewritten after it was recorded. The size goes from 2 to 18 bytes, so the identity differs
  // even if the modification time were the same.
  ASSERT_FALSE(fs::writeAtomically(changed, "v2, replaced since"));
  // The space in the name has to arrive percent-encoded, as pantry%20brief.md.
  const std::string madeURL = "file://" + QUrl::fromLocalFile(QString::fromStdString(made.string())).path(QUrl::FullyEncoded).toStdString();

  // Lies in the home folder like the others but is neither in `created` nor recorded, so only the
  // question of who made it can stop it.
  const std::filesystem::path theirs = rig.home.path() / "Briefs" / "theirs.md";
  ASSERT_FALSE(fs::writeAtomically(theirs, "not the assistant's"));
  struct Row {
    std::string artifact;
    std::optional<std::string> opens;
    std::string why = {};  // what the user is told when nothing opens
  };
  const Row rows[] = {
      {"https://docs.example.com/d/1", "https://docs.example.com/d/1"},
      {"HTTPS://Example.com/path?q=1", "HTTPS://Example.com/path?q=1"},
      {"https://example.com/a b", std::nullopt, "https://example.com/a b \u2014 it isn't a valid web address"},
      {made.string(), madeURL},
      {madeURL, madeURL},
      {changed.string(), std::nullopt, changed.string() + " \u2014 it changed after the assistant made it"},
      {theirs.string(), std::nullopt, theirs.string() + " \u2014 the assistant didn't make it"},
      {"/bin/sh", std::nullopt, "/bin/sh \u2014 it's outside your home folder"},
      {"file:///etc/passwd", std::nullopt, "/etc/passwd \u2014 it's outside your home folder"},
      {"smb://x", std::nullopt,
       "smb://x \u2014 Kestro opens only web pages (http and https) and documents on this computer"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.artifact);
    rig.opened.clear();
    rig.told.clear();
    // A new id and title for each row give each card its own store entry and offer, so a status
    // left by an earlier row cannot satisfy the checks.
    const Item card = draft("c" + std::to_string(++n), "Card " + std::to_string(n), Status::ready, row.artifact);
    rig.plan({card});
    rig.satellites.open(card);
    EXPECT_EQ(rig.opened, row.opens ? std::vector<std::string>{*row.opens} : std::vector<std::string>{});
    EXPECT_EQ(rig.told, row.opens ? std::vector<std::string>{}
                                  : std::vector<std::string>{"Kestro didn't open " + row.why + "."});
    // Holds for refused artifacts too: the card counts as opened because the user acted on it, not
    // because something opened.
    EXPECT_EQ(rig.store.item(card.id)->status, Status::opened);
    EXPECT_EQ(rig.offerStatus(card.dedupeKey), "opened");
  }
  // The check outlives the process: a relaunch reads the recorded files back.
  MorningArtifacts relaunched(rig.home.path() / "morning-artifacts.json", nullptr, {}, rig.places);
  // This instance has no creation callback and no workspace, so its answers about who made a file
  // rest on the saved list alone.
  EXPECT_EQ(relaunched.openTarget(made.string()).address, madeURL);
  EXPECT_EQ(relaunched.openTarget(changed.string()).address, std::nullopt);
}

TEST(MorningDraftPresenter, FollowUpAndDismiss) {
  PresenterRig rig;
  // The file need not exist: a follow-up only talks about the card and does not ask the artifact
  // list.
  const Item built = draft("b", "Board deck", Status::ready, "/tmp/deck.md");
  const Item idea = draft("i", "Pantry brief");
  rig.plan({built, idea});
  // Without a direct run: a conversation about the card.
  rig.satellites.followUp(built);
  // The conversation reaches the model asynchronously, so its first step has to be awaited before
  // the message is read.
  ASSERT_TRUE(rig.awaitSteps(1));
  EXPECT_EQ(rig.model.last().userMessage,
            "Open the draft you prepared for \u201CBoard deck\u201D and let's finish it. " + built.executionBriefing());
  EXPECT_EQ(rig.store.item("b")->status, Status::opened);
  // A suggestion without an artifact gets no opening sentence, just the briefing.
  EXPECT_EQ(MorningDraftPresenter::followUpSeed(idea), idea.executionBriefing());
  EXPECT_EQ(rig.offerStatus("board deck"), "offered");  // this path leaves the log alone

  // With one: the card is the application's to carry out.
  std::vector<Item> ran;
  rig.presenter->runDirectly = [&](const Item& item) { ran.push_back(item); };
  rig.satellites.followUp(idea);
  ASSERT_EQ(ran.size(), 1u);
  // Still a suggestion: with a direct run installed, followUp returns before it marks the card.
  EXPECT_EQ(rig.store.item("i")->status, Status::suggestion);

  // A dismissal reaches both places: the store takes the card out of view, and the log keeps the
  // outcome under its key.
  rig.satellites.dismiss(idea);
  EXPECT_EQ(rig.store.item("i")->status, Status::dismissed);
  EXPECT_EQ(rig.offerStatus("pantry brief"), "dismissed");
}

// A dismissed card keeps its topic out of the next night's plan.
TEST(MorningDraftPresenter, ADismissedCardIsNotPlannedAgain) {
  // Plans two nights with a scripted planner. The card of the first night is dismissed, and the
  // second night's reply offers the same topic under a slightly different title.
  PresenterRig rig;
  rig.addProject("P1", "Hollowbrook Pantry", testing::atTime("2026-12-01T10:00:00Z"));
  testing::ScriptedPlanner planner;
  OvernightDraftRunner runner(rig.session.get(), {rig.context(), rig.store, rig.artifacts, planner.entry(), nullptr});
  rig.idle.seconds = 3600;
  // The nested braces build an array with one object in it: a list of pairs that each start with a
  // string becomes a JSON object.
  const auto reply = [](std::string title, std::string prompt) {
    return testing::planReply(nlohmann::json::array({{{"title", title}, {"blurb", "b"}, {"taskPrompt", prompt}}}).dump());
  };
  rig.setNow("2026-12-14T03:00:00Z");
  planner.immediate.push_back(reply("Pantry brief", "Draft the pantry funding brief."));
  // Watched from a thread of its own, the card is seen the moment it is stored: its offer must be
  // in the log by then, or a dismissal right away would find no offer to mark, and the offer
  // recorded after it would not keep the topic out once the card has aged out of the store.
  std::atomic<bool> stop{false};
  std::atomic<bool> seen{false};
  bool offeredWhenSeen = false;  // the watcher's, read after it ended
  std::thread watcher([&] {
    const WallTime night = testing::atTime("2026-12-14T03:00:00Z");
    // Polls without a pause, to catch the store as close as possible to the moment the card
    // appears.
    while (!stop) {
      const std::vector<Item> live = rig.store.liveItems();
      if (live.empty()) continue;
      const auto held = MorningOfferLog::open(rig.home.path() / "morning-offers.json", night)->recentKeys(night);
      offeredWhenSeen = held.count(live[0].dedupeKey) > 0;
      // Set last, after the result: settle() below waits for this flag. The plain bool is read
      // only after join(), which makes the write visible.
      seen = true;
      return;
    }
  });
  runner.evaluate();
  const bool watched = rig.settle([&] { return seen.load(); });
  // Lets the watcher end even if it never saw a card. It is joined before the assertion, since a
  // failed ASSERT returns from the test and destroying a thread that is still joinable ends the
  // program.
  stop = true;
  watcher.join();
  ASSERT_TRUE(watched);
  // Holds only if the runner records the offer before it stores the card; swapping those two steps
  // opens the gap described above.
  EXPECT_TRUE(offeredWhenSeen) << "the card could be seen before its offer was recorded";
  ASSERT_EQ(rig.store.liveItems().size(), 1u);
  rig.satellites.dismiss(rig.store.liveItems()[0]);
  // The first night's run ends on its own time after the card is stored: the second night is
  // planned after it, so that its outcome is the last one recorded.
  ASSERT_TRUE(rig.settle([&] { return rig.outcomes("morning_drafts").size() == 1; }));
  EXPECT_EQ(rig.outcomes("morning_drafts").front(), "planned");

  rig.setNow("2026-12-20T03:00:00Z");  // the offer's own 3 days are over: only the dismissal keeps it out
  // The title differs in case and punctuation and the prompt is about something else, so the match
  // has to come from a normalised title.
  planner.immediate.push_back(reply("Pantry Brief!", "Write up the quarterly numbers."));
  runner.evaluate();
  ASSERT_TRUE(rig.settle([&] { return rig.outcomes("morning_drafts").size() == 2; }));
  // The planner did answer with a card, so an empty plan means it was filtered out by its topic.
  EXPECT_EQ(rig.outcomes("morning_drafts").back(), "empty_plan");
  // The dismissed card is no longer live and the repeated one was not stored.
  EXPECT_TRUE(rig.store.liveItems().empty());
}

}  // namespace
}  // namespace kestro
