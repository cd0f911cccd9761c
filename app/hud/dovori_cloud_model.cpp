/*
 * Advances the cloud by one frame per tick, passing time, activity and amplitude to the engine and
 * easing contrastMix_ towards the backdrop's latest verdict. The sensor runs only while the cloud
 * is presented.
 */
#include "app/hud/dovori_cloud_model.h"

#include <QMetaObject>

#include <cmath>

namespace kestro {

DovoriCloudModel::DovoriCloudModel(const DovoriGeometry& geometry, Scheduler& scheduler,
                                   QObject* parent)
    : QObject(parent), engine_(geometry), backdrop_(scheduler) {}

void DovoriCloudModel::configureBackdrop(DovoriBackdropSensor::RegionProvider region) {
  backdrop_.setRegionProvider(std::move(region));
  QPointer<DovoriCloudModel> self(this);
  backdrop_.setOnUpdate([self](bool light) {
    if (self) self->lightBackground_ = light;
  });
}

bool DovoriCloudModel::isCalm() const {
  return engine_.isCalm() && std::abs(contrastMix_ - (lightBackground_ ? 1.0 : 0.0)) < 0.02;
}

void DovoriCloudModel::tick(double now, DovoriActivity activity, double amp, bool presented) {
  backdrop_.setActive(presented);
  engine_.setPresented(presented);
  // The first tick has no predecessor and counts as zero time, so nothing jumps.
  double dt = lastTick_ ? now - *lastTick_ : 0;
  lastTick_ = now;
  if (dt > 0) {
    double target = lightBackground_ ? 1 : 0;
    // Independent of the frame rate: 0.45 s closes about 63 % of the gap, in one step or many.
    contrastMix_ += (target - contrastMix_) * (1 - std::exp(-dt / 0.45));
  }
  engine_.step(dt, activity, amp);

  // Published on a later turn of the event loop, so no observer runs inside a frame.
  if (!publishPending_ && (engine_.mode == DovoriEngine::Mode::hidden) != settledHidden_) {
    publishPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          publishPending_ = false;
          bool hidden = engine_.mode == DovoriEngine::Mode::hidden;
          // The mode may have changed back before this queued call ran; then there is nothing to
          // announce.
          if (hidden == settledHidden_) return;
          settledHidden_ = hidden;
          emit settledHiddenChanged(hidden);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace kestro
