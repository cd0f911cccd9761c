/*
 * Reverses the newest entry of the action history, with one routine per kind of action. The
 * calendar routines ask for access, do the work and drop the entry once it is undone or its target
 * turns out to be gone; a refusal or an error leaves it in place for another try. File moves are
 * taken back one by one without waiting on anything, and those that failed with an error go back
 * on the history as a smaller batch. Each path ends in a result that carries the call, which is
 * moved into it last.
 */
#include "app/tools/undo_tool.h"

#include "app/tools/file_operations.h"
#include "core/text/text.h"
#include "core/tools/file_organizer.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kestro {

namespace {

using platform::CalendarAccess;
using platform::CalendarError;

std::string titleOrUntitled(const std::string& title) { return title.empty() ? "(untitled)" : title; }

std::string lastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Why an undo of a calendar entry cannot go ahead (the entry stays for the next "undo"); none
// when calendar access is granted.
std::optional<std::string> calendarAccessProblem(const CalendarAccess& access) {
  // The two refusals are worded apart: a failed request passes on its error text, a denied one
  // gets a fixed sentence. The callers return before they touch the history.
  if (access.kind == CalendarAccess::Kind::failed) return "Couldn't undo: " + access.error;
  if (access.kind == CalendarAccess::Kind::denied) return std::string("Calendar access denied.");
  return std::nullopt;
}

}  // namespace

UndoTool::UndoTool(ActionHistory& history, platform::Calendar& calendar) : history_(history), calendar_(calendar) {}

void UndoTool::registerInto(ToolHandlerTable& table) {
  // The routine captures this, so the tool must outlive the table's use of it. The context is
  // dropped, which means a cancelled loop does not interrupt an undo that has begun.
  table.set("undo_last_action", [this](ToolCall c, ToolCallContext) { return undoLastAction(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> UndoTool::undoLastAction(ToolCall call) {
  const ActionHistory::ReversibleAction* newest = history_.newest();
  if (!newest) co_return ToolExecutionResult::failed(std::move(call), "There's nothing for me to undo this session.");
  // Copied because newest points to an entry the history holds: the identifier is still needed
  // after awaits and around removeLast, when that pointer may no longer be valid.
  const ActionHistory::ReversibleAction entry = *newest;
  switch (entry.kind) {
    case ActionHistory::ActionKind::calendarEvent: {
      ToolExecutionResult result = co_await undoEvent(std::move(call), entry.identifier);
      co_return result;
    }
    case ActionHistory::ActionKind::reminder: {
      ToolExecutionResult result = co_await undoReminder(std::move(call), entry.identifier);
      co_return result;
    }
    case ActionHistory::ActionKind::fileMoves:
      co_return undoMoves(std::move(call), entry.identifier);
    case ActionHistory::ActionKind::calendarOccurrence: {
      ToolExecutionResult result = co_await restoreOccurrence(std::move(call), entry.identifier);
      co_return result;
    }
  }
  // Reached only when the kind matches none of the cases above.
  co_return ToolExecutionResult::failed(std::move(call), "There's nothing for me to undo this session.");
}

QCoro::Task<ToolExecutionResult> UndoTool::undoEvent(ToolCall call, std::string id) {
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::events);
  if (std::optional<std::string> problem = calendarAccessProblem(access))
    co_return ToolExecutionResult::failed(std::move(call), std::move(*problem));
  const auto found = co_await calendar_.event(id);
  // Two layers are unpacked here: the variant tells an error from an answer, and the optional
  // inside the answer tells a found event from a missing one.
  if (const auto* error = std::get_if<CalendarError>(&found))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + error->message);
  const auto& event = std::get<std::optional<platform::CalendarEvent>>(found);
  if (!event) {
    // Nothing is left to take back, so the entry is dropped although the result is a failure.
    // Kept, it would meet every later undo and block the older actions beneath it.
    history_.removeLast();
    co_return ToolExecutionResult::failed(std::move(call),
                                          "That event doesn't exist anymore — it may have already been deleted.");
  }
  // Read before the removal, since the message names the event after it is gone.
  const std::string title = titleOrUntitled(event->title);
  const std::optional<CalendarError> removed = co_await calendar_.removeEvent(id);
  // Returning ahead of removeLast keeps the entry, so the user can ask again.
  if (removed) co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + removed->message);
  history_.removeLast();
  co_return ToolExecutionResult::succeeded(std::move(call), "Undone — removed '" + title + "' from your calendar.");
}

QCoro::Task<ToolExecutionResult> UndoTool::restoreOccurrence(ToolCall call, std::string id) {
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::events);
  if (std::optional<std::string> problem = calendarAccessProblem(access))
    co_return ToolExecutionResult::failed(std::move(call), std::move(*problem));
  // No lookup comes first, unlike the removal of an event: the occurrence is missing from the
  // calendar until this call brings it back.
  const std::optional<CalendarError> restored = co_await calendar_.restoreEvent(id);
  if (restored) co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + restored->message);
  // Dropped as soon as the restore succeeds. The lookup below only serves the message, and if it
  // fails or finds nothing the result is still a success, with "(untitled)" as the name.
  history_.removeLast();
  const auto found = co_await calendar_.event(id);
  const auto* event = std::get_if<std::optional<platform::CalendarEvent>>(&found);
  const std::string title = event && *event ? titleOrUntitled((*event)->title) : "(untitled)";
  co_return ToolExecutionResult::succeeded(std::move(call), "Undone — put '" + title + "' back on your calendar.");
}

