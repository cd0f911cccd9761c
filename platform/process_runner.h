#pragma once
// The one way Kestro runs a child process: a time limit, both pipes drained as output arrives (a
// chatty child never blocks on a full pipe), output capped, and on time-out the child's whole
// process group killed so that grandchildren do not outlive it. The caller may stop the run early
// (its work was cancelled): the whole group is killed the same way.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::platform {

struct ProcessRequest {
  QString program;
  QStringList arguments;
  QByteArray standardInput;                      // written, then the input is closed
  std::optional<QString> workingDirectory;
  std::optional<QProcessEnvironment> environment;  // default: the app's own environment
  std::chrono::milliseconds timeout{30'000};
  qint64 maxOutputBytes = 16 * 1024 * 1024;       // per stream; the rest is read and dropped
  // Handed, before anything starts, the function that stops the run early; the caller gives it to
  // whatever cancels its work. Stopping before the start starts nothing; after the end it does
  // nothing.
  std::function<void(std::function<void()> stop)> onStoppable;
};

struct ProcessResult {
  enum class Status { Finished, FailedToStart, TimedOut, Crashed, Stopped };
  Status status = Status::FailedToStart;
  // Finished: the child's exit code. TimedOut: the code of a child that ended on its own just
  // as the limit passed (the kill came too late), else -1.
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
  bool outputTruncated = false;
  QString errorText;  // why it did not finish normally

  bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

QCoro::Task<ProcessResult> runProcess(ProcessRequest request);

// Waits until `process` has finished or `limit` has passed, and answers whether it has finished
// (at once when it already has). An end that comes just as the limit passes wakes the waiter once;
// QCoro's own wait resumes it a second time then, through a queued call to a frame already gone.
QCoro::Task<bool> processFinished(QProcess& process, std::chrono::milliseconds limit);

}  // namespace kestro::platform
