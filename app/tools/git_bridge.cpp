#include "app/tools/git_bridge.h"

#include "app/tools/file_operations.h"
#include "app/tools/process_tool.h"
#include "core/automation/input_keys.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "platform/process_runner.h"

#include <dirent.h>

namespace kestro {

GitBridge::GitBridge(ToolEnvironment environment, QString gitProgram)
    : env_(std::move(environment)), git_(std::move(gitProgram)) {
  known_ = {{"kestro", env_.home + "/src/kestro"}};
  for (const char* root : {"/Projects", "/src", "/Code", "/Developer"}) roots_.push_back(env_.home + root);
}

std::optional<std::string> GitBridge::resolveRepoPath(std::string_view name) const {
  const std::string key = text::lowercased(name);
  if (const auto it = known_.find(key); it != known_.end() && FileOperations::exists(it->second + "/.git")) return it->second;
  for (const auto& root : roots_) {
    DIR* dir = ::opendir(root.c_str());
    if (!dir) continue;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string entryName = entry->d_name;
      if (entryName == "." || entryName == "..") continue;
      if (text::lowercased(entryName) == key && FileOperations::exists(root + "/" + entryName + "/.git")) {
        found = root + "/" + entryName;
        break;
      }
    }
    ::closedir(dir);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<GitBridge::CommitInfo> GitBridge::parseLastCommitLine(std::string_view line) {
  const std::vector<std::string> pieces = text::split(line, '\x01', true);
  if (pieces.size() != 4) return std::nullopt;
  CommitInfo info{text::trimmed(pieces[0]), text::trimmed(pieces[1]), text::trimmed(pieces[2]), std::nullopt,
                  text::trimmed(pieces[3])};
  if (info.hash.empty()) return std::nullopt;
  // Strict internet date-time without a fraction of a second, as git's strict ISO form writes it.
  if (info.dateRaw.find('.') == std::string::npos) {
    if (const auto parsed = text::parseInternetDateTime(info.dateRaw, text::InternetDateTimeForm::strict))
      info.date = std::chrono::system_clock::time_point(*parsed);
  }
  return info;
}

QCoro::Task<GitBridgeResult> GitBridge::describeLastCommit(std::optional<std::string> repoName,
                                                           CancellationToken cancel) const {
  std::string name = repoName ? text::trimmed(*repoName) : std::string();
  if (name.empty()) name = "Kestro";
  const std::optional<std::string> folder = resolveRepoPath(name);
  if (!folder) {
    co_return GitBridgeResult{false, "I can't find a git repo named “" + name +
                                         "” on this computer. Add it to GitBridge.knownRepoPaths or move it under one of "
                                         "the search roots."};
  }
  platform::ProcessRequest request;
  request.program = git_;
  request.arguments = {"-C", QString::fromStdString(*folder), "--no-pager", "log", "-1", QString::fromUtf8(kPrettyFormat.data(), kPrettyFormat.size())};
  request.timeout = kTimeLimit;
  request.maxOutputBytes = 256 * 1024;
  stopWithToken(request, std::move(cancel));
  const platform::ProcessResult result = co_await platform::runProcess(std::move(request));

  const auto decoded = [](const QByteArray& bytes) {
    const std::string raw = bytes.toStdString();
    return text::isValidUtf8(raw) ? text::trimmed(raw) : std::string();
  };
  std::string failure;
  if (result.status == platform::ProcessResult::Status::FailedToStart) {
    failure = result.errorText.toStdString();
  } else if (result.status == platform::ProcessResult::Status::TimedOut) {
    failure = processTimeLimitMessage(git_, kTimeLimit);
  } else if (result.status == platform::ProcessResult::Status::Stopped) {
    co_return GitBridgeResult{false, std::string(InputKeys::cancelled)};
  } else {
    const std::string output = decoded(result.standardOutput);
    if (result.status == platform::ProcessResult::Status::Finished && result.exitCode == 0 && !output.empty()) {
      const std::optional<CommitInfo> info = parseLastCommitLine(output);
      if (!info) co_return GitBridgeResult{false, "git returned an unexpected format for " + name + ": " + output};
      const std::string when = info->date ? text::relativeDatePhrase(*info->date, env_.clock->now(), env_.zoneId, env_.localeId)
                                          : info->dateRaw;
      co_return GitBridgeResult{true, "Last commit on " + name + ": " + info->subject + " — by " + info->author + " (" +
                                          when + ", " + text::prefix(info->hash, 7) + ")."};
    }
    failure = decoded(result.standardError);
    if (failure.empty()) failure = "exit " + std::to_string(result.exitCode);
  }
  co_return GitBridgeResult{false, "git couldn't read " + name + ": " + failure};
}

}  // namespace kestro
