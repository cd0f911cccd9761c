/*
 * Watches a child process from the event loop: one notifier reads its output as it comes, another
 * notices its end, and each completes something a coroutine can await. The two ends are separate,
 * since a grandchild may hold the pipe open after the child is gone, so callers await exited()
 * first and then drained(). Each object enters itself in a locked set while it lives, which is how
 * endAll() reaches them.
 */
#include "app/workspace/running_process.h"

#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace kestro {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadBudget = 1024 * 1024;

// Every RunningProcess that exists, for endAll().
std::mutex everyOneMutex;
std::set<RunningProcess*> everyOne;

}  // namespace

void RunningProcess::endAll() {
  // The lock is held throughout, so no process can be destroyed while it is being killed;
  // killTree() doesn't take it.
  const std::lock_guard lock(everyOneMutex);
  for (RunningProcess* process : everyOne) process->killTree();
}

std::variant<std::unique_ptr<RunningProcess>, std::string> RunningProcess::start(
    const platform::ChildProcess::Command& command, OutputHandler onOutput) {
  auto started = platform::ChildProcess::start(command);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  auto child = std::move(std::get<std::unique_ptr<platform::ChildProcess>>(started));
  child->closeStdin();
  return std::unique_ptr<RunningProcess>(new RunningProcess(std::move(child), std::move(onOutput)));
}

RunningProcess::RunningProcess(std::unique_ptr<platform::ChildProcess> child, OutputHandler onOutput)
    : child_(std::move(child)), onOutput_(std::move(onOutput)) {
  {
    const std::lock_guard lock(everyOneMutex);
    everyOne.insert(this);
  }
  reader_ = std::make_unique<QSocketNotifier>(child_->stdoutFd(), QSocketNotifier::Read);
  QObject::connect(reader_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
  // A process descriptor becomes readable when the process ends; without one, a timer asks every
  // 20 ms.
  exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_->pid(), 0));
  if (exitFd_ >= 0) {
    exitWatch_ = std::make_unique<QSocketNotifier>(exitFd_, QSocketNotifier::Read);
    QObject::connect(exitWatch_.get(), &QSocketNotifier::activated, this, [this] { checkExit(); });
  } else {
    exitPoll_ = new QTimer(this);
    QObject::connect(exitPoll_, &QTimer::timeout, this, [this] { checkExit(); });
    exitPoll_->start(20);
  }
  // It may have ended before the watch was set up.
  QTimer::singleShot(0, this, [this] { checkExit(); });
}

RunningProcess::~RunningProcess() {
  {
    const std::lock_guard lock(everyOneMutex);
    everyOne.erase(this);
  }
  // The notifiers go before the descriptors they watch are closed.
  reader_.reset();
  exitWatch_.reset();
  if (exitFd_ >= 0) ::close(exitFd_);
  if (!child_->hasExited()) child_->killTree();
  child_.reset();  // reaps
}

void RunningProcess::onReadable() {
  char buffer[kReadChunk];
  std::size_t taken = 0;
  // Sixteen full reads of 64 KiB use up the budget; the notifier then fires again for the rest,
  // and other events get their turn in between.
  while (taken < kReadBudget) {
    const auto result = child_->read(buffer, sizeof buffer);
    if (result.kind == platform::ChildProcess::ReadResult::Kind::data) {
      taken += result.size;
      if (onOutput_) onOutput_(std::string_view(buffer, result.size));
      continue;
    }
    if (result.kind == platform::ChildProcess::ReadResult::Kind::wouldBlock) return;
    // End of output, or a broken pipe: nothing more will come.
    reader_->setEnabled(false);
    child_->closeStdout();
    endOfOutput_.complete(true);
    return;
  }
}

void RunningProcess::checkExit() {
  // The watch, the poll and the first check all lead here, and the end is reported once.
  if (exit_.isDone() || !child_->hasExited()) return;
  if (exitWatch_) exitWatch_->setEnabled(false);
  if (exitPoll_) exitPoll_->stop();
  exit_.complete(child_->exitStatus().value_or(-1));
}

QCoro::Task<int> RunningProcess::exited() {
  Completion<int> exit = exit_;
  const int status = co_await exit;
  co_return status;
}

QCoro::Task<> RunningProcess::drained(double seconds) {
  Completion<bool> done = endOfOutput_;
  if (!done.isDone()) {
    // Output still in the pipe is read as it is awaited; past the bound it is left.
    QTimer::singleShot(static_cast<int>(seconds * 1000), this, [done]() mutable { done.complete(false); });
    co_await done;
  }
  // Whatever is in the pipe now is taken even after the bound.
  if (reader_->isEnabled()) onReadable();
}

void RunningProcess::killTree() {
  // A shell may have ended while a background job in its group lives on, so an ended process alone
  // is no reason to skip the kill.
  if (!child_->hasExited() || child_->groupAlive()) child_->killTree();
}

}  // namespace kestro
