/*
 * Turns the text arguments of a tool call into calendar and reminder operations, and turns the
 * outcome, good or bad, into a sentence for the caller. A handler first checks its arguments, then
 * asks for access to events or to reminders, then calls the store, and it returns at the first
 * step that fails. Nothing is kept here between calls: what lasts is in the calendar and in the
 * action history, which gets an entry only after the store has accepted a change. The find
 * handlers print identifiers in brackets, and the delete handlers take those same strings back as
 * arguments.
 */
#include "app/tools/calendar_tools.h"

#include "core/text/date_text.h"
#include "core/text/local_time.h"
#include "core/text/text.h"

#include <algorithm>

namespace kestro {

namespace {

using std::chrono::system_clock;
using platform::CalendarAccess;
using platform::CalendarError;

// An empty result means the text is not a complete internet date-time. The zone has to be part of
// the text: '2026-04-25T15:00:00Z' is read, while '2026-04-25T15:00:00' and a bare '2026-04-25'
// are refused, so no zone is ever assumed for the user.
std::optional<system_clock::time_point> readDate(const std::string& text) {
  const auto parsed = text::parseInternetDateTime(text);
  if (!parsed) return std::nullopt;
  return system_clock::time_point(*parsed);
}

// Names the argument and quotes the received text, so that the caller can correct that one value
// and try again. The handlers pass the trimmed text, so surrounding blanks do not show in the
// quote.
std::string unreadable(std::string_view argument, const std::string& text) {
  return "Couldn't read '" + std::string(argument) + "' as ISO 8601 (got '" + text + "').";
}

// For display only: titles that come back from the store may be empty, and a list line or a
// confirmation would otherwise have a gap where the name belongs.
std::string titleOrUntitled(const std::string& title) { return title.empty() ? "(untitled)" : title; }

// Returns null when the result holds a value, so callers can test for failure and use the error in
// one if statement. The pointer points into the result itself, which is why callers pass a named
// local and not a temporary.
template <class T>
const CalendarError* errorOf(const platform::CalendarResult<T>& result) {
  return std::get_if<CalendarError>(&result);
}

}  // namespace

// The calendar and the history are kept as references and must outlive this object; the
// environment, with its clock, zone and locale, is moved in and owned here.
CalendarTools::CalendarTools(platform::Calendar& calendar, ActionHistory& history, ToolEnvironment environment)
    : calendar_(calendar), history_(history), env_(std::move(environment)) {}

// The handlers capture this, so the object must stay alive as long as the table may call them. The
// lambdas are plain functions that hand the call by value to a member coroutine, whose frame then
// owns it across suspensions. The call context is not used by any of the six.
void CalendarTools::registerInto(ToolHandlerTable& table) {
  table.set("add_calendar_event", [this](ToolCall c, ToolCallContext) { return addCalendarEvent(std::move(c)); });
  table.set("find_calendar_event", [this](ToolCall c, ToolCallContext) { return findCalendarEvent(std::move(c)); });
  table.set("delete_calendar_event", [this](ToolCall c, ToolCallContext) { return deleteCalendarEvent(std::move(c)); });
  table.set("add_reminder", [this](ToolCall c, ToolCallContext) { return addReminder(std::move(c)); });
  table.set("find_reminder", [this](ToolCall c, ToolCallContext) { return findReminder(std::move(c)); });
  table.set("delete_reminder", [this](ToolCall c, ToolCallContext) { return deleteReminder(std::move(c)); });
}

// Needs a title and a start; the end and the notes are optional. The arguments are copied into
// locals up front because each return moves the call into its result.
QCoro::Task<ToolExecutionResult> CalendarTools::addCalendarEvent(ToolCall call) {
  const std::string title = ToolEnvironment::trimmedArgument(call, "title");
  const std::string startText = ToolEnvironment::trimmedArgument(call, "start");
  const std::string endText = ToolEnvironment::trimmedArgument(call, "end");
  if (title.empty()) co_return ToolExecutionResult::failed(std::move(call), "add_calendar_event needs a 'title'.");
  if (startText.empty()) co_return ToolExecutionResult::failed(std::move(call), "add_calendar_event needs a 'start' time.");
  const auto start = readDate(startText);
  if (!start) co_return ToolExecutionResult::failed(std::move(call), unreadable("start", startText));
  // Without an 'end' the event lasts one hour: a start of 15:00Z gives an end of 16:00Z. A given
  // end replaces this value, but one that can't be read is an error and does not fall back to the
  // hour.
  system_clock::time_point end = *start + std::chrono::hours(1);
  if (!endText.empty()) {
    const auto readEnd = readDate(endText);
    if (!readEnd) co_return ToolExecutionResult::failed(std::move(call), unreadable("end", endText));
    end = *readEnd;
  }
  // Only an end strictly before the start is refused, so an event of zero length passes. The
  // message shows both times in the user's zone, which makes a mix-up of offsets visible.
  if (end < *start) {
    co_return ToolExecutionResult::failed(
        std::move(call), "Event end (" + env_.shortDate(end) + ") is before start (" + env_.shortDate(*start) + ").");
  }

  // Asked for only after the arguments have passed, so a malformed call never leads to an access
  // request. A failed request carries its own error text, a denied one gets the fixed advice, and
  // any other kind counts as granted.
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::events);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't save event: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kCalendarAccessDenied));
  // Checked before saving so that a missing default calendar gets its own sentence and not a
  // general save error.
  const bool hasDefault = co_await calendar_.hasDefaultEventCalendar();
  if (!hasDefault) co_return ToolExecutionResult::failed(std::move(call), "No default calendar found.");

