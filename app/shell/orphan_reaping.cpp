#include "app/shell/orphan_reaping.h"

#include <QSocketNotifier>

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "app/base/clock.h"

namespace kestro {

OrphanReaping::OrphanReaping(Scheduler& scheduler, const Clock& clock, int childSignal, QObject* parent)
    : QObject(parent), scheduler_(scheduler), clock_(clock), childSignal_(childSignal) {
  if (childSignal_ < 0) return;
  notifier_ = new QSocketNotifier(childSignal_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    while (::read(childSignal_, bytes, sizeof bytes) > 0) {
    }
    pass();
  });
}

OrphanReaping::~OrphanReaping() { recheck_.cancel(); }

void OrphanReaping::pass() {
  ++passes_;
  const MonoTime now = clock_.monotonicNow();
  reaped_ += reaper_.reap(now);
  recheck_.cancel();
  const std::optional<MonoTime> due = reaper_.nextDue();
  if (!due) return;
  const double seconds = std::max(std::chrono::duration<double>(*due - now).count(), 0.0);
  recheck_ = scheduler_.after(seconds, [this] { pass(); });
}

}  // namespace kestro