QCoro::Task<ToolExecutionResult> UndoTool::undoReminder(ToolCall call, std::string id) {
  // Reminders are a calendar entity of their own with separate access, hence the checks written
  // out here with their own wording for a denial.
  const CalendarAccess access = co_await calendar_.requestAccess(platform::CalendarEntity::reminders);
  if (access.kind == CalendarAccess::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + access.error);
  if (access.kind == CalendarAccess::Kind::denied)
    co_return ToolExecutionResult::failed(std::move(call), "Reminders access denied.");
  const auto found = co_await calendar_.reminder(id);
  if (const auto* error = std::get_if<CalendarError>(&found))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + error->message);
  const auto& reminder = std::get<std::optional<platform::Reminder>>(found);
  if (!reminder) {
    history_.removeLast();
    co_return ToolExecutionResult::failed(std::move(call),
                                          "That reminder doesn't exist anymore — it may have already been deleted.");
  }
  const std::string title = titleOrUntitled(reminder->title);
  const std::optional<CalendarError> removed = co_await calendar_.removeReminder(id);
  if (removed) co_return ToolExecutionResult::failed(std::move(call), "Couldn't undo: " + removed->message);
  history_.removeLast();
  co_return ToolExecutionResult::succeeded(std::move(call), "Undone — removed reminder '" + title + "'.");
}

ToolExecutionResult UndoTool::undoMoves(ToolCall call, const std::string& log) {
  const std::vector<FileOrganizer::ExecutedMove> moves = FileOrganizer::decodeExecutedMoves(log);
  if (moves.empty()) {
    // An unreadable log would fail the same way each time, so its entry is dropped instead of
    // kept.
    history_.removeLast();
    return ToolExecutionResult::failed(std::move(call), "Couldn't read what that move did — nothing was undone.");
  }
  std::size_t movedBack = 0;
  std::vector<std::string> notes;
  // Moves whose way back failed with an error: they stay undoable (oldest first, as logged).
  std::vector<FileOrganizer::ExecutedMove> stillUndoable;
  // Newest move first, because later moves can build on earlier ones. With a to b and then b to c
  // logged, c goes back to b and then b to a; in logged order the first step would find nothing at
  // b.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const std::string name = lastComponent(it->destination);
    if (!FileOperations::exists(it->destination)) {
      notes.push_back("'" + name + "' is no longer at " + it->destination + ".");
    } else if (FileOperations::exists(it->source)) {
      // A file already at the old place is never overwritten; the moved one stays where it is.
      // Like a vanished file, this counts as settled and is not kept for another try.
      notes.push_back("Something now exists at '" + it->source + "' — left '" + name + "' where it is.");
    } else if (auto error = FileOperations::moveItem(it->destination, it->source)) {
      notes.push_back("Couldn't move '" + name + "' back: " + *error);
      // Failures turn up newest first, so each goes to the front to restore the logged order: if
      // moves 3 and 1 fail, the list grows from [3] to [1, 3].
      stillUndoable.insert(stillUndoable.begin(), *it);
    } else {
      ++movedBack;
    }
  }
  // The whole batch is popped before the leftovers are pushed. The other way round, removeLast
  // would take away the new entry and leave the old one.
  history_.removeLast();
  if (!stillUndoable.empty()) {
    // The failed ones stay on the stack under the same kind, so "undo" can try them again.
    history_.push({ActionHistory::ActionKind::fileMoves, FileOrganizer::encodeExecutedMoves(stillUndoable),
                   "moved " + std::to_string(stillUndoable.size()) + " item" + (stillUndoable.size() == 1 ? "" : "s")});
  }
  // A batch in which no item went back is reported as a failure, with a note for each move saying
  // why.
  if (movedBack == 0)
    return ToolExecutionResult::failed(std::move(call), "Nothing could be moved back:\n" + text::join(notes, "\n"));
  // The plural follows the size of the batch, not the number moved: "moved 1 of 3 items back", but
  // "moved 1 of 1 item back".
  std::string message = "Undone — moved " + std::to_string(movedBack) + " of " + std::to_string(moves.size()) + " item" +
                        (moves.size() == 1 ? "" : "s") + " back.";
  if (!notes.empty()) message += "\n" + text::join(notes, "\n");
  return ToolExecutionResult::succeeded(std::move(call), std::move(message));
}

}  // namespace kestro
