/*
 * Turns a request into a sandboxed command, runs it as a RunningProcess and gathers its output
 * into one outcome. A sandbox that can't serve the request, or a failed start, returns an error
 * before anything is awaited. After that the order is fixed: await the end, stop the time limit,
 * drain the pipe briefly, then kill what remains of the tree.
 */
#include "app/workspace/workspace_exec.h"

#include <QTimer>

#include "app/workspace/running_process.h"
#include "core/shell/support_folder.h"
#include "core/threads/sandbox_layout.h"
#include "platform/sandbox.h"

namespace kestro {

namespace {

constexpr double kDrainSeconds = 0.2;

WorkspaceManager::WorkspaceError notStarted(const std::string& why) {
  return WorkspaceManager::WorkspaceError::message("Couldn't start the sandboxed command: " + why);
}

}  // namespace

std::map<std::string, std::string> WorkspaceExec::environment(const std::filesystem::path& projectDir) {
  const std::optional<std::filesystem::path> home = homeFolder();
  return WorkspaceCommand::environment(projectDir.string(), home ? home->string() : std::string());
}

platform::Sandbox& WorkspaceExec::defaultSandbox() {
  // Made on first use and shared by later calls; C++ makes this initialisation thread-safe.
  static const std::unique_ptr<platform::Sandbox> sandbox = platform::makeBubblewrapSandbox();
  return *sandbox;
}

QCoro::Task<WorkspaceExec::Result> WorkspaceExec::run(Request request, platform::Sandbox& sandbox) {
  if (std::optional<std::string> reason = sandbox.unavailableReason(request.network)) co_return notStarted(*reason);

  platform::SandboxRequest sandboxed;
  sandboxed.argv = request.argv;
  sandboxed.projectDir = request.projectDir.string();
  const std::optional<std::filesystem::path> home = homeFolder();
  sandboxed.homeDir = home ? home->string() : std::string();
  sandboxed.environment = environment(request.projectDir);
  for (const auto& [name, value] : request.extraEnv) sandboxed.environment[name] = value;
  sandboxed.network = request.network;
  sandboxed.readOnly = request.readOnly;
  platform::ChildProcess::Command command = sandbox.command(sandboxed);
  command.mergeStderr = true;

  // The output kept; what comes beyond the cap is read and dropped.
  auto collected = std::make_shared<std::string>();
  auto started = RunningProcess::start(command, [collected](std::string_view chunk) {
    // The text never grows past the cap, so this can't wrap below zero. With 10 bytes of room a
    // 64-byte chunk adds its first 10, and later chunks add nothing.
    const std::size_t room = WorkspaceCommand::outputCapBytes - collected->size();
    collected->append(chunk.substr(0, std::min(room, chunk.size())));
  });
  if (auto* error = std::get_if<std::string>(&started)) co_return notStarted(*error);
  std::unique_ptr<RunningProcess> process = std::move(std::get<std::unique_ptr<RunningProcess>>(started));

  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  limit.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limit, &QTimer::timeout, [&] {
    // The limit may fire just after the process has ended; that run must not count as timed out.
    if (process->hasExited()) return;
    timedOut = true;
    process->killTree();
  });
  // A negative limit becomes 0 and fires as soon as the event loop runs.
  limit.start(std::max(0, request.timeoutSeconds) * 1000);

  const int status = co_await process->exited();
  limit.stop();
  co_await process->drained(kDrainSeconds);
  // Nothing of the tree outlives the run, also after a normal end.
  process->killTree();
  co_return Outcome{status, WorkspaceCommand::outputText(*collected), timedOut};
}

}  // namespace kestro
