#include "app/tools/git_bridge.h"

#include "app/tools/file_operations.h"
#include "app/tools/process_tool.h"
#include "core/automation/input_keys.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "platform/process_runner.h"

#include <QProcessEnvironment>

#include <dirent.h>

#include <utility>

namespace kestro {

namespace {

// Kestro's git runs no program that a repository names. The folders searched may hold a project
// that a sandboxed command has written into, its .git/config with it, and git runs the programs
// a configuration names as Kestro's user, outside any sandbox. Every way a configuration can make
// this one call start a program is closed for the call: by an option of git's own, which beats
// every configuration file, or by git's environment, which no configuration file can change.
//
// What the call turns off, and why:
//
// Read before any command (`git -c key=value`):
constexpr const char* kConfigGuards[] = {
    "core.fsmonitor=false",      // the index's change monitor, a program git runs whenever it reads the index
    "core.hooksPath=/dev/null",  // log runs no hook; a git that the call starts finds none either
    // The programs that verify a signature (which log's options below leave unverified): should
    // one be verified after all, its program is none of the repository's.
    "gpg.program=/bin/false",
    "gpg.openpgp.program=/bin/false",
    "gpg.x509.program=/bin/false",
    "gpg.ssh.program=/bin/false",
};
// Options of log's own:
constexpr const char* kLogGuards[] = {
    "--no-show-signature",  // log.showSignature verifies each commit's signature with a gpg.* program
    "--no-ext-diff",        // diff.external, diff.<driver>.command: this format prints no diff, and none runs
    "--no-textconv",        // diff.<driver>.textconv: the same
};
// The environment. A commit missing from a partial clone (remote.<name>.promisor,
// extensions.partialClone) is fetched by a `git fetch`, which runs core.sshCommand,
// remote.<name>.uploadpack, a remote helper (remote.<name>.vcs, an "ext::" address),
// core.gitProxy, credential.helper or core.askPass as the repository names them:
constexpr std::pair<const char*, const char*> kEnvironmentGuards[] = {
    {"GIT_NO_LAZY_FETCH", "1"},  // no fetch starts (git 2.45, and the releases before it patched in 2024)
    {"GIT_ALLOW_PROTOCOL", ""},  // an empty allow-list: every transport is refused before it starts a
                                 // program, whatever protocol.*.allow says
};
// --no-pager (the pager, core.pager and pager.log) stands among git's options below. Nothing else
// this call does reaches a program: core.editor and sequence.editor, filter.<driver>.* (content
// going into or out of the work tree), merge drivers, merge and diff tools, alias.* (log is built
// in and cannot be aliased), help.autocorrect (a known command), automatic gc and maintenance,
// submodule.<name>.update, imap.tunnel, web.browser, uploadpack.packObjectsHook,
// core.alternateRefsCommand and the signing keys' commands belong to other commands; trace2.* is
// read from the system's and the user's configuration only.

}  // namespace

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
  for (const char* guard : kConfigGuards) request.arguments << "-c" << guard;
  request.arguments << "-C" << QString::fromStdString(*folder) << "--no-pager" << "log" << "-1";
  for (const char* guard : kLogGuards) request.arguments << guard;
  request.arguments << QString::fromUtf8(kPrettyFormat.data(), kPrettyFormat.size());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : kEnvironmentGuards) environment.insert(name, value);
  request.environment = std::move(environment);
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
