#pragma once
// Owns the cloud's engine and its backdrop sensor and advances both once per displayed frame.
// The notch panel controller creates it once with the panel's geometry and keeps it across panel
// rebuilds (the engine then gets the new geometry). Main thread only.

#include <QObject>

#include <functional>
#include <optional>

#include "app/hud/dovori_backdrop_sensor.h"
#include "core/hud/dovori_engine.h"

namespace kestro {

class Scheduler;

class DovoriCloudModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool settledHidden READ settledHidden NOTIFY settledHiddenChanged)

 public:
  DovoriCloudModel(const DovoriGeometry& geometry, Scheduler& scheduler, QObject* parent = nullptr);

  DovoriEngine& engine() { return engine_; }
  const DovoriEngine& engine() const { return engine_; }
  DovoriBackdropSensor& backdrop() { return backdrop_; }

  // The screen band behind the cloud (global top-left points), asked at every sample.
  void configureBackdrop(DovoriBackdropSensor::RegionProvider region);

  // One frame at `now` (seconds on any steady clock).
  void tick(double now, DovoriActivity activity, double amp, bool presented);

  // 1 on a light backdrop, 0 on a dark one, eased over about a second.
  double contrastMix() const { return contrastMix_; }
  bool lightBackground() const { return lightBackground_; }
  // The cloud only breathes (DovoriEngine::isCalm) and its greys have settled on the backdrop.
  bool isCalm() const;
  // The engine has finished hiding; published after the frame that hid it, never during one.
  bool settledHidden() const { return settledHidden_; }

 signals:
  void settledHiddenChanged(bool settledHidden);

 private:
  DovoriEngine engine_;
  std::optional<double> lastTick_;
  bool settledHidden_ = false;
  bool publishPending_ = false;
  DovoriBackdropSensor backdrop_;
  double contrastMix_ = 1;
  bool lightBackground_ = true;
};

}  // namespace kestro
