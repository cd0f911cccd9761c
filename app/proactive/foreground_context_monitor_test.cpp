/*
 * Runs a real monitor against a simulated workspace and checks which suggestion chip ends up on
 * the session. A test sets the rig's plain fields, brings an application to the front, lets the
 * debounce run out and reads the chip back by its trigger key. The fields feed the monitor through
 * its lookups, so a change has to come before the next activation. The scheduler drives the
 * debounce and the expiry of chips, while setNow places the wall clock against which the cooldowns
 * are checked.
 */
#include "app/proactive/foreground_context_monitor.h"

#include <gtest/gtest.h>

#include "app/proactive/proactive_test_rig.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using namespace std::chrono;
using platform::SimWorkspace;

constexpr std::int64_t kOwnPid = 4242;

// Two servers cover both ways of matching: the tests reach slack through its application path and
// notion through its domain.
MCPCatalog catalog() {
  MCPCatalogServer slack{"slack", "Slack", "Team chat", "stdio", std::nullopt, "slack-mcp", std::nullopt, std::nullopt,
                         std::nullopt, std::vector<std::string>{"/usr/bin/slack"}, std::vector<std::string>{"slack.com"}};
  MCPCatalogServer notion{"notion", "Notion", "Notes", "stdio", std::nullopt, "notion-mcp", std::nullopt, std::nullopt,
                          std::nullopt, std::vector<std::string>{"/usr/bin/notion"}, std::vector<std::string>{"notion.so"}};
  return MCPCatalog{{MCPPack{"work", "Work", "", {slack, notion}}}};
}

// The lookups capture `this`, so a rig has to stay at one address for as long as its monitor
// lives.
struct MonitorRig : testing::ProactiveRig {
  SimWorkspace workspace;
  // Counted in the catalog lookup, so it rises only when an evaluation gets as far as asking for
  // the catalog. `finished` also counts those that stop earlier, as with Kestro's own window.
  int evaluations = 0;
  int tabReads = 0;
  std::vector<std::string> connected;
  std::optional<std::string> browser;
  std::optional<std::string> tabHost;
  std::optional<std::string> title;
  // Declared after the workspace and the fields the lookups read, so it is destroyed before them.
  std::unique_ptr<ForegroundContextMonitor> monitor;

  MonitorRig() {
    zone = "UTC";
    setNow("2026-12-14T10:00:00Z");
    session->integrationSuggestionPresented = [] { return true; };
    ForegroundContextMonitor::Lookups lookups;
    lookups.frontmostBrowser = [this] { return browser; };
    // A coroutine lambda reaches its captures through the closure object, so the lookup must stay
    // alive until the task has ended.
    lookups.currentTabHost = [this]() -> QCoro::Task<std::optional<std::string>> {
      ++tabReads;
      co_return tabHost;
    };
    lookups.focusedWindowTitle = [this] { return title; };
    lookups.connectedServerIDs = [this] { return connected; };
    lookups.catalog = [this] {
      ++evaluations;
      return catalog();
    };
    monitor = std::make_unique<ForegroundContextMonitor>(session.get(), context(), workspace, lookups, kOwnPid);
    monitor->start();
    // Connected after start(), so an evaluation that ended inside start() would not be counted.
    QObject::connect(monitor.get(), &ForegroundContextMonitor::evaluated, [this] { ++finished; });
  }
  int finished = 0;
  // Brings the application to the front and lets the debounced evaluation run.
  void bringForward(std::string id, std::string name, std::int64_t pid = 100) {
    // Waits for the count to rise above its earlier value, so calls can follow one another in a
    // test. A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    const int before = finished;
    workspace.activate(SimWorkspace::app(std::move(id), std::move(name), pid));
    scheduler.advance(ForegroundContextMonitor::debounceSeconds);
    ASSERT_TRUE(settle([&] { return finished > before; }));
  }
  std::optional<std::string> integrationKey() {
    // The explicit std::optional gives both arms of the conditional a common type; a bare string
    // and nullopt have none.
    return session->integrationSuggestion() ? std::optional(session->integrationSuggestion()->triggerKey) : std::nullopt;
  }
  std::optional<std::string> proactiveKey() {
    return session->proactiveChip() ? std::optional(session->proactiveChip()->triggerKey) : std::nullopt;
  }
  void clearChips() {
    scheduler.advance(91);  // both chips have expired
    settle();
  }
};

