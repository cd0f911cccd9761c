/*
 * Runs the calendar tools together with the undo tool through a handler table, as a call by name
 * would, and checks both the sentences returned and what ends up in the store and the history.
 * Most cases use a simulated calendar whose access and failures can be set; the last fixture
 * repeats a short round trip on a real Evolution Data Server and is skipped unless an environment
 * variable is set. The clock, zone and locale are pinned, so expected dates don't depend on the
 * machine.
 */
#include "app/tools/calendar_tools.h"
#include "app/tools/undo_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "platform/linux/evolution_calendar.h"
#include "platform/sim/sim_calendar.h"

namespace kestro {
namespace {

using namespace std::chrono;
using testing::runTask;

// The call's own id, its origin and the last argument play no part in these tests; only the name
// and the arguments vary.
ToolCall callOf(const std::string& name, std::map<std::string, std::string> args = {}) {
  return ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt);
}

// The calendar tools over any calendar, with a pinned zone and locale.
struct CalendarToolsHarness {
  // Both tools get the same history and the same calendar, so an action recorded by one can be
  // undone by the other. The history is declared before them because they refer to it and it has
  // to outlive them.
  explicit CalendarToolsHarness(platform::Calendar& calendar) : tools(calendar, history, env()), undo(history, calendar) {}
  static ToolEnvironment env() {
    // Static because the environment holds only a pointer to the clock, which must stay valid in
    // each copy. The pinned time is 12:00 UTC on 20 April 2026, 08:00 in New York.
    static ManualClock clock(sys_days{2026y / April / 20} + 12h);
    ToolEnvironment e;
    e.home = "/home/nobody";
    e.zoneId = "America/New_York";
    e.localeId = "en_US";
    e.clock = &clock;
    return e;
  }
  // Builds expected times with the same zone and locale as the environment above; if one is
  // changed, the other has to follow, or the comparisons fail.
  static std::string shortDate(system_clock::time_point t) { return text::mediumDateShortTime(t, "America/New_York", "en_US"); }
  // Fills a new table on each run, since the state that matters lives in the calendar and the
  // history. The name must be one that the two tools register, because the lookup is dereferenced
  // unchecked. The task has finished when runTask returns its result, so the local table can go.
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args = {}) {
    ToolHandlerTable table;
    tools.registerInto(table);
    undo.registerInto(table);
    return runTask((*table.find(name))(callOf(name, std::move(args)), {}));
  }
  ActionHistory history;
  CalendarTools tools;
  UndoTool undo;
};

// Each test gets a new simulated calendar, a new history and new tools, so nothing recorded or
// stored carries over from another test.
class CalendarToolsTest : public ::testing::Test {
 protected:
  // The handlers are coroutines that runTask drives to their end, so the application object is put
  // in place before a test body runs.
  void SetUp() override { testing::ensureCoreApplication(); }
  platform::SimCalendar calendar;
  // Must stay below the calendar: members are built in order of declaration, and the harness takes
  // a reference to it.
  CalendarToolsHarness h{calendar};
};

