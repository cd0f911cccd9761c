/*
 * Tests the assistant on a rig whose clock, idle time, preferences and scheduler are set by hand.
 * A pass is judged by what it leaves behind: a gate receipt or a chip on the session. Detection
 * runs on a real worker thread, so the tests wait for its effects instead of reading them straight
 * after evaluate(). Preferences that hold the clocks must be written before make(), since the
 * assistant reads them in its constructor.
 */
#include "app/proactive/proactive_assistant.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

#include "app/base/user_defaults.h"
#include "app/proactive/proactive_test_rig.h"

namespace kestro {
namespace {

using namespace std::chrono;

// The trigger key of the rig's project P1, used alike for suppression, for the last showing and,
// with the month appended, for the counts.
constexpr const char* kKey = "proactive:project:P1";

// `now` is only the rig's note of the time; a test that changes it must also set the clock, which
// is what the assistant reads.
struct AssistantRig : testing::ProactiveRig {
  std::unique_ptr<ProactiveAssistant> assistant;
  WallTime now = testing::atTime("2026-12-14T10:00:00Z");

  // The project is 10 days idle, so a pass with nothing else arranged ends in a chip; a test has
  // to close a gate to get another answer.
  AssistantRig() {
    zone = "UTC";
    clock.setNow(now);
    addProject("P1", "Pixel fix", now - hours(24 * 10));
  }
  // Kept apart from the constructor so that a test can arrange settings and stored clocks first.
  void make() { assistant = std::make_unique<ProactiveAssistant>(session.get(), context()); }
  double secondsOf(WallTime t) const { return duration<double>(t.time_since_epoch()).count(); }
  // One pass; answers the gate receipt it left, or "shown" when the chip came up.
  std::string pass() {
    // Receipts from earlier passes stay in the list, so only growth beyond this count belongs to
    // the present pass.
    const std::size_t before = proactiveReceipts.size();
    assistant->evaluate();
    // Most gates answer within evaluate(), but "no_candidate" and the chip come only after the
    // worker has finished.
    settle([&] { return proactiveReceipts.size() > before || session->proactiveChip().has_value(); });
    // The chip is looked at first, so one left up from an earlier pass also reads as "shown";
    // dismiss it before the next pass.
    if (session->proactiveChip()) return "shown";
    return proactiveReceipts.size() > before ? proactiveReceipts.back().detail.at("gate") : "nothing";
  }
};

TEST(ProactiveAssistant, EachGateClosesThePassWithItsName) {
  struct Row {
    const char* gate;
    std::function<void(AssistantRig&)> close;
  };
  // The limits are tested from both sides: 90 s without input closes the gate and 89.9 s does not;
  // a nudge 7,199 s ago closes it and one 7,200 s ago does not.
  const Row rows[] = {
      {"mode_off", [](AssistantRig& r) { r.settings.setProactiveMode(ProactiveMode::off); }},
      {"memory_off", [](AssistantRig& r) { r.defaults.setBool("memory.storeEnabled", false); }},
      {"hud_disabled", [](AssistantRig& r) { r.settings.setHudEnabled(false); }},
      {"session_or_suppressed", [](AssistantRig& r) { r.session->beginSession(SessionStartSource::menu); }},
      {"session_or_suppressed", [](AssistantRig& r) { r.session->isRealtimeActive = [] { return true; }; }},
      {"session_or_suppressed", [](AssistantRig& r) { r.session->setHudSuppressedByUser(true); }},
      {"chip_up", [](AssistantRig& r) { r.session->presentIntegrationSuggestion({"s", "Slack", "Slack", "app:slack"}); }},
      {"user_absent", [](AssistantRig& r) { r.idle.seconds = 90; }},
      {"global_spacing", [](AssistantRig& r) { r.defaults.setDouble(ProactiveAssistant::lastAnyNudgeKey, r.secondsOf(r.now) - 7199); }},
      {"no_candidate", [](AssistantRig& r) { r.settings.suppressSuggestion(kKey); }},
      {"shown", [](AssistantRig& r) { r.settings.setProactiveMode(ProactiveMode::actWithinCaps); r.idle.seconds = 89.9; }},
      {"shown", [](AssistantRig& r) { r.defaults.setDouble(ProactiveAssistant::lastAnyNudgeKey, r.secondsOf(r.now) - 7200); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gate);
    AssistantRig rig;
    // Comes before make() because the spacing rows write a preference that is read only at
    // construction.
    row.close(rig);
    rig.make();
    EXPECT_EQ(rig.pass(), row.gate);
    for (const auto& r : rig.proactiveReceipts) EXPECT_EQ(r.kind, "proactive_check");
  }
}

TEST(ProactiveAssistant, OneReceiptPerGatePerDayAndTheClock) {
  AssistantRig rig;
  rig.settings.setProactiveMode(ProactiveMode::off);
  rig.make();
  rig.assistant->start();
  // One second short of the first check, so the next single second must be what triggers it.
  rig.scheduler.advance(44);
  EXPECT_TRUE(rig.proactiveReceipts.empty());
  rig.scheduler.advance(1);
  EXPECT_EQ(rig.outcomes("proactive_check"), std::vector<std::string>{"mode_off"});
  for (int i = 0; i < 10; ++i) rig.scheduler.advance(1800);  // five hours: still the same day
  EXPECT_EQ(rig.outcomes("proactive_check").size(), 1u);
  // Five hours have taken 10:00 to 15:00; these 15 more reach 06:00 on the 15th. Midnight is
  // crossed once, so exactly one more receipt is due.
  rig.scheduler.advance(1800 * 30);  // the next day
  EXPECT_EQ(rig.outcomes("proactive_check"), (std::vector<std::string>{"mode_off", "mode_off"}));
}

TEST(ProactiveAssistant, TwelveHourCooldownAndThreeShowingsAMonth) {
  struct Row {
    const char* what;
    double shownSecondsAgo;
    long long countThisMonth;
    std::string nowText;
    std::string expected;
  };
  // The first two rows sit on either side of the cooldown with a count too low to matter. The last
  // two were shown two days earlier, so only the count decides: in January the key ends in
  // "#2027-01", which has no entry, and December's three no longer hold it back.
  const Row rows[] = {
      {"shown 43,199 s ago", 43'199, 1, "2026-12-14T10:00:00Z", "no_candidate"},
      {"shown 43,200 s ago", 43'200, 1, "2026-12-14T10:00:00Z", "shown"},
      {"three this month", 86'400 * 2, 3, "2026-12-14T10:00:00Z", "no_candidate"},
      {"three last month", 86'400 * 2, 3, "2027-01-01T00:30:00Z", "shown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AssistantRig rig;
    rig.now = testing::atTime(row.nowText);
    rig.clock.setNow(rig.now);
    rig.defaults.setDictionary(ProactiveAssistant::lastShownKey, {{kKey, rig.secondsOf(rig.now) - row.shownSecondsAgo}});
    rig.defaults.setDictionary(ProactiveAssistant::surfacedCountsKey,
                               {{std::string(kKey) + "#2026-12", row.countThisMonth}});
    rig.make();
    EXPECT_EQ(rig.pass(), row.expected);
  }
}

TEST(ProactiveAssistant, TheNudgeAndItsClocksAcrossARelaunchAndAnUnseenExpiry) {
  AssistantRig rig;
  rig.make();
  // Needed here for the refund hook; the scheduler stands still until the end, so the passes in
  // between come from pass().
  rig.assistant->start();
  ASSERT_EQ(rig.pass(), "shown");
  EXPECT_EQ(*rig.session->proactiveChip(),
            (ProactiveEngine::Suggestion{"P1", "Pixel fix", 10, kKey,
                                         "You haven't touched Pixel fix in 10 days. Want to pick it back up?"}));
  ASSERT_EQ(rig.receipts.size(), 1u);  // the session's own "surfaced"
  EXPECT_EQ(rig.receipts[0].kind, "proactive_suggestion");
  EXPECT_EQ(rig.defaults.dictionaryValue(ProactiveAssistant::surfacedCountsKey),
            nlohmann::json({{std::string(kKey) + "#2026-12", 1}}));
  EXPECT_EQ(rig.defaults.doubleValue(ProactiveAssistant::lastAnyNudgeKey), rig.secondsOf(rig.now));

  // Relaunched: the spacing still holds.
  rig.assistant = std::make_unique<ProactiveAssistant>(rig.session.get(), rig.context());
  rig.assistant->start();
  // Without this the chip from before the relaunch would still be up and pass() would answer
  // "shown".
  rig.session->dismissProactiveSuggestion(false);
  EXPECT_EQ(rig.pass(), "global_spacing");

  // A chip that expires while the user is away gives its showing back, but not the spacing.
  rig.session->dismissProactiveSuggestion(false);
  // The spacing and the cooldown are cleared but the monthly count is kept, so the next showing
  // takes it from 1 to 2.
  rig.defaults.remove(ProactiveAssistant::lastAnyNudgeKey);
  rig.defaults.remove(ProactiveAssistant::lastShownKey);
  rig.assistant = std::make_unique<ProactiveAssistant>(rig.session.get(), rig.context());
  rig.assistant->start();
  ASSERT_EQ(rig.pass(), "shown");
  EXPECT_EQ(rig.defaults.dictionaryValue(ProactiveAssistant::surfacedCountsKey),
            nlohmann::json({{std::string(kKey) + "#2026-12", 2}}));
  rig.idleSeconds = 85;
  // These 90 seconds also cover the first check at 45 s; the fresh `lastAnyNudge_` keeps it from
  // raising another chip.
  rig.scheduler.advance(90);
  EXPECT_FALSE(rig.session->proactiveChip().has_value());
  EXPECT_EQ(rig.defaults.dictionaryValue(ProactiveAssistant::surfacedCountsKey),
            nlohmann::json({{std::string(kKey) + "#2026-12", 1}}));
  // Saved as an empty object, since the refund erased the only key and then wrote the whole map
  // back.
  EXPECT_EQ(rig.defaults.dictionaryValue(ProactiveAssistant::lastShownKey), nlohmann::json::object());
  EXPECT_TRUE(rig.defaults.doubleValue(ProactiveAssistant::lastAnyNudgeKey).has_value());
}

TEST(ProactiveAssistant, AChipUpWhenDetectionEndsDropsTheNudgeAndLeavesTheClocks) {
  AssistantRig rig;
  rig.make();
  // Detection is held on its worker thread until the integration chip is up.
  std::promise<void> release;
  // A std::function must be copyable and so must its captures; a plain std::future is not, a
  // shared one is.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> detecting{false}, detected{false};
  rig.assistant->detector = [&, released](const std::filesystem::path& db, WallTime now, const std::set<std::string>& s,
                                          const std::set<std::string>& c) {
    detecting = true;
    released.wait();
    // The real detection runs, so a stalled project is found and the missing chip is due to the
    // check in present().
    auto found = ProactiveAssistant::detectInMemory(db, now, s, c);
    detected = true;
    return found;
  };
  rig.assistant->evaluate();
  // The worker is now inside the detector, so the gates were passed with no chip up; the one
  // raised next is news to present() alone.
  ASSERT_TRUE(testing::waitUntil([&] { return detecting.load(); }));
  rig.session->presentIntegrationSuggestion({"s", "Slack", "Slack", "app:slack"});
  release.set_value();
  ASSERT_TRUE(testing::waitUntil([&] { return detected.load(); }));
  // `detected` is set before the result travels back to this thread, so events must run for a
  // while before the absence of a chip proves anything.
  testing::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(rig.session->proactiveChip().has_value());
  EXPECT_FALSE(rig.defaults.contains(ProactiveAssistant::lastShownKey));
  EXPECT_FALSE(rig.defaults.contains(ProactiveAssistant::lastAnyNudgeKey));
  // The "chip_up" receipt belongs to evaluate(); a nudge dropped after detection leaves none.
  EXPECT_TRUE(rig.proactiveReceipts.empty());
}

TEST(ProactiveAssistant, ProjectsAreJudgedByTheirLatestEpisode) {
  AssistantRig rig;
  // Alpha was updated 40 days ago but worked on in a session 5 days ago; Beta, 12 days ago.
  rig.addProject("A", "Alpha", rig.now - hours(24 * 40));
  rig.addProject("B", "Beta", rig.now - hours(24 * 12));
  rig.addEpisode("E1", rig.now - hours(24 * 5), R"(["A"])");
  // An unreadable list must cost only its own episode and not end the scan.
  rig.addEpisode("E2", rig.now - hours(24 * 2), "not json");
  // Takes the rig's own project out of the running, leaving Alpha and Beta.
  rig.settings.suppressSuggestion(kKey);
  rig.make();
  ASSERT_EQ(rig.pass(), "shown");
  EXPECT_EQ(rig.session->proactiveChip()->entityID, "A");
  // Five days can only come from episode E1; Alpha's own update would give 40.
  EXPECT_EQ(rig.session->proactiveChip()->idleDays, 5);
}

}  // namespace
}  // namespace kestro