TEST(ForegroundContextMonitor, ABurstOfSwitchesIsEvaluatedOnce) {
  MonitorRig rig;
  for (const char* app : {"/usr/bin/a", "/usr/bin/b", "/usr/bin/c"}) {
    rig.workspace.activate(SimWorkspace::app(app, "App"));
    rig.scheduler.advance(0.45);
  }
  // The switches came at 0, 0.45 and 0.9 s and the loop ended at 1.35 s. Another 1.04 s makes 2.39
  // s: 1.49 s after the last switch, but well over 1.5 s after the first, so a wait counted from
  // the first switch would already have fired.
  rig.scheduler.advance(1.5 - 0.45 - 0.01);
  EXPECT_EQ(rig.evaluations, 0);
  rig.scheduler.advance(0.01);
  ASSERT_TRUE(rig.settle([&] { return rig.finished == 1; }));
  EXPECT_EQ(rig.evaluations, 1);
  // Kestro's own window in front: nothing is looked at.
  rig.bringForward("/usr/bin/kestro", "Kestro", kOwnPid);
  EXPECT_EQ(rig.evaluations, 1);
}

TEST(ForegroundContextMonitor, IntegrationChipsForAppsAndSitesNotConnectedYet) {
  MonitorRig rig;
  rig.bringForward("/usr/bin/slack", "Slack");
  EXPECT_EQ(rig.session->integrationSuggestion(),
            (IntegrationSuggestion{"slack", "Slack", "Slack", "app:/usr/bin/slack"}));
  // Not again within the hour, again after it.
  rig.clearChips();
  // One second short of an hour after the first offer. The earlier chip had to expire first, or
  // integrationKey() would still find it and the check would say nothing about the cooldown.
  rig.setNow("2026-12-14T10:59:59Z");
  rig.bringForward("/usr/bin/slack", "Slack");
  EXPECT_EQ(rig.integrationKey(), std::nullopt);
  rig.setNow("2026-12-14T11:00:00Z");
  rig.bringForward("/usr/bin/slack", "Slack");
  EXPECT_EQ(rig.integrationKey(), "app:/usr/bin/slack");
  rig.clearChips();

  // A connected server is never offered.
  rig.connected = {"slack"};
  // Two hours after the offer at 11:00, so the cooldown cannot be what holds the chip back.
  rig.setNow("2026-12-14T13:00:00Z");
  rig.bringForward("/usr/bin/slack", "Slack");
  EXPECT_EQ(rig.integrationKey(), std::nullopt);

  // A browser's site counts only when its tab may be read (the DevTools port is set); the user
  // is never asked.
  rig.browser = "Chromium";
  rig.tabHost = "www.notion.so";
  rig.bringForward("/usr/bin/chromium", "Chromium");
  // Zero reads shows that the port setting is checked before the tab lookup is called, not merely
  // before its answer is used.
  EXPECT_EQ(rig.tabReads, 0);
  EXPECT_EQ(rig.integrationKey(), std::nullopt);
  rig.settings.setBrowserDevToolsPort(9222);
  rig.bringForward("/usr/bin/chromium", "Chromium");
  EXPECT_EQ(rig.tabReads, 1);
  EXPECT_EQ(rig.integrationKey(), "domain:notion.so");
  rig.clearChips();

  // Suppressed for good.
  rig.settings.suppressSuggestion("domain:notion.so");
  // Seven hours after the offer at 13:00, which leaves the suppression as the reason for the
  // missing chip.
  rig.setNow("2026-12-14T20:00:00Z");
  rig.bringForward("/usr/bin/chromium", "Chromium");
  EXPECT_EQ(rig.integrationKey(), std::nullopt);
}

