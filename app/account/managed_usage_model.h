#pragma once
// The settings window's holder of the managed usage meters: fetches at most one at a time, and
// through refreshIfStale at most once a minute (a failed fetch counts). A failed fetch keeps the
// last meters and sets lastFetchFailed. Main thread; the window keeps one for its life.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <optional>

#include "app/account/managed_usage_client.h"
#include "app/base/clock.h"
#include "core/account/managed_usage_meters.h"

namespace kestro {

class ManagedUsageModel final : public QObject {
  Q_OBJECT

 public:
  static constexpr double kMinRefreshInterval = 60;

  ManagedUsageModel(ManagedUsageClient client, const Clock& clock, QObject* parent = nullptr);

  const std::optional<ManagedUsageMeters>& meters() const { return meters_; }
  bool lastFetchFailed() const { return lastFetchFailed_; }
  // A fetch is under way (lastFetchFailedChanged comes when it ends).
  bool isFetching() const { return inFlight_; }

  // Fetches unless a fetch started less than 60 seconds ago (exactly 60 is stale).
  QCoro::Task<> refreshIfStale();
  // Fetches unless one is running (then returns at once, without waiting for it).
  QCoro::Task<> refresh();

 signals:
  // Emitted on every assignment, also of an equal value.
  void metersChanged();
  void lastFetchFailedChanged();

 private:
  ManagedUsageClient client_;
  const Clock& clock_;
  std::optional<ManagedUsageMeters> meters_;
  bool lastFetchFailed_ = false;
  bool inFlight_ = false;
  std::optional<MonoTime> lastFetchAt_;
};

}  // namespace kestro
