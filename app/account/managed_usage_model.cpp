/*
 * Keeps the last good usage meters and replaces them only when a fetch succeeds and meters can be
 * made from its answer. refreshIfStale checks the time since the last start, then leaves the work
 * to refresh, whose in-flight flag spans the network wait.
 */
#include "app/account/managed_usage_model.h"

#include <QPointer>

namespace kestro {

ManagedUsageModel::ManagedUsageModel(ManagedUsageClient client, const Clock& clock, QObject* parent)
    : QObject(parent), client_(std::move(client)), clock_(clock) {}

QCoro::Task<> ManagedUsageModel::refreshIfStale() {
  if (lastFetchAt_ &&
      std::chrono::duration<double>(clock_.monotonicNow() - *lastFetchAt_).count() < kMinRefreshInterval)
    return []() -> QCoro::Task<> { co_return; }();
  return refresh();
}

QCoro::Task<> ManagedUsageModel::refresh() {
  if (inFlight_) co_return;
  inFlight_ = true;
  // Stamped before the wait, so a failed fetch also holds refreshIfStale back for 60 seconds.
  lastFetchAt_ = clock_.monotonicNow();
  QPointer<ManagedUsageModel> self(this);
  const auto fetched = co_await client_.fetchDecoded();
  // The model may be destroyed during the wait; the task then ends without touching a member.
  if (!self) co_return;
  std::optional<ManagedUsageMeters> meters;
  if (fetched.ok()) meters = ManagedUsageMeters::from(fetched.value());
  if (meters) {
    meters_ = std::move(meters);
    emit metersChanged();
    lastFetchFailed_ = false;
  } else {
    lastFetchFailed_ = true;
  }
  emit lastFetchFailedChanged();
  inFlight_ = false;
}

}  // namespace kestro
