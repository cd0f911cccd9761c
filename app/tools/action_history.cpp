/*
 * Keeps the process's stack of reversible actions and translates their kinds to and from fixed
 * strings.
 */
#include "app/tools/action_history.h"

namespace kestro {

ActionHistory& ActionHistory::shared() {
  // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
  static ActionHistory* history = new ActionHistory();
  return *history;
}

std::string_view ActionHistory::rawValue(ActionKind kind) {
  switch (kind) {
    case ActionKind::calendarEvent: return "calendarEvent";
    case ActionKind::reminder: return "reminder";
    case ActionKind::fileMoves: return "fileMoves";
    case ActionKind::calendarOccurrence: return "calendarOccurrence";
  }
  return "calendarEvent";
}

std::optional<ActionHistory::ActionKind> ActionHistory::kindFromRaw(std::string_view raw) {
  // Searches through rawValue, so the spellings exist once; a new kind has to join this list as
  // well as that switch.
  for (const ActionKind kind :
       {ActionKind::calendarEvent, ActionKind::reminder, ActionKind::fileMoves, ActionKind::calendarOccurrence}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::optional<ActionHistory::ReversibleAction> ActionHistory::removeLast() {
  if (stack_.empty()) return std::nullopt;
  ReversibleAction last = std::move(stack_.back());
  stack_.pop_back();
  return last;
}

}  // namespace kestro
