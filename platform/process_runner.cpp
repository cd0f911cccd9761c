#include "platform/process_runner.h"

#include <QProcess>
#include <QTimer>

#include <coroutine>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace kestro::platform {

namespace {

void drain(QProcess& process, QProcess::ProcessChannel channel, QByteArray& into, qint64 cap, bool& truncated) {
  process.setReadChannel(channel);
  QByteArray chunk = process.readAll();
  qint64 room = cap - into.size();
  if (chunk.size() > room) {
    truncated = true;
    chunk.truncate(std::max<qint64>(0, room));
  }
  into.append(chunk);
}

// Wakes the awaiting coroutine once, on the process's end or the limit, whichever comes first. The
// wake is posted, never run inside the finished signal (the coroutine may delete the process), and
// both sources answer to a guard that goes with the awaiter: nothing of this wait outlives it.
class FinishedOrLimit {
 public:
  FinishedOrLimit(QProcess& process, std::chrono::milliseconds limit) : process_(&process), limit_(limit) {}

  bool await_ready() const { return process_->state() == QProcess::NotRunning; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    guard_ = std::make_unique<QObject>();
    const auto wake = [this, awaiting] {
      if (woken_) return;
      woken_ = true;
      QObject::disconnect(process_, nullptr, guard_.get(), nullptr);
      QTimer::singleShot(0, guard_.get(), [awaiting] { awaiting.resume(); });
    };
    QObject::connect(process_, &QProcess::finished, guard_.get(), wake, Qt::DirectConnection);
    QTimer::singleShot(limit_, guard_.get(), wake);
  }
  void await_resume() const {}

 private:
  QProcess* process_;
  std::chrono::milliseconds limit_;
  std::unique_ptr<QObject> guard_;
  bool woken_ = false;
};

}  // namespace

QCoro::Task<bool> processFinished(QProcess& process, std::chrono::milliseconds limit) {
  co_await FinishedOrLimit(process, limit);
  co_return process.state() == QProcess::NotRunning;
}

QCoro::Task<ProcessResult> runProcess(ProcessRequest request) {
  ProcessResult result;
  // What the early stop needs: shared, because the caller may keep the stop function longer.
  struct Run {
    qint64 pid = 0;
    bool ended = false;
    bool stopped = false;
  };
  auto run = std::make_shared<Run>();
  if (request.onStoppable) {
    request.onStoppable([run] {
      if (run->ended || run->stopped) return;
      run->stopped = true;
      if (run->pid > 0) ::kill(-static_cast<pid_t>(run->pid), SIGKILL);
    });
  }
  const auto stoppedResult = [&] {
    result.status = ProcessResult::Status::Stopped;
    result.errorText = QStringLiteral("%1 was stopped.").arg(request.program);
  };
  if (run->stopped) {
    run->ended = true;
    stoppedResult();
    co_return result;
  }
  QProcess process;
  process.setProgram(request.program);
  process.setArguments(request.arguments);
  if (request.workingDirectory) process.setWorkingDirectory(*request.workingDirectory);
  if (request.environment) process.setProcessEnvironment(*request.environment);
  // Its own process group, so a time-out can take every descendant down with it.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });

  QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
    drain(process, QProcess::StandardOutput, result.standardOutput, request.maxOutputBytes, result.outputTruncated);
  });
  QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
    drain(process, QProcess::StandardError, result.standardError, request.maxOutputBytes, result.outputTruncated);
  });

  // Starting is fork and exec, which QProcess reports at once (a missing program included);
  // waiting on the started signal instead would sit out the whole time limit on a failure.
  process.start();
  if (!process.waitForStarted(5000)) {
    run->ended = true;
    result.status = ProcessResult::Status::FailedToStart;
    result.errorText = process.errorString();
    co_return result;
  }
  run->pid = process.processId();
  if (!request.standardInput.isEmpty()) process.write(request.standardInput);
  process.closeWriteChannel();

  const bool finished = co_await processFinished(process, request.timeout);
  if (run->stopped) {
    // The group was killed; what is left of it is reaped here.
    if (!finished) co_await processFinished(process, std::chrono::milliseconds(5000));
    stoppedResult();
  } else if (!finished) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    co_await processFinished(process, std::chrono::milliseconds(5000));
    result.status = ProcessResult::Status::TimedOut;
    // A child that ended on its own just as the limit passed keeps its exit code.
    if (process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit)
      result.exitCode = process.exitCode();
    result.errorText = QStringLiteral("%1 did not finish within %2 seconds.")
                           .arg(request.program)
                           .arg(request.timeout.count() / 1000.0);
  } else if (process.exitStatus() == QProcess::CrashExit) {
    result.status = ProcessResult::Status::Crashed;
    result.errorText = process.errorString();
  } else {
    result.status = ProcessResult::Status::Finished;
    result.exitCode = process.exitCode();
  }
  drain(process, QProcess::StandardOutput, result.standardOutput, request.maxOutputBytes, result.outputTruncated);
  drain(process, QProcess::StandardError, result.standardError, request.maxOutputBytes, result.outputTruncated);
  QObject::disconnect(&process, nullptr, nullptr, nullptr);
  run->ended = true;
  co_return result;
}

}  // namespace kestro::platform