  // The notes go in exactly as given, untrimmed, unlike the title. They are read here while the
  // call still holds its arguments; the returns below move it away.
  platform::NewEvent event{title, *start, end, std::string(call.argument("notes"))};
  const platform::CalendarResult<std::string> saved = co_await calendar_.saveEvent(std::move(event));
  if (const CalendarError* error = errorOf(saved))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't save event: " + error->message);
  // A reference into the saved result, which stays in the coroutine's frame until the handler
  // returns.
  const std::string& id = std::get<std::string>(saved);
  // An event the store gave no identifier could not be found again: nothing to undo by.
  if (!id.empty()) history_.push({ActionHistory::ActionKind::calendarEvent, id, "adding '" + title + "' to your calendar"});
  co_return ToolExecutionResult::succeeded(std::move(call), "Added event: " + title + " — " + env_.shortDate(*start) + ".");
}

// All three arguments are optional. With none given, it lists whatever starts the list in the
// thirty days from now, whatever the title.
QCoro::Task<ToolExecutionResult> CalendarTools::findCalendarEvent(ToolCall call) {
  const std::string query = ToolEnvironment::trimmedArgument(call, "query");
  const std::string fromText = ToolEnvironment::trimmedArgument(call, "from");
  const std::string toText = ToolEnvironment::trimmedArgument(call, "to");
  system_clock::time_point from = env_.clock->now();
  if (!fromText.empty()) {
    const auto read = readDate(fromText);
    if (!read) co_return ToolExecutionResult::failed(std::move(call), unreadable("from", fromText));
    from = *read;
  }
  // 2,592,000 seconds are 30 days, counted from the start of the window and not from now: a 'from'
  // of 2030-01-01T00:00:00Z with no 'to' searches until 2030-01-31T00:00:00Z.
  system_clock::time_point to = from + std::chrono::seconds(2'592'000);
  if (!toText.empty()) {
    const auto read = readDate(toText);
    if (!read) co_return ToolExecutionResult::failed(std::move(call), unreadable("to", toText));
    to = *read;
  }

  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::events);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't search calendar: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kCalendarAccessDenied));

  // The store narrows by time only; the title is matched below on what it returns.
  const auto fetched = co_await calendar_.events(from, to);
  if (const CalendarError* error = errorOf(fetched))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't search calendar: " + error->message);
  std::vector<platform::CalendarEvent> events;
  // Both sides are lowercased, so the match ignores case and finds the query anywhere in the
  // title: 'STANDUP 2' matches 'Standup 2' and also 'Standup 20'.
  const std::string needle = text::lowercased(query);
  for (const auto& event : std::get<std::vector<platform::CalendarEvent>>(fetched)) {
    if (query.empty() || text::lowercased(event.title).find(needle) != std::string::npos) events.push_back(event);
  }
  // Finding nothing is a successful answer, not a failure; the sentence tells an empty date range
  // from a query without matches.
  if (events.empty()) {
    co_return ToolExecutionResult::succeeded(
        std::move(call), query.empty() ? "No events found in that date range." : "No events found matching '" + query + "'.");
  }
  // Sorting has to come before the cut to twenty, or the entries kept would depend on the order of
  // the store and not be the earliest. Events with equal starts keep the store's order.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  if (events.size() > 20) events.resize(20);
  // The count is taken after the cut, so it states the number of lines that follow: 26 matches are
  // announced as 'Found 20 events:'.
  std::vector<std::string> lines{"Found " + std::to_string(events.size()) + " event" + (events.size() == 1 ? "" : "s") + ":"};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    // The bracketed identifier is what delete_calendar_event expects. An event without one is
    // still listed, marked as unknown.
    lines.push_back(std::to_string(i + 1) + ". " + titleOrUntitled(e.title) + " — " + env_.shortDate(e.start) +
                    " [id: " + (e.id.empty() ? "unknown" : e.id) + "]");
  }
  co_return ToolExecutionResult::succeeded(std::move(call), text::join(lines, "\n"));
}