// Each row breaks one rule and expects the exact sentence. Among them are a time without a zone, a
// bare date, blank titles and identifiers, and an end one minute before the start. The row with '
// tomorrow 3pm' and a line break shows that the quoted text is the trimmed one.
TEST_F(CalendarToolsTest, ArgumentsAreCheckedBeforeTheCalendarIsAsked) {
  struct Case {
    std::string tool;
    std::map<std::string, std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"add_calendar_event", {{"start", "2026-04-25T15:00:00Z"}}, "add_calendar_event needs a 'title'."},
      {"add_calendar_event", {{"title", " Dentist "}}, "add_calendar_event needs a 'start' time."},
      {"add_calendar_event", {{"title", "Dentist"}, {"start", "2026-04-25T15:00:00"}},
       "Couldn't read 'start' as ISO 8601 (got '2026-04-25T15:00:00')."},
      {"add_calendar_event", {{"title", "Dentist"}, {"start", " tomorrow 3pm\n"}},
       "Couldn't read 'start' as ISO 8601 (got 'tomorrow 3pm')."},
      {"add_calendar_event", {{"title", "Dentist"}, {"start", "2026-04-25T15:00:00Z"}, {"end", "later"}},
       "Couldn't read 'end' as ISO 8601 (got 'later')."},
      {"add_calendar_event", {{"title", "D"}, {"start", "2026-04-25T15:00:00Z"}, {"end", "2026-04-25T14:59:00Z"}},
       "Event end (" + CalendarToolsHarness::shortDate(sys_days{2026y / April / 25} + 14h + 59min) + ") is before start (" +
           CalendarToolsHarness::shortDate(sys_days{2026y / April / 25} + 15h) + ")."},
      {"add_reminder", {{"title", "  "}}, "add_reminder needs a non-empty 'title'."},
      {"add_reminder", {{"title", "Call"}, {"due", "2026-04-25"}}, "Couldn't read 'due' as ISO 8601 (got '2026-04-25')."},
      {"find_calendar_event", {{"from", "soon"}}, "Couldn't read 'from' as ISO 8601 (got 'soon')."},
      {"find_calendar_event", {{"to", "x"}}, "Couldn't read 'to' as ISO 8601 (got 'x')."},
      {"delete_calendar_event", {}, "delete_calendar_event needs a non-empty 'event_id'. Use find_calendar_event first."},
      {"delete_reminder", {{"reminder_id", " "}}, "delete_reminder needs a non-empty 'reminder_id'. Use find_reminder first."},
  };
  for (const auto& c : cases) {
    const ToolExecutionResult result = h.run(c.tool, c.args);
    EXPECT_FALSE(result.success) << c.tool;
    EXPECT_EQ(result.humanMessage, c.message);
  }
  // Zero access requests proves the order of the steps: a bad argument is answered before the
  // calendar is asked for anything.
  EXPECT_EQ(calendar.accessRequests(), 0);
  EXPECT_TRUE(calendar.storedEvents().empty());
  EXPECT_TRUE(h.history.stack().empty());
}

TEST_F(CalendarToolsTest, AddedEventsAreOneHourByDefaultAndUndoable) {
  const ToolExecutionResult added = h.run("add_calendar_event", {{"title", " Dentist "}, {"start", "2026-04-25T15:00:00-04:00"}});
  ASSERT_TRUE(added.success) << added.humanMessage;
  // 15:00 at offset -04:00 is 19:00 UTC, which shows that the offset in the argument is applied.
  const auto start = sys_days{2026y / April / 25} + 19h;
  EXPECT_EQ(added.humanMessage, "Added event: Dentist — " + CalendarToolsHarness::shortDate(start) + ".");
  // A literal piece of the date, as a check that doesn't go through the shortDate helper, which
  // builds the rest of the expected text.
  EXPECT_NE(added.humanMessage.find("Apr 25, 2026"), std::string::npos);
  ASSERT_EQ(calendar.storedEvents().size(), 1u);
  EXPECT_EQ(calendar.storedEvents()[0].end - calendar.storedEvents()[0].start, 1h);
  // Exactly one entry per added event; its description uses the trimmed title.
  ASSERT_EQ(h.history.stack().size(), 1u);
  EXPECT_EQ(h.history.newest()->description, "adding 'Dentist' to your calendar");

  // A zero-length event and a fractional-second start are fine; notes are kept untrimmed.
  EXPECT_TRUE(h.run("add_calendar_event", {{"title", "Ping"}, {"start", "2026-04-25T15:00:00.250Z"},
                                           {"end", "2026-04-25T15:00:00.250Z"}, {"notes", " n "}}).success);
  EXPECT_EQ(calendar.storedEvents()[1].notes, " n ");

  // Undo works from the newest entry back, so Ping goes before Dentist. The third call finds the
  // history empty and reports that as a failure.
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed 'Ping' from your calendar.");
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed 'Dentist' from your calendar.");
  EXPECT_TRUE(calendar.storedEvents().empty());
  const ToolExecutionResult nothing = h.run("undo_last_action");
  EXPECT_FALSE(nothing.success);
  EXPECT_EQ(nothing.humanMessage, "There's nothing for me to undo this session.");
}

