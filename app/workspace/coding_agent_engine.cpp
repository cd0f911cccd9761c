/*
 * Finds the command-line coding agent, decides whether it can be offered, and runs it once in a
 * sandbox against a project folder. The path comes from a probe whose answer is kept under a lock
 * and shared by the availability check and the run. A run builds the sandbox request, starts the
 * process and feeds its output, line by line, to a parser that yields progress labels and at most
 * one kept result. The deadline and the cancellation token both end a run by killing the process
 * tree; the coroutine then wakes on the exit and works out the outcome from what was recorded.
 */
#include "app/workspace/coding_agent_engine.h"

#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include "app/base/user_defaults.h"
#include "app/workspace/running_process.h"
#include "app/workspace/workspace_exec.h"
#include "core/shell/support_folder.h"
#include "core/text/text.h"
#include "core/threads/draft_artifact.h"
#include "core/threads/sandbox_layout.h"
#include "platform/sandbox.h"

namespace kestro {

namespace {

using CodingAgent::RunOutcome;

// A folder can pass the X_OK test too, hence the regular-file check first. A path that can't be
// examined counts as not executable instead of throwing.
bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The slash is added so that /home/anna is not taken to lie inside /home/ann. The root already
// ends in one, and "//" would match nothing.
bool isInside(const std::string& path, const std::string& folder) {
  return path == folder || text::startsWith(path, folder == "/" ? folder : folder + "/");
}

struct ShownProgram {
  std::string path;   // what the sandbox runs
  std::string shown;  // what it is shown of the disk for it
};

// The sandbox shows nothing of the home folder, where installers put the agent: it is shown the
// agent's own folder, read-only, at the real path of the program (links followed), since the
// program loads what lies beside it (a package's modules, a local install's node_modules). Only
// the program itself when that folder is the home folder or holds it.
ShownProgram shownProgram(const std::string& cli, const std::optional<std::filesystem::path>& home) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(cli, error);
  // With no real path to be had, the path as given serves both as program and as the only thing
  // shown.
  if (error) return {cli, cli};
  const std::string folder = real.parent_path().string();
  if (home) {
    const std::filesystem::path realHome = std::filesystem::canonical(*home, error);
    // The question is whether home lies in the program's folder, not the reverse. With home
    // /home/ann, a program at /home/ann/agent has the folder /home/ann, so only the file is shown;
    // one at /home/ann/tools/agent gets all of /home/ann/tools.
    if (isInside((error ? *home : realHome).string(), folder)) return {real.string(), real.string()};
  }
  return {real.string(), folder};
}

}  // namespace

CodingAgentEngine::CodingAgentEngine(Config config) : config_(std::move(config)) {}

CodingAgentEngine& CodingAgentEngine::shared() {
  static CodingAgentEngine engine(
      Config{[] { return UserDefaults::standard().stringValue(CodingAgent::commandSetting); }, std::nullopt, nullptr,
             CodingAgent::deadlineSeconds});
  return engine;
}

std::optional<std::string> CodingAgentEngine::detectCLIPath() {
  std::lock_guard<std::mutex> guard(detectLock_);
  // The outer optional says whether the probe has run, the inner one whether it found anything, so
  // a miss is remembered too.
  if (!cached_) cached_ = probe();
  return *cached_;
}

