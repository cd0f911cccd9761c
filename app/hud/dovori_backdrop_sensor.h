#pragma once
// Tells whether the screen behind the cloud is light (draw dark grains) or dark (draw light
// grains). While active it samples the region every 0.9 s after each capture finishes, with
// hysteresis so that a backdrop near the threshold does not make the cloud flicker. Without a
// capture (no provider, or no permission to read the screen) the verdict follows the
// application's palette. Main thread only.

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "app/base/scheduler.h"
#include "core/hud/dovori_types.h"

class QImage;

namespace kestro {

class DovoriBackdropSensor : public QObject {
  Q_OBJECT

 public:
  static constexpr double kPeriod = 0.9;

  // The area to sample in global top-left points, or none (the panel is gone).
  using RegionProvider = std::function<std::optional<Rect>()>;
  // Captures a screen region without the assistant's own windows and without the cursor; none
  // when nothing can be captured.
  using Capture = std::function<QCoro::Task<std::optional<QImage>>(Rect region)>;
  // Whether the application's appearance is dark.
  using DarkAppearance = std::function<bool()>;

  explicit DovoriBackdropSensor(Scheduler& scheduler, QObject* parent = nullptr);
  ~DovoriBackdropSensor() override;

  void setRegionProvider(RegionProvider provider) { regionProvider_ = std::move(provider); }
  void setOnUpdate(std::function<void(bool light)> handler) { onUpdate_ = std::move(handler); }
  void setCapture(Capture capture) { capture_ = std::move(capture); }
  void setDarkAppearance(DarkAppearance dark) { darkAppearance_ = std::move(dark); }

  // Idempotent: switching on while on keeps the one running loop.
  void setActive(bool on);
  bool isActive() const { return active_; }
  bool lastLight() const { return lastLight_; }

  // One measurement.
  QCoro::Task<> sampleOnce();

  // Mean BT.601 luma of an image, 0 to 1; none for an empty image.
  static std::optional<double> luminance(const QImage& image);
  // The application palette's window colour is dark.
  static bool paletteIsDark();

 private:
  void runLoop(quint64 generation);
  void report(bool light);

  Scheduler& scheduler_;
  RegionProvider regionProvider_;
  std::function<void(bool)> onUpdate_;
  Capture capture_;
  DarkAppearance darkAppearance_;
  bool active_ = false;
  bool lastLight_ = true;
  quint64 generation_ = 0;
  ScheduledWork next_;
};

}  // namespace kestro