// Walks through the ways an add can fail after its arguments have passed: access denied, no
// default calendar, and an error on saving. Access for events and for reminders is set separately,
// so reminders get their own denial further down. The search covers the failed access request,
// whose error text is passed on.
TEST_F(CalendarToolsTest, AccessAndStoreFailuresBecomeSentencesAndRecordNothing) {
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::denied());
  EXPECT_EQ(h.run("add_calendar_event", {{"title", "A"}, {"start", "2026-04-25T15:00:00Z"}}).humanMessage,
            "Calendar access denied. Turn on your calendars in your desktop's calendar settings (Evolution Data Server).");
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::failed("the bus is gone"));
  EXPECT_EQ(h.run("find_calendar_event").humanMessage, "Couldn't search calendar: the bus is gone");
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::granted());
  calendar.setHasDefaultEventCalendar(false);
  EXPECT_EQ(h.run("add_calendar_event", {{"title", "A"}, {"start", "2026-04-25T15:00:00Z"}}).humanMessage,
            "No default calendar found.");
  calendar.setHasDefaultEventCalendar(true);
  calendar.fail(platform::SimCalendar::Operation::saveEvent, "disk full");
  EXPECT_EQ(h.run("add_calendar_event", {{"title", "A"}, {"start", "2026-04-25T15:00:00Z"}}).humanMessage,
            "Couldn't save event: disk full");
  calendar.setAccess(platform::CalendarEntity::reminders, platform::CalendarAccess::denied());
  EXPECT_EQ(h.run("add_reminder", {{"title", "A"}}).humanMessage,
            "Reminders access denied. Turn on your task lists in your desktop's calendar settings (Evolution Data Server).");
  // Four adds were refused above and none left an entry; otherwise undo would later try to remove
  // something that was never stored.
  EXPECT_TRUE(h.history.stack().empty());
}

