#pragma once
// The built-in tools by name. Each area of the program (screen tools, files, messages, memory…)
// registers its routines here; the router looks a built-in call up by exact name and awaits the
// routine. A routine never throws: every refusal and failure is a result whose success is false.

#include "app/base/cancellation_token.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_execution_result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestro {

// Which agent loop hands the call over. Tools that keep something per loop (the captured image
// of view_screen, for one) key it by `loopId`, so one loop never sees another's state.
// `cancel` is the loop's token for this call: a new ask, the end of the session or a stop cancels
// it, and a routine that drives the desktop, waits or talks to a server stops at its next step.
struct ToolCallContext {
  std::string loopId = "session";
  CancellationToken cancel;
};

// Parameters by value: the routine is a coroutine and outlives its caller's temporaries.
using ToolHandler = std::function<QCoro::Task<ToolExecutionResult>(ToolCall, ToolCallContext)>;

class ToolHandlerTable {
 public:
  // A second registration under one name replaces the first.
  void set(std::string name, ToolHandler handler) { handlers_[std::move(name)] = std::move(handler); }
  const ToolHandler* find(std::string_view name) const {
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

 private:
  std::map<std::string, ToolHandler, std::less<>> handlers_;
};

}  // namespace kestro
