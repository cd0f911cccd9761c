#include "core/session/tool_call_batch.h"

#include "core/text/text.h"

namespace kestro {

std::optional<ToolCall> ToolCallBatch::begin(std::vector<ToolCall> calls) {
  if (calls.empty()) return std::nullopt;
  clear();
  active_ = calls.size() > 1;
  ToolCall first = std::move(calls.front());
  queue_.assign(std::make_move_iterator(calls.begin() + 1), std::make_move_iterator(calls.end()));
  return first;
}

std::optional<ToolCall> ToolCallBatch::takeNext() {
  if (queue_.empty()) return std::nullopt;
  ToolCall next = std::move(queue_.front());
  queue_.erase(queue_.begin());
  return next;
}

void ToolCallBatch::addResult(std::string_view name, std::string_view message) {
  if (message.empty()) results_.push_back("(no result from " + std::string(name) + ")");
  else results_.push_back("(" + std::string(name) + " returned)\n" + std::string(message));
}

std::string ToolCallBatch::dropNote(std::string_view name, DropReason reason) {
  const std::string n(name);
  switch (reason) {
    case DropReason::confirmationPause:
      return "(skipped " + n + " \u2014 it was queued behind a confirmation pause; issue it again if it's still needed)";
    case DropReason::screenChanged:
      return "(skipped " + n +
             " \u2014 the screen changed after the press above; plan the next action against the FRESH snapshot "
             "included in that press's result)";
    case DropReason::earlierCallStopped:
      return "(skipped " + n + " \u2014 an earlier tool in this batch did not run to success; re-plan from the results above)";
  }
  return {};
}

void ToolCallBatch::dropQueued(DropReason reason) {
  for (const ToolCall& call : queue_) droppedNotes_.push_back(dropNote(call.name, reason));
  queue_.clear();
}

std::string ToolCallBatch::flushText(const std::optional<std::string>& finalNote) {
  std::vector<std::string> lines = results_;
  if (finalNote && !finalNote->empty()) lines.push_back(*finalNote);
  lines.insert(lines.end(), droppedNotes_.begin(), droppedNotes_.end());
  clear();
  return text::join(lines, "\n");
}

std::string ToolCallBatch::stopText(const std::optional<std::string>& finalNote) {
  dropQueued(DropReason::earlierCallStopped);
  return flushText(finalNote);
}

void ToolCallBatch::clear() {
  active_ = false;
  queue_.clear();
  results_.clear();
  droppedNotes_.clear();
}

}  // namespace kestro
