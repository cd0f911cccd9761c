#pragma once
// Points at and draws on the user's screen with grains of the notch cloud: they fly out from under
// the notch, settle along the ink (a ring, an underline, an arrow, a sketch), hold, and fly back
// into the cloud, which takes them back and ripples. One click-through overlay, never focused,
// covers the screen that holds the drawing; without a compositor it is shaped to its ink. Every
// rectangle and point is a global top-left point (the screens' own space: nothing is converted).
// Retirement, the cursor trace and the overlay's fade run on the Scheduler. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "app/base/scheduler.h"
#include "app/guides/overlay_window.h"
#include "app/hud/disc_raster.h"
#include "core/hud/dovori_engine.h"
#include "core/hud/swarm_layout.h"

class QVariantAnimation;

namespace kestro {

class Clock;
class DovoriSwarmCanvas;

namespace platform {
class Screens;
class WindowSystem;
}  // namespace platform
namespace guides {
class OverlayWindow;
}

// The cloud grains are borrowed from and handed back to (the notch display's engine).
class SwarmGrainCloud {
 public:
  virtual ~SwarmGrainCloud() = default;
  virtual std::vector<DovoriEngine::LentGrain> lendGrains(int count) = 0;
  virtual void returnGrains(const std::vector<int>& indices) = 0;
  virtual void absorbPulse() = 0;
};

// The notch display's own engine as a grain cloud.
class EngineGrainCloud final : public SwarmGrainCloud {
 public:
  explicit EngineGrainCloud(DovoriEngine& engine) : engine_(engine) {}
  std::vector<DovoriEngine::LentGrain> lendGrains(int count) override { return engine_.lendGrains(count); }
  void returnGrains(const std::vector<int>& indices) override { engine_.returnGrains(indices); }
  void absorbPulse() override { engine_.absorbPulse(); }

 private:
  DovoriEngine& engine_;
};

class DovoriSwarmController final : public QObject, public SwarmLayout::PointingSwarm {
  Q_OBJECT

 public:
  static constexpr double kFadeSeconds = 0.3;

  struct GrainSourceAnswer {
    SwarmGrainCloud* cloud = nullptr;
    Rect hudFrame;  // the notch panel's frame, global top-left points
    double notchH = 0;
  };
  // Answers nothing while the notch display is not built.
  using GrainSource = std::function<std::optional<GrainSourceAnswer>()>;
  // Moves the real cursor along a polyline (the guided cursor's trace).
  using CursorTrace = std::function<void(std::vector<Point>)>;

  struct Services {
    const platform::Screens& screens;
    Scheduler& scheduler;
    const Clock& clock;
    platform::WindowSystem* windowSystem = nullptr;  // none: never shaped to the ink
    CursorTrace trace;
    DovoriSwarmModel::Random01 random;  // none: seeded from the system
  };

  explicit DovoriSwarmController(Services services, QObject* parent = nullptr);
  ~DovoriSwarmController() override;

  GrainSource grainSource;

  void point(const Rect& rect, const std::optional<std::string>& note, double seconds,
             const std::string& style) override;
  SwarmLayout::RenderResult draw(const std::vector<SketchPlan::Shape>& shapes, double stepSeconds,
                                 bool clearSceneFirst) override;
  void scheduleTrace(std::vector<Point> polyline, double after) override;
  void clearAll() override;

  DovoriSwarmModel& model() { return model_; }
  const DovoriSwarmModel& model() const { return model_; }
  guides::OverlayWindow* overlay() const { return overlay_; }
  DovoriSwarmCanvas* canvas() const { return canvas_; }
  Rect screenTopLeftFrame() const { return screenTopLeftFrame_; }
  int sceneGeneration() const { return sceneGeneration_; }
  bool isRetirementPending() const { return retireTask_.isActive(); }
  bool isFading() const { return fadeTask_.isActive(); }
  // The overlay's opacity (1 when there is none).
  double opacity() const;

 private:
  bool ensurePanel(Point topLeft);
  void populate(const std::vector<SwarmSlot>& targets, std::vector<SwarmLabel> labels, Point spawn);
  void grainsReturned(const std::vector<int>& indices);
  void emptied();
  double random01();

  Services s_;
  DovoriSwarmModel model_;
  QPointer<guides::OverlayWindow> overlay_;
  DovoriSwarmCanvas* canvas_ = nullptr;
  DiscRaster raster_;
  QImage layer_;
  Rect screenTopLeftFrame_;
  ScheduledWork retireTask_;
  ScheduledWork traceTask_;
  ScheduledWork fadeTask_;
  QVariantAnimation* fade_ = nullptr;
  int sceneGeneration_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