TEST(ForegroundContextMonitor, TheProjectInFrontOfTheUser) {
  MonitorRig rig;
  rig.addProject("K", "Kest", testing::atTime("2026-12-01T10:00:00Z"));
  // Dated a day before Pixel fix, so a title naming both must give OLD even where "pixel fix"
  // comes first in the title.
  rig.addProject("OLD", "Hollowbrook", testing::atTime("2026-12-02T10:00:00Z"));
  rig.addProject("NEW", "Pixel fix", testing::atTime("2026-12-03T10:00:00Z"));
  struct Row {
    const char* what;
    std::optional<std::string> title;
    std::optional<std::string> key;
  };
  const Row rows[] = {
      {"4-character names never match", "Kest notes.txt", std::nullopt},
      {"any capitalisation", "PIXEL FIX plan.md", "proactive:context:NEW"},
      {"the older project wins", "pixel fix for Hollowbrook", "proactive:context:OLD"},
      {"nothing named", "Untitled", std::nullopt},
  };
  WallTime now = testing::atTime("2026-12-14T10:00:00Z");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rig.title = row.title;
    rig.clock.setNow(now);
    now += hours(9);  // past the 8-hour cooldown
    rig.bringForward("/usr/bin/gedit", "Text Editor");
    EXPECT_EQ(rig.proactiveKey(), row.key);
    // The chip exists only in rows with a key. The message is built from the chip's own project
    // name, so this checks the wording; the key above pins down which project it is.
    if (row.key)
      EXPECT_EQ(rig.session->proactiveChip()->message,
                "You've got " + rig.session->proactiveChip()->projectName + " in front of you \u2014 want a hand picking it up?");
    rig.clearChips();
  }
}

TEST(ForegroundContextMonitor, WorkContextCooldownSuppressionAndMode) {
  MonitorRig rig;
  rig.addProject("P1", "Pixel fix", testing::atTime("2026-12-01T10:00:00Z"));
  rig.title = "pixel fix.md";
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  ASSERT_EQ(rig.proactiveKey(), "proactive:context:P1");
  // The project is dated 13 days earlier, yet an offer made from the window title reports no idle
  // days.
  EXPECT_EQ(rig.session->proactiveChip()->idleDays, 0);
  rig.clearChips();
  // The 8 hours run from the offer made at about 10:00:00, so 17:59:59 is too soon and 18:00:02 is
  // late enough.
  rig.setNow("2026-12-14T17:59:59Z");
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), std::nullopt);
  rig.setNow("2026-12-14T18:00:02Z");
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), "proactive:context:P1");
  rig.clearChips();

  // The stalled-project nudge about it was suppressed: no offer about it either.
  rig.settings.suppressSuggestion("proactive:project:P1");
  // Fifteen hours after the last offer, so the cooldown is over. The suppressed key is the project
  // one, not the context key the chip itself would carry.
  rig.setNow("2026-12-15T09:00:00Z");
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), std::nullopt);
  // Each gate is lifted before the next one is closed, so every missing chip below has a single
  // cause.
  rig.settings.clearSuppressedSuggestions();
  rig.settings.setProactiveMode(ProactiveMode::off);
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), std::nullopt);
  rig.settings.setProactiveMode(ProactiveMode::suggestOnly);
  rig.settings.setAmbientSuggestionsEnabled(false);
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), std::nullopt);
  rig.settings.setAmbientSuggestionsEnabled(true);
  // The wall clock was not set forward since the refusals above, and the offer appears at once: an
  // offer that was held back does not start the cooldown.
  rig.bringForward("/usr/bin/gedit", "Text Editor");
  EXPECT_EQ(rig.proactiveKey(), "proactive:context:P1");
}

}  // namespace
}  // namespace kestro
