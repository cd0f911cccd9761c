#pragma once
// Running an application script (AppleScript through osascript) as a child process. The script
// is fixed text; the values reach it only as the items of its run handler's argument list,
// after "--", so no value is ever quoted into a script and a value that begins with "-" is
// still a value. Standard input is closed at once, both pipes are drained, and a run that
// outlasts the limit is stopped with its whole process group.
//
// Linux has no osascript: where the program is missing, a run answers `unavailable` with the
// sentence "AppleScript isn't available on Linux, so I can't do that in <app>." and starts
// nothing.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform {

// How one scripted child process ended.
struct ScriptOutcome {
  enum class Status { finished, timedOut, failedToStart, unavailable };
  Status status = Status::failedToStart;
  // finished: the exit status. timedOut: the status of a child that ended on its own just as
  // the limit passed, else -1.
  int exitCode = -1;
  std::string output;  // standard output decoded as UTF-8 (not UTF-8: empty), trimmed
  // Standard error likewise; failedToStart: why it could not start; unavailable: the sentence.
  std::string error;

  bool exitedZero() const { return (status == Status::finished || status == Status::timedOut) && exitCode == 0; }
};

// "AppleScript isn't available on Linux, so I can't do that in Notes."
std::string appleScriptUnavailableMessage(std::string_view appDisplayName);

class ScriptRunner {
 public:
  static inline const QString kDefaultProgram = QStringLiteral("/usr/bin/osascript");
  static constexpr std::chrono::milliseconds kDefaultLimit{15'000};

  explicit ScriptRunner(QString program = kDefaultProgram, std::chrono::milliseconds limit = kDefaultLimit);

  // Whether the program exists and may be executed.
  bool isAvailable() const;
  std::chrono::milliseconds limit() const { return limit_; }

  // Runs program "-e" script "--" argv…; `appDisplayName` names the application in the
  // unavailable sentence.
  QCoro::Task<ScriptOutcome> run(std::string script, std::vector<std::string> argv, std::string appDisplayName);

 private:
  QString program_;
  std::chrono::milliseconds limit_;
};

// The shared child-process step of the script and Shortcut runners: runs `program` with
// `arguments`, standard input closed, within `limit`.
QCoro::Task<ScriptOutcome> runScriptProcess(QString program, QStringList arguments, std::chrono::milliseconds limit);

// Whether `program` is an executable file.
bool isExecutableProgram(const QString& program);

}  // namespace kestro::platform
