#pragma once
// One child process watched from the main thread's event loop: its output handed over as it
// arrives (never blocking the thread, at most 1 MiB per wake-up), its end noticed through a
// process file descriptor, and the whole tree it started killed on request. The process is
// killed and reaped when the object goes, and by endAll() at an orderly quit (a workspace
// command's, a document script's or a coding run's, whose awaiting coroutine the quit never
// resumes).

#include <QObject>
#include <QSocketNotifier>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/voice/completion.h"
#include "platform/child_process.h"

class QTimer;

namespace kestro {

class RunningProcess final : public QObject {
 public:
  using OutputHandler = std::function<void(std::string_view)>;

  // The started process, or the system's sentence of why it could not start. Its input is
  // closed at once.
  static std::variant<std::unique_ptr<RunningProcess>, std::string> start(const platform::ChildProcess::Command& command,
                                                                          OutputHandler onOutput);
  ~RunningProcess() override;

  // The exit status (the code, or 128 + the signal) once the process has ended.
  QCoro::Task<int> exited();
  // Once the output has ended, or `seconds` have passed (a grandchild may hold it open).
  QCoro::Task<> drained(double seconds);
  bool hasExited() const { return exit_.isDone(); }
  // SIGKILL to the process and everything descending from it.
  void killTree();
  pid_t pid() const { return child_->pid(); }

  // The application is quitting: killTree() of every process still running.
  static void endAll();

 private:
  RunningProcess(std::unique_ptr<platform::ChildProcess> child, OutputHandler onOutput);
  void onReadable();
  void checkExit();

  std::unique_ptr<platform::ChildProcess> child_;
  OutputHandler onOutput_;
  std::unique_ptr<QSocketNotifier> reader_;
  int exitFd_ = -1;
  std::unique_ptr<QSocketNotifier> exitWatch_;
  QTimer* exitPoll_ = nullptr;  // where no process descriptor can be had
  Completion<int> exit_;
  Completion<bool> endOfOutput_;
};

}  // namespace kestro
