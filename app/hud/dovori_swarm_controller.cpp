/*
 * Lays shapes out as grains and carries each drawing through its life on the overlay. A draw picks
 * the screen, brings the overlay up, turns the shapes into slots in that screen's own coordinates
 * and fills them, first with grains the model can reuse, then with grains lent by the cloud, then
 * with new ones. The model flies them and reports back through two callbacks: returned grains go
 * to the cloud, and an empty model starts the fade that ends in dismissal. The retire, trace and
 * fade tasks outlast the call that set them, so later calls cancel or recheck them.
 */
#include "app/hud/dovori_swarm_controller.h"

#include <QGuiApplication>
#include <QPainter>
#include <QUuid>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/base/clock.h"
#include "app/guides/guide_look.h"
#include "app/guides/overlay_window.h"
#include "app/hud/dovori_swarm_canvas.h"
#include "core/guides/sketch_geometry.h"
#include "platform/desktop_windows.h"
#include "platform/screens.h"

namespace kestro {

namespace {

// Copies of a std::function copy what it captured. The shared pointer makes them all advance one
// engine; with the engine held by value, each copy would repeat the same numbers.
DovoriSwarmModel::Random01 systemRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

std::string newLabelID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

// s_ is declared before model_, so it is ready when the model takes its random source. A missing
// source is also stored in s_.random, because random01() calls that member and an empty
// std::function throws.
DovoriSwarmController::DovoriSwarmController(Services services, QObject* parent)
    : QObject(parent),
      s_(std::move(services)),
      model_(s_.random ? s_.random : (s_.random = systemRandom())) {
  // Both hold the controller weakly: the model may outlive a tick that the controller does not.
  std::weak_ptr<bool> alive = alive_;
  model_.onGrainsReturned = [this, alive](const std::vector<int>& indices) {
    if (alive.lock()) grainsReturned(indices);
  };
  model_.onEmpty = [this, alive] {
    if (alive.lock()) emptied();
  };
}

// The overlay's paint function reads model_, raster_ and layer_, and its child canvas refers to
// model_, so the overlay is deleted here, before those members are destroyed.
DovoriSwarmController::~DovoriSwarmController() {
  *alive_ = false;
  retireTask_.cancel();
  traceTask_.cancel();
  fadeTask_.cancel();
  delete overlay_.data();
}

double DovoriSwarmController::random01() { return s_.random(); }

double DovoriSwarmController::opacity() const { return overlay_ ? overlay_->windowOpacity() : 1.0; }

void DovoriSwarmController::point(const Rect& rect, const std::optional<std::string>& note, double seconds,
                                  const std::string& style) {
  draw(SwarmLayout::pointShapes(rect, note, style), seconds, false);
}

SwarmLayout::RenderResult DovoriSwarmController::draw(const std::vector<SketchPlan::Shape>& shapes,
                                                      double stepSeconds, bool clearSceneFirst) {
  // Raising the generation makes a trace scheduled for the old scene stale. With shapes to draw,
  // nothing is retired here: the model's grains are left for populate() to offer for reuse.
  if (clearSceneFirst) {
    ++sceneGeneration_;
    traceTask_.cancel();
    if (shapes.empty()) {
      model_.retireAll();
      return {};
    }
  }
  if (shapes.empty()) return {};

  std::vector<Point> all;
  for (const auto& s : shapes) all.insert(all.end(), s.points.begin(), s.points.end());
  // The middle of all the points chooses one screen for the whole drawing. This must come before
  // the layout, since ensurePanel() sets the screenTopLeftFrame_ that the spawn point and the
  // slots are worked out from.
  if (!ensurePanel(SketchGeometry::boundingBox(all).center())) return {};

  std::optional<GrainSourceAnswer> source = grainSource ? grainSource() : std::nullopt;
  const Point spawn = SwarmLayout::spawnPoint(
      screenTopLeftFrame_, source ? std::optional<Rect>(source->hudFrame) : std::nullopt, source ? source->notchH : 0);
  SwarmLayout::Plan plan = SwarmLayout::layout(shapes, screenTopLeftFrame_, spawn, newLabelID);
  populate(plan.targets, std::move(plan.labels), spawn);

  // Each drawing starts its own step time. Without the cancel, a drawing made 4 s into an earlier
  // 5 s step would be retired after 1 s.
  retireTask_.cancel();
  const bool anyStep = std::any_of(plan.targets.begin(), plan.targets.end(), [](const SwarmSlot& s) { return !s.isScene; });
  // A drawing of captions alone has no grains to retire, yet its captions belong to the step:
  // they leave after the step time as the step's grains would.
  const bool onlyStepLabels =
      plan.targets.empty() && std::all_of(shapes.begin(), shapes.end(), [](const SketchPlan::Shape& s) {
        return s.kind == SketchPlan::Kind::Label && s.persist == SketchPlan::Persist::Step;
      });
  if (anyStep || onlyStepLabels) {
    std::weak_ptr<bool> alive = alive_;
    retireTask_ = s_.scheduler.after(std::max(stepSeconds, 1.0), [this, alive] {
      if (!alive.lock()) return;
      model_.retireStep();
      // Captions alone: nothing will fly home to end the overlay's life.
      if (model_.grains.empty() && overlay_ && overlay_->isVisible()) emptied();
    });
  }
  return plan.result;
}

// Holds one trace at a time: a new one replaces the one waiting. A negative delay counts as 0, and
// the trace is dropped if the scene was cleared meanwhile or no overlay exists.
void DovoriSwarmController::scheduleTrace(std::vector<Point> polyline, double after) {
  traceTask_.cancel();
  const int generation = sceneGeneration_;
  std::weak_ptr<bool> alive = alive_;
  traceTask_ = s_.scheduler.after(std::max(after, 0.0), [this, alive, generation, polyline = std::move(polyline)] {
    if (!alive.lock() || generation != sceneGeneration_ || !overlay_) return;
    if (s_.trace) s_.trace(polyline);
  });
}

// Leaves the overlay up, because the grains still have to be seen flying home; emptied() takes it
// down afterwards.
void DovoriSwarmController::clearAll() {
  ++sceneGeneration_;
  retireTask_.cancel();
  traceTask_.cancel();
  model_.retireAll();
}

// Falls back to the main screen when p lies on none, and returns false, with no overlay built,
// when there is no screen. The overlay is built once and reused by later drawings.
bool DovoriSwarmController::ensurePanel(Point p) {
  const std::vector<platform::ScreenInfo> screens = s_.screens.screens();
  std::optional<platform::ScreenInfo> target = platform::screenContaining(screens, p);
  if (!target) target = platform::mainScreen(screens);
  if (!target) return false;
  screenTopLeftFrame_ = target->frame;

  if (!overlay_) {
    overlay_ = new guides::OverlayWindow(s_.windowSystem, [this](QPainter& painter) {
      DovoriSwarmCanvas::paintSwarm(painter, model_, raster_, layer_);
    });
    overlay_->setObjectName(QStringLiteral("kestro-swarm"));
    // The canvas drives the frames while the overlay can be seen; the overlay draws (and,
    // without a compositor, shapes itself to) what the canvas has just advanced.
    canvas_ = new DovoriSwarmCanvas(model_, s_.clock, overlay_, overlay_);
    canvas_->hide();
    connect(canvas_, &DovoriSwarmCanvas::framed, overlay_, [this] {
      if (overlay_ && overlay_->isVisible()) overlay_->refresh();
    });
    fade_ = new QVariantAnimation(overlay_);
    fade_->setDuration(static_cast<int>(kFadeSeconds * 1000));
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(fade_, &QVariantAnimation::valueChanged, overlay_,
            [this](const QVariant& v) { overlay_->setWindowOpacity(v.toDouble()); });
  }
  // A drawing may arrive in the middle of a fade. The pending dismissal and the running animation
  // must both stop, or the overlay would go on dimming and then vanish under the new ink.
  fadeTask_.cancel();
  if (fade_) fade_->stop();
  overlay_->setWindowOpacity(1.0);
  overlay_->present(guides::toQtGlobal(screenTopLeftFrame_));
  if (QWindow* window = overlay_->windowHandle()) platform::showOnAllDesktops(*window);
  return true;
}

void DovoriSwarmController::populate(const std::vector<SwarmSlot>& targets, std::vector<SwarmLabel> labels,
                                     Point spawn) {
  // The model takes the labels here and returns the slots it could not fill with its own grains. A
  // drawing of captions alone ends at the next line, without borrowing from the cloud.
  const std::vector<SwarmSlot> remaining = model_.assignReusing(targets, std::move(labels));
  if (remaining.empty()) return;
  std::optional<GrainSourceAnswer> source = grainSource ? grainSource() : std::nullopt;
  std::vector<DovoriEngine::LentGrain> lent;
  if (source && source->cloud) lent = source->cloud->lendGrains(static_cast<int>(remaining.size()));
  const Point covered{screenTopLeftFrame_.x, screenTopLeftFrame_.y};
  const double width = screenTopLeftFrame_.width;
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    const SwarmSlot& slot = remaining[i];
    SwarmGrain g;
    Point start = spawn;
    // The cloud may lend fewer grains than asked. With 22 slots and 3 lent, slots 0 to 2 get lent
    // grains, whose hudIndex lets them be handed back, and the other 19 get new ones without an
    // index.
    if (i < lent.size()) {
      g.hudIndex = lent[i].index;
      g.shade = lent[i].shade;
      g.size = std::max(1.15 * lent[i].size, 0.9);
      const Point fromCloud = Point{source->hudFrame.x, source->hudFrame.y} + Point{lent[i].x, lent[i].y} - covered;
      // The place in the cloud is used only if it falls within 60 points of the covered screen's
      // sides, so -60 to 1340 on a screen 1280 wide. With the notch on a distant screen the grain
      // leaves from the spawn point instead, but keeps its hudIndex.
      if (fromCloud.x > -60 && fromCloud.x < width + 60) start = fromCloud;
    } else {
      g.size = 1.1 + random01() * 1.1;
      // The minimum keeps the shade within 0 to 4 even if the random source returns exactly 1,
      // which would give 5.
      g.shade = std::min(static_cast<int>(random01() * 5), 4);
    }
    g.x = start.x + (random01() * 8 - 4);
    g.y = start.y + (random01() * 6 - 3);
    g.start = start;
    g.slot = slot.slot;
    g.control = swarmBendPoint(start, slot.slot);
    g.spawn = spawn;
    g.delay = slot.delay;
    g.flightDur = slot.flightDur;
    g.isScene = slot.isScene;
    g.progress = 0;
    g.phase = SwarmGrain::Phase::fly;
    g.alpha = 0;
    g.seed = random01() * 997;
    model_.grains.push_back(g);
  }
}

// Asks for the cloud afresh, since the notch display may have gone while the grains were out; the
// indices are then dropped.
void DovoriSwarmController::grainsReturned(const std::vector<int>& indices) {
  std::optional<GrainSourceAnswer> source = grainSource ? grainSource() : std::nullopt;
  if (source && source->cloud) source->cloud->returnGrains(indices);
}

// Reached from the model's onEmpty and, for captions alone, from the retire task. The labels are
// cleared before the fade, so a label found when it ends belongs to a newer drawing and keeps the
// overlay up.
void DovoriSwarmController::emptied() {
  std::optional<GrainSourceAnswer> source = grainSource ? grainSource() : std::nullopt;
  if (source && source->cloud) source->cloud->absorbPulse();
  if (!overlay_) return;
  model_.labels.clear();
  if (fade_) fade_->start();
  std::weak_ptr<bool> alive = alive_;
  fadeTask_ = s_.scheduler.after(kFadeSeconds, [this, alive] {
    if (!alive.lock() || !overlay_) return;
    // Stopping the animation first keeps a late value from dimming the overlay again after its
    // opacity is reset below.
    if (fade_) fade_->stop();
    if (!model_.grains.empty() && std::any_of(model_.grains.begin(), model_.grains.end(), [](const SwarmGrain& g) {
          return g.phase != SwarmGrain::Phase::done;
        }))
      return;
    if (!model_.labels.empty()) return;
    overlay_->dismiss();
    overlay_->setWindowOpacity(1.0);
  });
}

}  // namespace kestro