// Looks the event up before removing it, because the title and start in the confirmation and in
// the undo entry can't be read once it is gone.
QCoro::Task<ToolExecutionResult> CalendarTools::deleteCalendarEvent(ToolCall call) {
  const std::string id = ToolEnvironment::trimmedArgument(call, "event_id");
  if (id.empty()) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "delete_calendar_event needs a non-empty 'event_id'. Use find_calendar_event first.");
  }
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::events);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete event: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kCalendarAccessDenied));
  const auto found = co_await calendar_.event(id);
  if (const CalendarError* error = errorOf(found))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete event: " + error->message);
  // Two layers of outcome: the error case was handled above, and an empty optional here means the
  // lookup worked but no such event exists.
  const auto& event = std::get<std::optional<platform::CalendarEvent>>(found);
  if (!event) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "That event doesn't exist anymore — it may have already been deleted.");
  }
  // The optional holds an error, so a value means the removal failed and an empty one means it
  // succeeded. The history is touched only after this check.
  const std::optional<CalendarError> removed = co_await calendar_.removeEvent(id);
  if (removed) co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete event: " + removed->message);
  // One occurrence taken out of a repeating event can be put back: the rest of the series is
  // still there, and "undo" should not leave a hole in it.
  if (event->isOccurrence) {
    // The identifier recorded is the one just removed; it names the single occurrence to put back.
    // Other deleted events leave no entry, so an undo after them reaches an older action.
    history_.push({ActionHistory::ActionKind::calendarOccurrence, id,
                   "deleting '" + titleOrUntitled(event->title) + "' on " + env_.shortDate(event->start)});
  }
  co_return ToolExecutionResult::succeeded(
      std::move(call), "Deleted event: " + titleOrUntitled(event->title) + " — " + env_.shortDate(event->start) + ".");
}

// Only the title is required. A reminder without 'due' is saved with no due time, while an
// unreadable 'due' is refused and not dropped.
QCoro::Task<ToolExecutionResult> CalendarTools::addReminder(ToolCall call) {
  const std::string title = ToolEnvironment::trimmedArgument(call, "title");
  const std::string dueText = ToolEnvironment::trimmedArgument(call, "due");
  if (title.empty()) co_return ToolExecutionResult::failed(std::move(call), "add_reminder needs a non-empty 'title'.");
  std::optional<system_clock::time_point> due;
  if (!dueText.empty()) {
    due = readDate(dueText);
    if (!due) co_return ToolExecutionResult::failed(std::move(call), unreadable("due", dueText));
  }
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::reminders);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't save reminder: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kRemindersAccessDenied));

  platform::NewReminder reminder{title, std::nullopt};
  if (due) {
    // Wall-clock fields in the user's zone; the seconds are dropped.
    const text::LocalTime local = text::localTime(*due, env_.zoneId);
    // With the zone America/New_York, 2026-04-25T15:00:45-04:00 becomes 2026, 4, 25, 15, 0. The
    // fields carry no zone, so findReminder must read them back with the same zone to reach the
    // same instant.
    reminder.due = platform::DueComponents{local.year, local.month, local.day, local.hour, local.minute};
  }
  const platform::CalendarResult<std::string> saved = co_await calendar_.saveReminder(std::move(reminder));
  if (const CalendarError* error = errorOf(saved))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't save reminder: " + error->message);
  const std::string& id = std::get<std::string>(saved);
  if (!id.empty()) history_.push({ActionHistory::ActionKind::reminder, id, "adding reminder '" + title + "'"});
  if (!due) co_return ToolExecutionResult::succeeded(std::move(call), "Added reminder: " + title + ".");
  co_return ToolExecutionResult::succeeded(std::move(call), "Added reminder: " + title + " — " + env_.shortDate(*due) + ".");
}