// Twenty-six events lie in the default window: 25 stand-ups, one per day, and the untitled one an
// hour from now. The event at day 31 falls just outside.
TEST_F(CalendarToolsTest, FindListsTwentyEarliestFirstWithinThirtyDays) {
  const auto now = CalendarToolsHarness::env().clock->now();
  // Added from the latest to the earliest, so a list in order of insertion would fail the checks
  // below.
  for (int i = 25; i >= 1; --i) calendar.addEvent({"", "Standup " + std::to_string(i), now + hours(24 * i), now + hours(24 * i) + 15min, ""});
  calendar.addEvent({"", "Far away", now + days{31}, now + days{31} + 1h, ""});
  calendar.addEvent({"", "", now + 1h, now + 2h, ""});
  const ToolExecutionResult found = h.run("find_calendar_event");
  ASSERT_TRUE(found.success);
  const auto lines = text::split(found.humanMessage, '\n');
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "Found 20 events:");
  EXPECT_EQ(lines[1].rfind("1. (untitled) — ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("2. Standup 1 — " + CalendarToolsHarness::shortDate(now + 24h) + " [id: sim-event-", 0), 0u);
  EXPECT_EQ(lines[20].rfind("20. Standup 19 — ", 0), 0u);

  // The later 'to' brings the event at day 31, 21 May, into the window, so here it is the title
  // that keeps it out. The capitals in the query check that case is ignored.
  const ToolExecutionResult one = h.run("find_calendar_event", {{"query", "STANDUP 2"}, {"to", "2026-05-30T00:00:00Z"}});
  EXPECT_EQ(text::split(one.humanMessage, '\n')[0], "Found 7 events:");  // 2, 20..25
  EXPECT_EQ(h.run("find_calendar_event", {{"query", " Yoga "}}).humanMessage, "No events found matching 'Yoga'.");
  // With only 'from' given, the window ends thirty days after that date, far from the events of
  // 2026.
  EXPECT_EQ(h.run("find_calendar_event", {{"from", "2030-01-01T00:00:00Z"}}).humanMessage, "No events found in that date range.");
}

// Follows two reminders, one with and one without a due time, from adding through listing to undo,
// with a completed one stored beside them.
TEST_F(CalendarToolsTest, RemindersDropSecondsListCompletedOnRequestAndUndoNewestFirst) {
  const ToolExecutionResult first = h.run("add_reminder", {{"title", "Call mom"}, {"due", "2026-04-25T15:00:45-04:00"}});
  ASSERT_TRUE(first.success);
  ASSERT_EQ(calendar.storedReminders().size(), 1u);
  // The 45 seconds of the argument are gone, and the hour is 15 because the fields are in New York
  // time, not UTC.
  EXPECT_EQ(calendar.storedReminders()[0].due, (platform::DueComponents{2026, 4, 25, 15, 0}));
  EXPECT_EQ(first.humanMessage,
            "Added reminder: Call mom — " + CalendarToolsHarness::shortDate(sys_days{2026y / April / 25} + 19h + 45s) + ".");
  EXPECT_EQ(h.run("add_reminder", {{"title", "Water plants"}}).humanMessage, "Added reminder: Water plants.");
  // Put straight into the store and not through the tool, so it has no history entry and is still
  // there when both undos are done.
  calendar.addReminder({"", "Old chore", std::nullopt, true});

  const std::string listed = h.run("find_reminder").humanMessage;
  EXPECT_EQ(text::split(listed, '\n')[0], "Found 2 reminders:");
  // The expected time is 19:00 UTC without the 45 seconds, as it is rebuilt from the stored
  // fields.
  EXPECT_NE(listed.find("1. Call mom — due " + CalendarToolsHarness::shortDate(sys_days{2026y / April / 25} + 19h) + " [id: "),
            std::string::npos)
      << listed;
  // Values that merely look like a yes must give the same list as no flag at all; the next line
  // shows that 'TRUE' in capitals does count.
  for (const std::string flag : {"1", "yes"}) EXPECT_EQ(h.run("find_reminder", {{"include_completed", flag}}).humanMessage, listed);
  const std::string all = h.run("find_reminder", {{"include_completed", "TRUE"}}).humanMessage;
  EXPECT_NE(all.find("3. Old chore (completed) [id: "), std::string::npos) << all;
  EXPECT_EQ(h.run("find_reminder", {{"query", "dentist"}}).humanMessage, "No reminders found matching 'dentist'.");

  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed reminder 'Water plants'.");
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed reminder 'Call mom'.");
  // What remains is the completed chore, which undo knows nothing about.
  EXPECT_EQ(calendar.storedReminders().size(), 1u);
}

// Separates two kinds of failed undo. Where access or the removal fails, a later try may work, so
// the entry stays; where the event no longer exists, no try can work, so the entry goes and the
// next undo reaches the older one.
TEST_F(CalendarToolsTest, UndoKeepsItsEntryUntilItCanActAndDropsItWhenTheItemIsGone) {
  ASSERT_TRUE(h.run("add_calendar_event", {{"title", "Keep"}, {"start", "2026-04-25T15:00:00Z"}}).success);
  ASSERT_TRUE(h.run("add_calendar_event", {{"title", "Gone"}, {"start", "2026-04-26T15:00:00Z"}}).success);
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::denied());
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Calendar access denied.");
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::failed("no bus"));
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Couldn't undo: no bus");
  calendar.setAccess(platform::CalendarEntity::events, platform::CalendarAccess::granted());
  calendar.fail(platform::SimCalendar::Operation::removeEvent, "read-only calendar");
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Couldn't undo: read-only calendar");
  calendar.clearFailures();
  // Three failed undos, and both entries are still in place.
  EXPECT_EQ(h.history.stack().size(), 2u);

  calendar.deleteEventDirectly(h.history.newest()->identifier);  // the user deleted it meanwhile
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "That event doesn't exist anymore — it may have already been deleted.");
  // Reaches 'Keep' only because the entry for the vanished event was dropped by the call before.
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed 'Keep' from your calendar.");
}

