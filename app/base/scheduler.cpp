#include "app/base/scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace kestro {

QtScheduler::QtScheduler(QObject* context) : context_(context) {}

QtScheduler& QtScheduler::application() {
  static QtScheduler* scheduler = [] {
    auto* context = new QObject;  // never destroyed, like the delegate
    if (QCoreApplication* app = QCoreApplication::instance(); app && context->thread() != app->thread())
      context->moveToThread(app->thread());
    return new QtScheduler(context);
  }();
  return *scheduler;
}

namespace {
int toMs(double seconds) { return static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0)); }

// Stops and frees `timer` when called on the thread that made it; elsewhere the timer fires once
// more and finds its work cancelled.
std::function<void()> releaseOf(QTimer* timer) {
  return [timer = QPointer<QTimer>(timer), home = QThread::currentThread()] {
    if (QThread::currentThread() != home || !timer) return;
    timer->stop();
    timer->deleteLater();  // the cancel may come from the timer's own work
  };
}

}  // namespace

ScheduledWork QtScheduler::after(double seconds, std::function<void()> fn) {
  auto alive = std::make_shared<bool>(true);
  auto run = [alive, fn = std::move(fn)] {
    if (!*alive) return;
    *alive = false;
    fn();
  };
  const int ms = toMs(seconds);
  if (context_ && context_->thread() != QThread::currentThread()) {
    // Scheduled from another thread: a timer there could not be stopped from the context's.
    QTimer::singleShot(ms, context_, run);
    return ScheduledWork(alive);
  }
  // A timer of its own rather than QTimer::singleShot, which cannot be stopped: a cancelled wait
  // would still wake the thread when it ran out.
  auto* timer = new QTimer(context_);
  timer->setSingleShot(true);
  timer->setTimerType(ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);  // as singleShot chooses
  QObject::connect(timer, &QTimer::timeout, timer, [timer, run = std::move(run)] {
    timer->deleteLater();
    run();
  });
  timer->start(ms);
  return ScheduledWork(alive, releaseOf(timer));
}

ScheduledWork QtScheduler::every(double seconds, std::function<void()> fn) {
  auto alive = std::make_shared<bool>(true);
  auto* timer = new QTimer(context_);
  timer->setInterval(toMs(seconds));
  QObject::connect(timer, &QTimer::timeout, timer, [alive, timer, fn = std::move(fn)] {
    if (!*alive) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    fn();
  });
  timer->start();
  return ScheduledWork(alive, releaseOf(timer));
}

ManualScheduler::ManualScheduler() : ownClock_(std::make_unique<ManualClock>()), clock_(ownClock_.get()) {}
ManualScheduler::ManualScheduler(ManualClock& clock) : clock_(&clock) {}

namespace {
std::chrono::nanoseconds toNs(double seconds) {
  return std::chrono::nanoseconds(std::llround(std::max(0.0, seconds) * 1e9));
}
}  // namespace

ScheduledWork ManualScheduler::after(double seconds, std::function<void()> fn) {
  auto alive = std::make_shared<bool>(true);
  queue_.emplace(std::make_pair(now_ + toNs(seconds), sequence_++),
                 Entry{std::move(fn), alive, std::chrono::nanoseconds(0)});
  return ScheduledWork(alive);
}

ScheduledWork ManualScheduler::every(double seconds, std::function<void()> fn) {
  auto alive = std::make_shared<bool>(true);
  auto interval = std::max(toNs(seconds), std::chrono::nanoseconds(1000));
  queue_.emplace(std::make_pair(now_ + interval, sequence_++), Entry{std::move(fn), alive, interval});
  return ScheduledWork(alive);
}

void ManualScheduler::advance(double seconds) {
  const auto target = now_ + toNs(seconds);
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    auto node = queue_.extract(queue_.begin());
    const auto due = node.key().first;
    Entry entry = std::move(node.mapped());
    if (!*entry.alive) continue;
    clock_->advance(due - now_);
    now_ = due;
    if (entry.interval.count() > 0) {
      queue_.emplace(std::make_pair(due + entry.interval, sequence_++), entry);
    } else {
      *entry.alive = false;
    }
    entry.fn();
  }
  clock_->advance(target - now_);
  now_ = target;
}

std::size_t ManualScheduler::pendingCount() const {
  std::size_t n = 0;
  for (const auto& [key, entry] : queue_) n += *entry.alive ? 1 : 0;
  return n;
}

}  // namespace kestro
