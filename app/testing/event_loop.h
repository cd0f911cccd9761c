#pragma once
// Running Qt's event loop from a GoogleTest test.
//
// Test executables link GTest's own main, so no test starts a QCoreApplication itself. Every
// helper here (and FakeHttpServer) first calls `ensureCoreApplication()`, which creates one
// QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) for the whole process on first
// use and keeps it until the process exits; widget tests call it too. A
// test that builds Qt objects needing an event dispatcher before it calls any of these helpers
// (an HttpClient member of a fixture, say) calls `ensureCoreApplication()` first; for a fixture
// member that means in the fixture's static SetUpTestSuite(). An existing application instance is
// always reused.
//
//   auto response = kestro::testing::runTask(client.send(request));
//
// Every wait has a limit. When it passes, the helper prints what it was waiting for and aborts
// the test program: a coroutine still suspended on the test's stack must never be resumed
// after the test returned.

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestro::testing {

inline constexpr std::chrono::milliseconds kDefaultWaitLimit{20000};

// The process's QApplication (or the application that already exists).
void ensureCoreApplication();

// Processes events until `condition` holds (answers true) or `limit` passes (answers false).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kDefaultWaitLimit);

// Asks for something on the desktop until it has happened: `ask` again every `every` while
// `happened` does not hold, up to `limit`. A window manager may drop a focus request (one made
// while it was still busy with the window, or with an older timestamp than the last one), and a
// click may come before a window has mapped; on a busy machine neither is rare. True once it
// happened.
inline bool askUntil(const std::function<void()>& ask, const std::function<bool()>& happened,
                     std::chrono::milliseconds limit = std::chrono::seconds(40),
                     std::chrono::milliseconds every = std::chrono::seconds(4)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    ask();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (waitUntil(happened, std::min(every, left))) return true;
  }
  return happened();
}

// Processes events for `duration` (for checks that something does NOT happen), then whatever
// is ready to run at its end but timers, however little of the span the thread was given.
void processEventsFor(std::chrono::milliseconds duration);
// The most event-loop turns processEventsFor runs after its span: a bound against work that
// queues itself again for ever.
inline constexpr int kMostReadyTurns = 1000;

namespace detail {

// Runs `loop` until *done or the limit passes; aborts the program on the limit.
void runLoopUntilDone(QEventLoop& loop, const bool& done, std::chrono::milliseconds limit);

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* out, bool* done, QEventLoop* loop) {
  out->emplace(co_await std::move(task));
  *done = true;
  loop->quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, bool* done, QEventLoop* loop) {
  co_await std::move(task);
  *done = true;
  loop->quit();
}

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(task));
}

}  // namespace detail

// Starts the task (it runs until its first suspension) and answers where its result will land,
// for tests that drive time by hand (ManualScheduler) and look at the result between steps.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task) {
  ensureCoreApplication();
  auto out = std::make_shared<std::optional<T>>();
  detail::collect(std::move(task), out);
  return out;
}

// Runs `task` to completion on a nested event loop and answers its result.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kDefaultWaitLimit) {
  ensureCoreApplication();
  QEventLoop loop;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    detail::driveVoid(std::move(task), &done, &loop);
    detail::runLoopUntilDone(loop, done, limit);
  } else {
    std::optional<T> result;
    detail::drive<T>(std::move(task), &result, &done, &loop);
    detail::runLoopUntilDone(loop, done, limit);
    return std::move(*result);
  }
}

}  // namespace kestro::testing
