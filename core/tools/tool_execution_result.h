#pragma once
// The one answer of every tool call: the call as it was received, whether the tool did what was
// asked, and the sentences handed back to the model (and, through the loops, to the narrator).

#include "core/tools/tool_call.h"

#include <string>

namespace kestro {

struct ToolExecutionResult {
  ToolCall call;
  bool success = false;
  std::string humanMessage;

  static ToolExecutionResult succeeded(ToolCall call, std::string message) {
    return {std::move(call), true, std::move(message)};
  }
  static ToolExecutionResult failed(ToolCall call, std::string message) {
    return {std::move(call), false, std::move(message)};
  }

  friend bool operator==(const ToolExecutionResult&, const ToolExecutionResult&) = default;
};

}  // namespace kestro
