#include "app/base/scheduler.h"

#include <QObject>
#include <QTimer>

#include <cmath>

namespace kestro {

QtScheduler::QtScheduler(QObject* context) : context_(context) {}

namespace {
int toMs(double seconds) { return static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0)); }
}  // namespace

ScheduledWork QtScheduler::after(double seconds, std::function<void()> fn) {
  auto alive = std::make_shared<bool>(true);
  auto run = [alive, fn = std::move(fn)] {
    if (!*alive) return;
    *alive = false;
    fn();
  };
  if (context_) QTimer::singleShot(toMs(seconds), context_, run);
  else QTimer::singleShot(toMs(seconds), run);
  return ScheduledWork(alive);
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
  return ScheduledWork(alive);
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