// Differs from the event search in that there is no time window and no sorting: reminders are
// listed in the order the store returns them.
QCoro::Task<ToolExecutionResult> CalendarTools::findReminder(ToolCall call) {
  const std::string query = ToolEnvironment::trimmedArgument(call, "query");
  // Only the word true, in any case, switches completed reminders on; '1', 'yes' or a missing
  // argument leave them out.
  const bool includeCompleted = text::lowercased(call.argument("include_completed")) == "true";
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::reminders);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't search reminders: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kRemindersAccessDenied));
  const auto fetched = co_await calendar_.reminders();
  if (const CalendarError* error = errorOf(fetched))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't search reminders: " + error->message);

  const std::string needle = text::lowercased(query);
  std::vector<platform::Reminder> kept;
  for (const auto& r : std::get<std::vector<platform::Reminder>>(fetched)) {
    if (r.completed && !includeCompleted) continue;
    if (!query.empty() && text::lowercased(r.title).find(needle) == std::string::npos) continue;
    kept.push_back(r);
  }
  if (kept.empty()) {
    co_return ToolExecutionResult::succeeded(
        std::move(call), query.empty() ? "No reminders found." : "No reminders found matching '" + query + "'.");
  }
  // Keeps the first twenty in the store's order, after filtering, so skipped reminders don't use
  // up places.
  if (kept.size() > 20) kept.resize(20);
  std::vector<std::string> lines{"Found " + std::to_string(kept.size()) + " reminder" + (kept.size() == 1 ? "" : "s") + ":"};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& r = kept[i];
    std::string line = std::to_string(i + 1) + ". " + titleOrUntitled(r.title);
    if (r.due) {
      // Turns the stored wall-clock fields back into an instant for formatting. If they give no
      // instant in the zone, the line simply goes without a due time and the reminder is still
      // listed.
      if (const auto at = text::instantFromLocalFields(r.due->year, r.due->month, r.due->day, r.due->hour, r.due->minute,
                                                       env_.zoneId)) {
        line += " — due " + env_.shortDate(*at);
      }
    }
    if (r.completed) line += " (completed)";
    line += " [id: " + r.id + "]";
    lines.push_back(std::move(line));
  }
  co_return ToolExecutionResult::succeeded(std::move(call), text::join(lines, "\n"));
}

// Follows the same lookup, then removal, as deleteCalendarEvent, but records nothing in the
// history, so a deleted reminder can't be brought back by undo.
QCoro::Task<ToolExecutionResult> CalendarTools::deleteReminder(ToolCall call) {
  const std::string id = ToolEnvironment::trimmedArgument(call, "reminder_id");
  if (id.empty()) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "delete_reminder needs a non-empty 'reminder_id'. Use find_reminder first.");
  }
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::reminders);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete reminder: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), std::string(kRemindersAccessDenied));
  const auto found = co_await calendar_.reminder(id);
  if (const CalendarError* error = errorOf(found))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete reminder: " + error->message);
  // Points into the lookup result, which outlives the removal below, so the title is still there
  // for the confirmation.
  const auto& reminder = std::get<std::optional<platform::Reminder>>(found);
  if (!reminder) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "That reminder doesn't exist anymore — it may have already been deleted.");
  }
  const std::optional<CalendarError> removed = co_await calendar_.removeReminder(id);
  if (removed) co_return ToolExecutionResult::failed(std::move(call), "Couldn't delete reminder: " + removed->message);
  co_return ToolExecutionResult::succeeded(std::move(call), "Deleted reminder: " + titleOrUntitled(reminder->title) + ".");
}

}  // namespace kestro
