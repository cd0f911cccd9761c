#pragma once
// The built-in tool "remember": the agent stores one fact about the user the moment it comes
// up, without waiting for the extraction after the session. It reads the arguments "name",
// "details" and "kind", adds a stated fact or updates the fact of that name through a validated
// patch, writes a "memory_write" receipt and answers one sentence for the model.
//
// The database work runs on a worker thread; the caller's coroutine resumes on its own thread.
// After each stored fact `onRemembered` runs on the main thread (the session drops its cached
// memory block there).

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/tools/tool_handler_table.h"
#include "core/memory/memory_store.h"
#include "core/tools/tool_execution_result.h"

namespace kestro {

class UserDefaults;

class RememberTool {
 public:
  static constexpr std::string_view kMemoryOffReply =
      "Memory is turned off (Settings \u2192 General \u2192 Memory), so this can't be saved.";

  struct Services {
    UserDefaults& defaults;  // the memory switch
    std::filesystem::path databaseURL = MemoryStore::defaultDatabaseURL();
    MemoryStoreOptions storeOptions;
    // Runs on the main thread after each stored fact.
    std::function<void()> onRemembered;
  };

  explicit RememberTool(Services services);

  // Replaces the callback run after each stored fact.
  void setOnRemembered(std::function<void()> callback) { services_.onRemembered = std::move(callback); }

  QCoro::Task<ToolExecutionResult> rememberFact(ToolCall call);
  // Registers "remember".
  void registerInto(ToolHandlerTable& table);

 private:
  Services services_;
};

}  // namespace kestro
