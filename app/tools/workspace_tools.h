#pragma once
// workspace_write_file, workspace_read_file, workspace_exec and start_coding_task: a place for the
// model to build software. Files go into named project folders (never outside them, never
// through a link), build commands run one program at a time in the project inside the sandbox,
// and a large build goes to the external coding agent as a background thread.

#include <filesystem>
#include <functional>

#include "app/tools/tool_handler_table.h"
#include "app/workspace/workspace_exec.h"

namespace kestro {

class AgentThreadManager;
class CodingAgentEngine;
class CreatedDocuments;

namespace platform {
class Sandbox;
}

class WorkspaceTools {
 public:
  struct Services {
    CreatedDocuments& createdDocuments;
    // Made on first use: the shared manager, engine and sandbox by default.
    std::function<AgentThreadManager&()> threads;
    std::function<CodingAgentEngine&()> codingAgent;
    std::function<platform::Sandbox&()> sandbox;
    std::function<std::filesystem::path()> projectsRoot;
    // Runs one command; default: WorkspaceExec::run in the sandbox above.
    std::function<QCoro::Task<WorkspaceExec::Result>(WorkspaceExec::Request)> run;
  };

  explicit WorkspaceTools(Services services);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> writeFile(ToolCall call);
  QCoro::Task<ToolExecutionResult> readFile(ToolCall call);
  QCoro::Task<ToolExecutionResult> exec(ToolCall call);
  QCoro::Task<ToolExecutionResult> startCodingTask(ToolCall call);

 private:
  Services services_;
};

}  // namespace kestro