// Takes the identifiers straight from the store, then deletes each item twice: the second call
// must report it as gone and not claim another success.
TEST_F(CalendarToolsTest, DeleteByIdentifier) {
  const std::string id = calendar.addEvent({"", "Lunch", sys_days{2026y / April / 25} + 16h, sys_days{2026y / April / 25} + 17h, ""});
  const std::string rid = calendar.addReminder({"", "", std::nullopt, false});
  EXPECT_EQ(h.run("delete_calendar_event", {{"event_id", id}}).humanMessage,
            "Deleted event: Lunch — " + CalendarToolsHarness::shortDate(sys_days{2026y / April / 25} + 16h) + ".");
  EXPECT_EQ(h.run("delete_calendar_event", {{"event_id", id}}).humanMessage,
            "That event doesn't exist anymore — it may have already been deleted.");
  // The reminder was stored with an empty title, so the confirmation falls back to the
  // placeholder.
  EXPECT_EQ(h.run("delete_reminder", {{"reminder_id", rid}}).humanMessage, "Deleted reminder: (untitled).");
  EXPECT_EQ(h.run("delete_reminder", {{"reminder_id", rid}}).humanMessage,
            "That reminder doesn't exist anymore — it may have already been deleted.");
  EXPECT_TRUE(h.history.stack().empty());  // deletes are not undoable
}

TEST_F(CalendarToolsTest, DeletingOneOccurrenceOfARepeatingEventLeavesTheRestAndUndoPutsItBack) {
  // A daily stand-up, as a calendar with repeating events lists it: one event per occurrence,
  // each with its own start and an identifier that names the occurrence.
  const auto first = sys_days{2026y / April / 20} + 13h;
  std::vector<std::string> ids;
  for (int day = 0; day < 3; ++day) {
    const auto start = first + days(day);
    // The day is the last digit of the date in the identifier: day 1 gives
    // series-1#20260421T130000Z, starting 21 April at 13:00 UTC. The closing true marks the event
    // as an occurrence, without which the delete would record nothing to undo.
    ids.push_back(calendar.addEvent({"series-1#2026042" + std::to_string(day) + "T130000Z", "Standup", start,
                                     start + 15min, "", true}));
  }
  const std::string found = h.run("find_calendar_event", {{"query", "standup"}}).humanMessage;
  // A header and three entries, one for each occurrence.
  EXPECT_EQ(text::split(found, '\n').size(), 4u) << found;

  // Removes the middle one, 21 April, so that a delete reaching the whole series or the wrong day
  // would show up in the counts or the date.
  EXPECT_EQ(h.run("delete_calendar_event", {{"event_id", ids[1]}}).humanMessage,
            "Deleted event: Standup — " + CalendarToolsHarness::shortDate(first + days(1)) + ".");
  ASSERT_EQ(calendar.storedEvents().size(), 2u);
  ASSERT_EQ(h.history.stack().size(), 1u);
  // The kind matters because undo has to restore here, whereas for an added event it has to
  // remove.
  EXPECT_EQ(h.history.stack()[0].kind, ActionHistory::ActionKind::calendarOccurrence);

  // A failed put-back keeps the entry for the next "undo".
  calendar.fail(platform::SimCalendar::Operation::restoreEvent, "read-only calendar");
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Couldn't undo: read-only calendar");
  calendar.clearFailures();
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — put 'Standup' back on your calendar.");
  EXPECT_TRUE(h.history.stack().empty());
  // Looked up by its old identifier: the occurrence returns under the same name and at the same
  // start, not as a new event.
  const auto back = runTask(calendar.event(ids[1]));
  ASSERT_TRUE(std::get<std::optional<platform::CalendarEvent>>(back));
  EXPECT_EQ(std::get<std::optional<platform::CalendarEvent>>(back)->start, first + days(1));
  EXPECT_EQ(calendar.storedEvents().size(), 3u);
}

