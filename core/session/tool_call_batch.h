#pragma once
// The tool calls of one model reply, worked through one after another. What each call returned
// and why later calls will not run are collected, in order, into one text that goes into the
// chat history as a single assistant turn. All fields are cleared together when the batch ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_call.h"

namespace kestro {

class ToolCallBatch {
 public:
  // Starts with the reply's calls (the batch is active only for two or more) and returns the
  // first call; none for an empty list, which changes nothing.
  std::optional<ToolCall> begin(std::vector<ToolCall> calls);
  bool isActive() const { return active_; }
  bool hasQueued() const { return !queue_.empty(); }
  const std::vector<ToolCall>& queue() const { return queue_; }
  const std::vector<std::string>& results() const { return results_; }
  const std::vector<std::string>& droppedNotes() const { return droppedNotes_; }
  // Takes the next queued call.
  std::optional<ToolCall> takeNext();

  // One finished call: "(no result from <name>)" for an empty message, else
  // "(<name> returned)\n<message>".
  void addResult(std::string_view name, std::string_view message);

  enum class DropReason { confirmationPause, screenChanged, earlierCallStopped };
  // Every queued call becomes a note, in order, and the queue is emptied.
  void dropQueued(DropReason reason);

  // The result lines, then the final note (when not empty), then the dropped notes, joined by
  // line breaks; the batch is cleared.
  std::string flushText(const std::optional<std::string>& finalNote);
  // dropQueued(earlierCallStopped), then flushText.
  std::string stopText(const std::optional<std::string>& finalNote);
  void clear();

  static std::string dropNote(std::string_view name, DropReason reason);

 private:
  bool active_ = false;
  std::vector<ToolCall> queue_;
  std::vector<std::string> results_;
  std::vector<std::string> droppedNotes_;
};

}  // namespace kestro