std::optional<std::string> CodingAgentEngine::probe() const {
  std::string command = config_.command ? text::trimmed(config_.command().value_or("")) : std::string();
  if (command.empty()) command = CodingAgent::defaultCommand;
  // A command with a slash is a path and is never searched for: if it isn't executable, the probe
  // fails without trying the folders below.
  if (command.find('/') != std::string::npos) {
    if (isExecutableFile(command)) return command;
    return std::nullopt;
  }
  const std::optional<std::filesystem::path> home = config_.home ? config_.home : homeFolder();
  std::vector<std::filesystem::path> folders;
  // The home folders go first, so a copy there wins over one of the same name on the search path.
  if (home) {
    folders.push_back(*home / ".local/bin");
    folders.push_back(*home / ".claude/local");
  }
  for (const std::string& folder : text::split(WorkspaceCommand::searchPath, ':')) folders.emplace_back(folder);
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path candidate = folder / command;
    if (isExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

bool CodingAgentEngine::isAvailable(std::optional<LLMAccessMode> mode) {
  // An unset mode equals no value, so it gives false, and the disk is probed only in the own-key
  // mode.
  return mode == LLMAccessMode::bringYourOwnKey && detectCLIPath().has_value();
}

std::string CodingAgentEngine::unavailableReason(std::optional<LLMAccessMode> mode) {
  return mode == LLMAccessMode::bringYourOwnKey ? CodingAgent::installSentence : CodingAgent::ownKeySentence;
}

std::string CodingAgentEngine::artifact(const std::filesystem::path& projectDir) {
  for (const std::string& candidate : CodingAgent::artifactCandidates()) {
    std::error_code error;
    const std::filesystem::path page = projectDir / candidate;
    if (std::filesystem::exists(page, error)) return DraftArtifact::fileURL(page.string());
  }
  return DraftArtifact::fileURL(projectDir.string());
}

QCoro::Task<RunOutcome> CodingAgentEngine::run(std::string prompt, std::filesystem::path projectDir, std::string apiKey,
                                               double budgetUSD, std::function<void(std::string)> onProgress,
                                               CancellationToken cancel) {
  if (cancel.isCancelled()) co_return RunOutcome{RunOutcome::Status::stopped, CodingAgent::cancelledText, 0, 0};
  const std::optional<std::string> cli = detectCLIPath();
  if (!cli) co_return RunOutcome{RunOutcome::Status::failed, CodingAgent::notFoundText, 0, 0};
  platform::Sandbox& sandbox = config_.sandbox ? *config_.sandbox : WorkspaceExec::defaultSandbox();
  if (std::optional<std::string> reason = sandbox.unavailableReason(true))
    co_return RunOutcome{RunOutcome::Status::failed, CodingAgent::launchFailedText(*reason), 0, 0};

  platform::SandboxRequest request;
  const std::optional<std::filesystem::path> home = config_.home ? config_.home : homeFolder();
  const ShownProgram program = shownProgram(*cli, home);
  // The resolved path is run, not the link that was found: the link's own folder may not be shown
  // in the sandbox.
  request.argv = {program.path};
  for (std::string& argument : CodingAgent::buildArguments(prompt, budgetUSD)) request.argv.push_back(std::move(argument));
  request.projectDir = projectDir.string();
  request.homeDir = home ? home->string() : std::string();
  request.readOnly = {program.shown};
  request.environment = WorkspaceCommand::environment(request.projectDir, request.homeDir);
  // Set after the assignment above, which would otherwise replace the whole map and drop both
  // entries.
  request.environment["ANTHROPIC_API_KEY"] = apiKey;
  request.environment["CLAUDE_CONFIG_DIR"] = request.projectDir + "/.claude-config";

  // Lines are read as they come; reading stops at the first result (what follows is drained
  // unread, so a talkative agent never stalls on a full pipe).
  struct Reading {
    std::string buffer;
    std::optional<CodingAgent::StreamEvent> result;
    std::function<void(std::string)> onProgress;
  };
  // Shared between the coroutine and the output callback, so it stays valid whichever of them ends
  // last.
  auto reading = std::make_shared<Reading>();
  reading->onProgress = std::move(onProgress);
  auto started = RunningProcess::start(sandbox.command(request), [reading](std::string_view chunk) {
    if (reading->result) return;
    reading->buffer.append(chunk);
    std::size_t start = 0;
    for (std::size_t end = reading->buffer.find('\n'); end != std::string::npos && !reading->result;
         end = reading->buffer.find('\n', start)) {
      const std::string_view line = std::string_view(reading->buffer).substr(start, end - start);
      start = end + 1;
      // Checked on whole lines, because a chunk may end in the middle of a multi-byte character.
      if (!text::isValidUtf8(line)) continue;
      CodingAgent::StreamEvent event = CodingAgent::parseStreamLine(line);
      if (event.kind == CodingAgent::StreamEvent::Kind::progress) {
        if (reading->onProgress) reading->onProgress(event.label);
      } else if (event.kind == CodingAgent::StreamEvent::Kind::result) {
        reading->result = std::move(event);
      }
    }
    // Keeps the unfinished tail for the next chunk: after "ab\ncd", start is 3 and "cd" remains.
    reading->buffer.erase(0, start);
    if (reading->result) reading->buffer.clear();
  });
  if (auto* error = std::get_if<std::string>(&started))
    co_return RunOutcome{RunOutcome::Status::failed, CodingAgent::launchFailedText(*error), 0, 0};
  std::unique_ptr<RunningProcess> process = std::move(std::get<std::unique_ptr<RunningProcess>>(started));

  bool pastDeadline = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    pastDeadline = true;
    process->killTree();
  });
  deadline.start(static_cast<int>(config_.deadlineSeconds * 1000));
  // The token outlives the run: its callback reaches the process only while it exists.
  QPointer<RunningProcess> running(process.get());
  cancel.onCancel([running] {
    if (running) running->killTree();
  });

  const int status = co_await process->exited();
  // Stopped before the next wait, so a process that exited in time isn't marked as past its
  // deadline.
  deadline.stop();
  // The exit can be seen before the last output is read, and the result line may be in that
  // output. The wait is bounded because a surviving child can hold the pipe open; the kill after
  // it ends such children.
  co_await process->drained(0.2);
  process->killTree();

  // A result wins even if the run was then cancelled or timed out; cancellation comes before the
  // deadline, and the exit status is used only when none of these applies.
  if (reading->result) co_return CodingAgent::outcome(*reading->result);
  if (cancel.isCancelled()) co_return RunOutcome{RunOutcome::Status::stopped, CodingAgent::cancelledText, 0, 0};
  if (pastDeadline) co_return RunOutcome{RunOutcome::Status::stopped, CodingAgent::deadlineText, 0, 0};
  co_return RunOutcome{RunOutcome::Status::failed, CodingAgent::exitedWithoutResultText(status), 0, 0};
}

}  // namespace kestro
