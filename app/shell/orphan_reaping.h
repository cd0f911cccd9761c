#pragma once
// Reaps the processes Kestro adopted once they have ended (platform/process_tree.h), and runs
// only then: a pass follows each signal that a child of Kestro ended, and one more when the
// oldest ended child left for its owner falls due. While no child ends nothing runs at all, and a
// pass reads only Kestro's own children. Main thread.

#include <QObject>

#include "app/base/scheduler.h"
#include "platform/process_tree.h"

class QSocketNotifier;

namespace kestro {

class Clock;

class OrphanReaping final : public QObject {
  Q_OBJECT
 public:
  // `childSignal`: the descriptor that wakes when a child ends (platform::childSignalDescriptor;
  // -1: nothing ever wakes the reaper).
  OrphanReaping(Scheduler& scheduler, const Clock& clock, int childSignal, QObject* parent = nullptr);
  ~OrphanReaping() override;

  // How many passes have looked at the children, and how many processes they reaped.
  int passes() const { return passes_; }
  int reaped() const { return reaped_; }
  // Whether a later pass is waiting for an ended child.
  bool isRecheckPending() const { return recheck_.isActive(); }

 private:
  void pass();

  Scheduler& scheduler_;
  const Clock& clock_;
  int childSignal_;
  QSocketNotifier* notifier_ = nullptr;
  platform::OrphanReaper reaper_;
  ScheduledWork recheck_;
  int passes_ = 0;
  int reaped_ = 0;
};

}  // namespace kestro