// The same tools against a real Evolution Data Server (started by the tools_app_evolution test).
class CalendarToolsOnEvolution : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so the real calendar is not even
  // constructed without the variable.
  void SetUp() override {
    if (!std::getenv("KESTRO_REAL_EVOLUTION"))
      GTEST_SKIP() << "needs the private Evolution Data Server that the tools_app_evolution test starts";
    testing::ensureCoreApplication();
  }
};

// One pass over a real store: add, find, delete by the printed identifier, and undo. The dates lie
// in 2031, so the search has to name its window; the default one covers only thirty days from the
// pinned clock in 2026.
TEST_F(CalendarToolsOnEvolution, AddFindDeleteAndUndo) {
  platform::EvolutionCalendar calendar;
  CalendarToolsHarness h(calendar);
  const ToolExecutionResult added =
      h.run("add_calendar_event", {{"title", "Dentist"}, {"start", "2031-05-06T15:00:00Z"}, {"end", "2031-05-06T16:00:00Z"}});
  ASSERT_TRUE(added.success) << added.humanMessage;
  const ToolExecutionResult found =
      h.run("find_calendar_event", {{"query", "dent"}, {"from", "2031-05-06T00:00:00Z"}, {"to", "2031-05-07T00:00:00Z"}});
  ASSERT_TRUE(found.success) << found.humanMessage;
  ASSERT_EQ(text::split(found.humanMessage, '\n')[0], "Found 1 event:");
  const std::string line = text::split(found.humanMessage, '\n')[1];
  // Cuts the identifier out of the printed line as a caller would. It starts 5 characters after
  // the bracket, and the 6 taken off the length are those 5 and the closing bracket: with the
  // bracket at 40 in a line of 52 characters, the identifier is the 6 characters from 45 to 50.
  const std::string id = line.substr(line.find("[id: ") + 5, line.size() - line.find("[id: ") - 6);
  EXPECT_EQ(h.run("delete_calendar_event", {{"event_id", id}}).humanMessage,
            "Deleted event: Dentist — " + CalendarToolsHarness::shortDate(sys_days{2031y / May / 6} + 15h) + ".");
  // Undo of the add now finds the event gone.
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "That event doesn't exist anymore — it may have already been deleted.");

  ASSERT_TRUE(h.run("add_reminder", {{"title", "Call mom"}, {"due", "2031-05-06T15:00:45-04:00"}}).success);
  const std::string reminders = h.run("find_reminder", {{"query", "mom"}}).humanMessage;
  // 15:00:45 at -04:00 is listed as 19:00 UTC, so the loss of the seconds and the conversion
  // between zones hold with the real store too.
  EXPECT_NE(reminders.find("Call mom — due " + CalendarToolsHarness::shortDate(sys_days{2031y / May / 6} + 19h)), std::string::npos)
      << reminders;
  // Undo also cleans up: the search after it confirms that the reminder has left the store and not
  // just the history.
  EXPECT_EQ(h.run("undo_last_action").humanMessage, "Undone — removed reminder 'Call mom'.");
  EXPECT_EQ(h.run("find_reminder", {{"query", "mom"}}).humanMessage, "No reminders found matching 'mom'.");
}

}  // namespace
}  // namespace kestro
