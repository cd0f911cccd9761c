#pragma once
// One command line (an argument vector, never a shell string) run in a project folder inside the
// sandbox, with the curated environment, a time limit and its output: standard output and error
// interleaved as written, at most 4 MiB kept (the rest is read and dropped, so the command never
// stalls), decoded as UTF-8 (or a notice) and clipped to 12,000 characters.
//
// At the time limit the whole tree the command started is killed; its output is then drained for
// at most 0.2 s. The workspace tool runs build commands through it; the documents' script runner
// runs Python the same way in a build folder of its own.
//
//   WorkspaceExec::Request request{.argv = {"npm", "install"}, .projectDir = folder, .timeoutSeconds = 120};
//   WorkspaceExec::Result result = co_await WorkspaceExec::run(request);

#include <QCoro/QCoroTask>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/result/value_or_error.h"
#include "core/threads/workspace_manager.h"

namespace kestro {

namespace platform {
class Sandbox;
}

class WorkspaceExec {
 public:
  struct Request {
    std::vector<std::string> argv;  // the program, found on the curated PATH, and its arguments
    std::filesystem::path projectDir;
    int timeoutSeconds = 60;                      // used as given; callers clamp it
    std::map<std::string, std::string> extraEnv;  // added to, or replacing, the curated variables
    bool network = true;
    // Files or folders outside the project that the command reads, shown read-only at their own
    // path (the sandbox shows nothing of the home folder otherwise).
    std::vector<std::string> readOnly;
  };
  struct Outcome {
    int exitStatus = 0;  // the exit code, or 128 + the signal that ended it
    std::string output;
    bool timedOut = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };
  // The only error is a command that could not be started ("Couldn't start the sandboxed command: …").
  using Result = ValueOrError<Outcome, WorkspaceManager::WorkspaceError>;

  WorkspaceExec() = delete;

  // The curated environment of a command in this project folder (this user's home folder).
  static std::map<std::string, std::string> environment(const std::filesystem::path& projectDir);

  static QCoro::Task<Result> run(Request request, platform::Sandbox& sandbox);
  static QCoro::Task<Result> run(Request request) { return run(std::move(request), defaultSandbox()); }

  // The process-wide bubblewrap sandbox.
  static platform::Sandbox& defaultSandbox();
};

}  // namespace kestro
