#pragma once
// The undo stack of the assistant's reversible actions in the current conversation session:
// calendar events and reminders it added, occurrences of repeating events it removed, and
// batches of file moves. undo_last_action reads the
// newest entry, reverses it and pops it; the session empties the stack when it ends. Memory
// only; main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ActionHistory {
 public:
  enum class ActionKind { calendarEvent, reminder, fileMoves, calendarOccurrence };

  struct ReversibleAction {
    ActionKind kind = ActionKind::calendarEvent;
    // Finds the item again: the event's, occurrence's or reminder's identifier, or the undo log
    // of the moves (FileOrganizer::encodeExecutedMoves).
    std::string identifier;
    // What was done, in a short lower-case phrase ("adding 'Dentist' to your calendar").
    std::string description;
    friend bool operator==(const ReversibleAction&, const ReversibleAction&) = default;
  };

  static ActionHistory& shared();

  static std::string_view rawValue(ActionKind kind);
  // Exactly "calendarEvent", "reminder", "fileMoves" or "calendarOccurrence".
  static std::optional<ActionKind> kindFromRaw(std::string_view raw);

  void push(ReversibleAction action) { stack_.push_back(std::move(action)); }
  const ReversibleAction* newest() const { return stack_.empty() ? nullptr : &stack_.back(); }
  // Removes and answers the newest entry; nothing on an empty stack.
  std::optional<ReversibleAction> removeLast();
  void clear() { stack_.clear(); }
  const std::vector<ReversibleAction>& stack() const { return stack_; }

 private:
  std::vector<ReversibleAction> stack_;  // oldest first
};

}  // namespace kestro
