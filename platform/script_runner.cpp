/*
 * Runs a program as a child process and turns the way it ended into a ScriptOutcome.
 * ScriptRunner::run first checks that its program can be executed, then builds the argument list
 * and awaits runScriptProcess, which hands the request to runProcess and translates the result.
 * runScriptProcess makes no such check and never answers `unavailable`, so a caller that wants
 * that answer must test isExecutableProgram beforehand.
 */
#include "platform/script_runner.h"

#include "core/text/text.h"
#include "platform/process_runner.h"

#include <QFileInfo>

namespace kestro::platform {

namespace {

// The bytes are judged as a whole: one invalid sequence drops the entire text, not just the bad
// part.
std::string decodedTrimmed(const QByteArray& bytes) {
  const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return text::isValidUtf8(raw) ? text::trimmed(raw) : std::string();
}

}  // namespace

std::string appleScriptUnavailableMessage(std::string_view appDisplayName) {
  return "AppleScript isn't available on Linux, so I can't do that in " + std::string(appDisplayName) + ".";
}

// The isFile test matters because a directory can carry the execute permission too.
bool isExecutableProgram(const QString& program) {
  const QFileInfo info(program);
  return info.isFile() && info.isExecutable();
}

QCoro::Task<ScriptOutcome> runScriptProcess(QString program, QStringList arguments, std::chrono::milliseconds limit) {
  ProcessRequest request;
  request.program = std::move(program);
  request.arguments = std::move(arguments);
  request.timeout = limit;
  request.maxOutputBytes = 4 * 1024 * 1024;
  const ProcessResult result = co_await runProcess(std::move(request));
  ScriptOutcome outcome;
  // A failed start returns early, with exitCode still -1 and no output. The other cases go on to
  // the shared copying below, so a timed-out run also carries its exit code and text. A crash is
  // reported as finished; the status alone does not reveal it.
  switch (result.status) {
    case ProcessResult::Status::FailedToStart:
      outcome.status = ScriptOutcome::Status::failedToStart;
      outcome.error = result.errorText.toStdString();
      co_return outcome;
    case ProcessResult::Status::TimedOut:
      outcome.status = ScriptOutcome::Status::timedOut;
      break;
    case ProcessResult::Status::Crashed:
    case ProcessResult::Status::Finished:
    case ProcessResult::Status::Stopped:  // never asked for here
      outcome.status = ScriptOutcome::Status::finished;
      break;
  }
  outcome.exitCode = result.exitCode;
  outcome.output = decodedTrimmed(result.standardOutput);
  outcome.error = decodedTrimmed(result.standardError);
  co_return outcome;
}

ScriptRunner::ScriptRunner(QString program, std::chrono::milliseconds limit)
    : program_(std::move(program)), limit_(limit) {}

bool ScriptRunner::isAvailable() const { return isExecutableProgram(program_); }

QCoro::Task<ScriptOutcome> ScriptRunner::run(std::string script, std::vector<std::string> argv,
                                             std::string appDisplayName) {
  // Tested on each run, so a program installed or removed since construction is noticed.
  if (!isAvailable()) {
    ScriptOutcome outcome;
    outcome.status = ScriptOutcome::Status::unavailable;
    outcome.error = appleScriptUnavailableMessage(appDisplayName);
    co_return outcome;
  }
  QStringList arguments{QStringLiteral("-e"), QString::fromStdString(script), QStringLiteral("--")};
  for (const std::string& value : argv) arguments.push_back(QString::fromStdString(value));
  co_return co_await runScriptProcess(program_, std::move(arguments), limit_);
}

}  // namespace kestro::platform
