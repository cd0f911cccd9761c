/*
 * Carries out the tool calls that write and read project files, run a command in the sandbox or
 * hand a build to the coding agent. The constructor fills in the services the caller left empty,
 * and registerInto ties the handlers to their names in the catalog. The file and command handlers
 * resolve the project folder under services_.projectsRoot before they touch it. Refusals and
 * errors come back as failed results, whose text tells the model what went wrong or what to do
 * instead.
 */
#include "app/tools/workspace_tools.h"

#include "app/threads/agent_thread_manager.h"
#include "app/tools/created_documents.h"
#include "app/workspace/coding_agent_engine.h"
#include "app/workspace/workspace_exec.h"
#include "core/text/text.h"
#include "core/threads/workspace_manager.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_output_budget.h"
#include "core/tools/workspace_policy.h"

namespace kestro {

namespace {

std::string argument(const ToolCall& call, std::string_view key) { return std::string(call.argument(key)); }

}  // namespace

// Only empty functions get a default, so a caller may replace one service and leave the rest. The
// defaults look up the shared objects when called, not here.
WorkspaceTools::WorkspaceTools(Services services) : services_(std::move(services)) {
  if (!services_.threads) services_.threads = []() -> AgentThreadManager& { return AgentThreadManager::shared(); };
  if (!services_.codingAgent) services_.codingAgent = []() -> CodingAgentEngine& { return CodingAgentEngine::shared(); };
  if (!services_.sandbox) services_.sandbox = []() -> platform::Sandbox& { return WorkspaceExec::defaultSandbox(); };
  if (!services_.projectsRoot) services_.projectsRoot = [] { return WorkspaceManager::projectsRoot(); };
  if (!services_.run) {
    // Captures a copy of the sandbox function, so this must come after the sandbox default is set:
    // an earlier copy could be empty, and calling it would throw. A sandbox given by the caller is
    // used by the default runner too.
    services_.run = [sandbox = services_.sandbox](WorkspaceExec::Request request) {
      return WorkspaceExec::run(std::move(request), sandbox());
    };
  }
}

// The table's functions hold `this`, so this object must stay in place for as long as the table
// may call them. Each handler takes its call by value, which keeps the arguments alive in the
// coroutine while it is suspended.
void WorkspaceTools::registerInto(ToolHandlerTable& table) {
  table.set(ToolCatalog::workspaceWriteFile().name, [this](ToolCall call, ToolCallContext) { return writeFile(std::move(call)); });
  table.set(ToolCatalog::workspaceReadFile().name, [this](ToolCall call, ToolCallContext) { return readFile(std::move(call)); });
  table.set(ToolCatalog::workspaceExec().name, [this](ToolCall call, ToolCallContext) { return exec(std::move(call)); });
  table.set(ToolCatalog::startCodingTask().name,
            [this](ToolCall call, ToolCallContext) { return startCodingTask(std::move(call)); });
}

QCoro::Task<ToolExecutionResult> WorkspaceTools::writeFile(ToolCall call) {
  const std::string content = argument(call, "content");
  // Checked before the project folder is resolved, so a call without content leaves no new folder
  // behind. The content is not trimmed: a file of blanks alone is accepted.
  if (content.empty()) co_return ToolExecutionResult::failed(call, "workspace_write_file needs non-empty 'content'.");
  auto project = WorkspaceManager::projectDirectory(call.argument("project"), services_.projectsRoot());
  if (!project) co_return ToolExecutionResult::failed(call, project.error().description());
  auto written = WorkspaceManager::write(content, call.argument("path"), *project);
  if (!written) co_return ToolExecutionResult::failed(call, written.error().description());
  const std::string path = written->string();
  // Marked only once the write has succeeded, with the same path the answer gives the model for
  // open_url.
  services_.createdDocuments.markCreated(path);
  co_return ToolExecutionResult::succeeded(call, "Wrote " + path + " (" + std::to_string(content.size()) +
                                                     " bytes). To show it to the user, call open_url with 'file://" +
                                                     path + "'.");
}

QCoro::Task<ToolExecutionResult> WorkspaceTools::readFile(ToolCall call) {
  std::string path = text::trimmed(call.argument("path"));
  auto project = WorkspaceManager::projectDirectory(call.argument("project"), services_.projectsRoot());
  if (!project) co_return ToolExecutionResult::failed(call, project.error().description());
  // A missing or blank path means the project folder itself, for which the answer is a listing of
  // its files.
  if (path.empty()) path = ".";
  // The limit bounds what goes back into the model's history; a longer file comes back clipped,
  // not refused.
  auto read = WorkspaceManager::read(path, *project, ToolOutputBudget::agentHistoryLimit);
  if (!read) co_return ToolExecutionResult::failed(call, read.error().description());
  co_return ToolExecutionResult::succeeded(call, std::move(read).value());
}

QCoro::Task<ToolExecutionResult> WorkspaceTools::exec(ToolCall call) {
  const auto timeoutArgument = call.arguments.find("timeout_seconds");
  // A missing timeout goes in as nullopt, apart from one that is given but unusable. The clamp
  // brings what is given into range: "900" becomes 300 and "0" becomes 1.
  const std::int64_t timeout = WorkspacePolicy::clampTimeout(
      timeoutArgument == call.arguments.end() ? std::nullopt
                                              : std::optional<std::string_view>(timeoutArgument->second));
  // Parsed before the project folder is resolved, so a refused command neither creates a folder
  // nor reaches the runner.
  WorkspacePolicy::ParsedCommand parsed = WorkspacePolicy::parseCommand(call.argument("command"));
  if (const auto* rejection = std::get_if<WorkspacePolicy::CommandRejection>(&parsed))
    co_return ToolExecutionResult::failed(call, rejection->message());
  auto project = WorkspaceManager::projectDirectory(call.argument("project"), services_.projectsRoot());
  if (!project) co_return ToolExecutionResult::failed(call, project.error().description());

  WorkspaceExec::Request request;
  // The rejection has returned above, so parsed holds the argument list here.
  request.argv = std::get<std::vector<std::string>>(std::move(parsed));
  request.projectDir = *project;
  request.timeoutSeconds = static_cast<int>(timeout);
  WorkspaceExec::Result result = co_await services_.run(std::move(request));
  if (!result) co_return ToolExecutionResult::failed(call, result.error().description());
  // Tested before the exit status: a killed command can carry a non-zero status as well, such as
  // 137, and would otherwise read as an ordinary failure without the advice on timeouts.
  if (result->timedOut) {
    co_return ToolExecutionResult::failed(
        call, "Command timed out after " + std::to_string(timeout) + "s and was killed. Output so far:\n" +
                  result->output +
                  "\nIf this was an install/build that legitimately needs longer, retry with a higher timeout_seconds "
                  "(max " +
                  std::to_string(WorkspacePolicy::maxExecTimeoutSeconds) +
                  "). Never start long-running servers \u2014 build static output instead.");
  }
  if (result->exitStatus != 0) {
    co_return ToolExecutionResult::failed(
        call, "Command exited with status " + std::to_string(result->exitStatus) + ".\n" + result->output);
  }
  // Trimmed before the test for emptiness, so output of "  \n" counts as none. The failure texts
  // above keep the output as it came.
  const std::string output = text::trimmed(result->output);
  co_return ToolExecutionResult::succeeded(call, output.empty() ? "Command finished (no output)." : output);
}

// Answers as soon as the thread is started and does not wait for the build. The prompt is checked
// first, then whether the agent can run, so a refused call starts no thread.
QCoro::Task<ToolExecutionResult> WorkspaceTools::startCodingTask(ToolCall call) {
  const std::string prompt = text::trimmed(call.argument("prompt"));
  if (prompt.empty()) co_return ToolExecutionResult::failed(call, "start_coding_task needs a non-empty 'prompt'.");
  AgentThreadManager& threads = services_.threads();
  // Stays empty when the manager has no settings provider; the engine's check and its reason get
  // the same value, so they speak of the same case.
  std::optional<LLMAccessMode> mode;
  if (threads.settingsProvider) mode = threads.settingsProvider().accessMode;
  if (!services_.codingAgent().isAvailable(mode)) {
    co_return ToolExecutionResult::failed(
        call, CodingAgentEngine::unavailableReason(mode) +
                  " For a page, script, or small site, build it directly with workspace_write_file instead.");
  }
  // Turns a missing or blank argument into nullopt, so a title of " " is treated as no title at
  // all.
  auto present = [&](std::string_view key) -> std::optional<std::string> {
    std::string value = text::trimmed(call.argument(key));
    if (value.empty()) return std::nullopt;
    return value;
  };
  const std::optional<AgentThread> thread = threads.startCodingRun(prompt, present("title"), present("project"));
  if (!thread) co_return ToolExecutionResult::failed(call, "Couldn't start the coding task.");
  co_return ToolExecutionResult::succeeded(call, "Started coding task " + thread->id + " (\"" + thread->title +
                                                     "\") in the background. Tell the user it's underway; Kestro will "
                                                     "announce when it finishes.");
}

}  // namespace kestro
