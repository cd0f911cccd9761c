/*
 * Owns the panel that drops from the top edge of the active screen, over the notch if there is
 * one, and lifts away again. setPresented is the repeatable switch and calls present or dismiss
 * only when something has to change; prewarm builds the panel early without showing it. A panel is
 * built for one set of notch metrics and replaced when these differ, while the cloud model is kept
 * from one panel to the next. Frame and opacity animate separately, so a panel can move while it
 * fades. presentationGeneration_ tells a finishing fade whether it has been overtaken.
 */
#include "app/hud/floating_hud_controller.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "app/base/scheduler.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/dovori_cloud_view.h"
#include "app/hud/keyable_panel.h"
#include "app/hud/notch_hud_view.h"
#include "platform/pointer.h"

namespace kestro {
namespace {

// A drop that lands softly, and a lift that starts slowly.
QEasingCurve bezier(QPointF c1, QPointF c2) {
  // The curve starts at (0, 0) by itself and must end at (1, 1) to be a valid easing curve; the
  // two arguments are the control points between.
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve;
}

QEasingCurve settleCurve() { return bezier({0.16, 0.9}, {0.22, 1.0}); }
QEasingCurve liftCurve() { return bezier({0.5, 0.0}, {0.7, 0.2}); }

// Qt's global coordinates put the primary screen where the window system has it; the screens'
// points start at the primary's top-left corner.
QPoint qtOrigin() {
  // Without an application object or a primary screen the offset is zero, and the two coordinate
  // systems are taken as the same.
  QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
  return primary ? primary->geometry().topLeft() : QPoint();
}

QRect toQt(const Rect& r) {
  // Rounds to whole points before adding the origin. With a primary screen at x = 1920 in Qt's
  // coordinates, 560.4 becomes 560 and then 2480; fromQt gives back 560, without the fraction.
  QPoint o = qtOrigin();
  return QRect(static_cast<int>(std::lround(r.x)) + o.x(), static_cast<int>(std::lround(r.y)) + o.y(),
               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

Rect fromQt(const QRect& r) {
  QPoint o = qtOrigin();
  return {double(r.x() - o.x()), double(r.y() - o.y()), double(r.width()), double(r.height())};
}

// Shows the cloud while the panel is visible.
class PlaceholderHUDView : public QWidget {
 public:
  // The view is a child of this widget, so Qt deletes it along with the panel. The cloud model is
  // only referenced and must outlive both.
  PlaceholderHUDView(DovoriCloudModel& cloud, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    cloudView_ = new DovoriCloudView(cloud, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cloudView_);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    cloudView_->setPresented(true);
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    cloudView_->setPresented(false);
  }

 private:
  DovoriCloudView* cloudView_;
};

}  // namespace

// Without a cloud there is nothing to draw, but the caller still gets a widget to put into its
// layout.
QWidget* makePlaceholderHUDContent(const HUDContentInputs& inputs, QWidget* parent) {
  if (!inputs.cloud) return new QWidget(parent);
  return new PlaceholderHUDView(*inputs.cloud, parent);
}

FloatingHUDController::FloatingHUDController(HudSession* session, HudNarrator* narrator,
                                             Services services, QObject* parent)
    : QObject(parent), session_(session), narrator_(narrator), services_(std::move(services)) {
  // From here on the factory can be called without a check, as buildPanel does.
  if (!services_.contentFactory) services_.contentFactory = makeNotchHUDContent;
}

// Members are destroyed after this body, so the panels go while cloud_ still exists. Animations
// stop first because they act on the panel.
FloatingHUDController::~FloatingHUDController() {
  stopAnimations(true);
  delete panel_.data();
  // Panels dropped for a rebuild whose deferred deletion has not run yet: their cloud views
  // still point at the cloud model that goes with this controller.
  for (const auto& retired : retiredPanels_) delete retired.data();
}

// The notch is what the two areas beside it leave free: 1512 points less 656 on either side gives
// 200. Unless there is a top inset and both areas are known, the result is {0, 0}, which the other
// functions read as no notch.
NotchMetrics FloatingHUDController::notchMetrics(const platform::ScreenInfo& screen) {
  double top = screen.topSafeAreaInset;
  if (top > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
    double width = screen.frame.width - screen.auxiliaryTopLeftArea->width -
                   screen.auxiliaryTopRightArea->width;
    return {top, std::max(0.0, width)};
  }
  return {0, 0};
}

// Without a notch the cloud is laid out for an assumed one of 150 x 24 at the middle of the panel.
DovoriGeometry FloatingHUDController::cloudGeometry(const NotchMetrics& metrics) {
  return {kPanelWidth / 2, metrics.width > 0 ? metrics.width : 150,
          metrics.height > 0 ? metrics.height : 24, 180, 20};
}

// 300 points below the notch band: a 32-point notch gives 332, and no notch gives 324, using the
// same 24 as cloudGeometry.
double FloatingHUDController::panelHeight(const NotchMetrics& metrics) {
  return metrics.height > 0 ? metrics.height + 300 : 324;
}

Rect FloatingHUDController::restingFrame(const platform::ScreenInfo& screen, double height) {
  // Centred, its top edge flush with the top of the screen, over the notch.
  return {screen.frame.midX() - kPanelWidth / 2, screen.frame.y, kPanelWidth, height};
}

std::optional<platform::ScreenInfo> FloatingHUDController::screenContainingFocusedWindow(
    const std::vector<platform::ScreenInfo>& screens) const {
  if (!services_.focusedWindowFrame) return std::nullopt;
  std::optional<Rect> frame = services_.focusedWindowFrame();
  // A frame of one point or less in either direction does not count as a window. Otherwise its
  // centre decides, so a window across two screens belongs to the one that holds its middle.
  if (!frame || frame->width <= 1 || frame->height <= 1) return std::nullopt;
  return platform::screenContaining(screens, frame->center());
}

// Tried in order: the focused window's screen, the main screen, the one under the pointer, the
// first in the list. The pointer therefore matters only when no screen is marked as main. An empty
// result means there are no screens at all.
std::optional<platform::ScreenInfo> FloatingHUDController::activeScreen() const {
  if (!services_.screens) return std::nullopt;
  std::vector<platform::ScreenInfo> screens = services_.screens->screens();
  if (screens.empty()) return std::nullopt;
  if (auto focused = screenContainingFocusedWindow(screens)) return focused;
  for (const auto& s : screens) {
    if (s.isMain) return s;
  }
  if (services_.pointer && services_.pointer->isAvailable()) {
    if (auto under = platform::screenContaining(screens, services_.pointer->position())) return under;
  }
  return screens.front();
}

std::vector<QAbstractAnimation*> FloatingHUDController::runningAnimations() const {
  std::vector<QAbstractAnimation*> out;
  // The frame animation comes first, so currentAnimation returns it when a fade is running as
  // well. Either pointer may be null, since animations delete themselves when they stop.
  for (const auto& a : {frameAnimation_, fadeAnimation_}) {
    if (a && a->state() == QAbstractAnimation::Running) out.push_back(a.data());
  }
  return out;
}

QAbstractAnimation* FloatingHUDController::currentAnimation() const {
  auto running = runningAnimations();
  return running.empty() ? nullptr : running.front();
}

std::optional<Rect> FloatingHUDController::panelFrame() const {
  if (!panel_) return std::nullopt;
  return fromQt(panel_->geometry());
}

std::optional<Rect> FloatingHUDController::backdropRegion() const {
  std::optional<Rect> frame = panelFrame();
  // Uses the panel's present geometry, so the region moves with the panel during a drop. With a
  // notch height of 24 the band starts 26 points below the panel's top edge.
  if (!frame || !cloud_) return std::nullopt;
  const DovoriGeometry& g = cloud_->engine().geo;
  // A 320 x 72 band centred under the notch, 2 points below it, where the panel is now.
  return Rect{frame->x + g.cx - 160, frame->y + g.notchH + 2, 320, 72};
}

// Leaves panel_ unset when there is no narrator, which is why callers test panel_ again
// afterwards. It does not remove an existing panel: call dropPanel first, or call it only when
// there is none.
void FloatingHUDController::buildPanel(const platform::ScreenInfo& screen, double height) {
  if (!narrator_) return;
  NotchMetrics metrics = notchMetrics(screen);
  builtMetrics_ = metrics;
  anchoredScreenNumber_ = screen.displayNumber;

  DovoriGeometry geometry = cloudGeometry(metrics);
  // The fallback scheduler is static because the cloud model and the content are handed references
  // to it that last beyond this call.
  static QtScheduler mainThread;
  Scheduler& scheduler = services_.scheduler ? *services_.scheduler : static_cast<Scheduler&>(mainThread);
  // The model outlives each panel, so a rebuild for another notch only updates its geometry
  // instead of creating a new cloud.
  if (!cloud_) {
    cloud_ = std::make_unique<DovoriCloudModel>(geometry, scheduler);
    if (services_.backdropCapture) cloud_->backdrop().setCapture(services_.backdropCapture);
  } else {
    cloud_->engine().updateGeometry(geometry);
  }

  auto* panel = new KeyablePanel();
  Rect resting = restingFrame(screen, height);
  // The content is created with the panel at its resting frame; the panel moves to the hidden
  // frame only at the end.
  panel->setGeometry(toQt(resting));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  HUDContentInputs inputs{session_, narrator_, metrics, cloud_.get(), &scheduler};
  if (QWidget* content = services_.contentFactory(inputs, panel)) {
    layout->addWidget(content);
    // Only the display's cloud and cards take the pointer; the rest of the panel lets clicks through.
    if (auto* view = qobject_cast<NotchHUDView*>(content)) {
      QPointer<KeyablePanel> target(panel);
      auto follow = [target, view] {
        if (target) target->setInteractiveRegion(view->interactiveRegion());
      };
      connect(view, &NotchHUDView::interactiveRegionChanged, panel, follow);
      // The connection reports later changes only, so the region the view has now is applied by
      // hand.
      follow();
      // Without a compositing manager the panel shows only what the display says it draws.
      panel->setDrawnArea([view] { return view->drawnRegion().translated(view->pos()); });
      connect(view, &NotchHUDView::drawnRegionChanged, panel, &KeyablePanel::drawnAreaChanged);
    } else if (auto* cloud = content->findChild<DovoriCloudView*>()) {
      // The cloud view can sit deeper inside the content, so its region is mapped to the window's
      // coordinates.
      panel->setDrawnArea([cloud] { return cloud->drawnRegion().translated(cloud->mapTo(cloud->window(), QPoint())); });
      connect(cloud, &DovoriCloudView::framed, panel, &KeyablePanel::drawnAreaChanged);
    }
  }
  // Shaping needs a definite answer that no compositor is running; without the callback the panel
  // stays unshaped.
  panel->setShapedToPaint(services_.hasCompositor && !services_.hasCompositor());
  panel_ = panel;
  ++buildCount_;
  // Built at the hidden frame, not on screen.
  Rect hidden = resting;
  hidden.y -= kDropDistance;
  panel->setGeometry(toQt(hidden));

  QPointer<FloatingHUDController> self(this);
  cloud_->configureBackdrop([self]() -> std::optional<Rect> {
    return self ? self->backdropRegion() : std::nullopt;
  });
  // Sent once panel_, the build count and the backdrop are in place, so a listener can already
  // query the controller.
  emit panelBuilt(panel);
}

// Deletion is left to the event loop, and retiredPanels_ remembers the panel in case the
// controller goes first. The animations must stop before that, because they act on this panel.
void FloatingHUDController::dropPanel() {
  stopAnimations(true);
  if (!panel_) return;
  panel_->hide();
  panel_->deleteLater();
  retiredPanels_.push_back(panel_);
  panel_ = nullptr;
}

void FloatingHUDController::stopAnimations(bool fadeToo) {
  // Stopping deletes them: every animation here deletes itself when stopped. A stopped fade never
  // reports that it finished, so its panel stays.
  if (frameAnimation_) frameAnimation_->stop();
  frameAnimation_ = nullptr;
  if (!fadeToo) return;
  if (fadeAnimation_) fadeAnimation_->stop();
  fadeAnimation_ = nullptr;
}

// No start value is set, so the move begins at the panel's current frame; a drop interrupted
// halfway carries on from there. A fade is left running. panel_ must exist.
void FloatingHUDController::animateFrame(const Rect& to, int milliseconds,
                                         const QEasingCurve& curve) {
  stopAnimations(false);
  // Through the panel's own placing: a compositor that places the panel itself takes each step.
  auto* move = new QPropertyAnimation(panel_, "frame", this);
  move->setDuration(milliseconds);
  move->setEasingCurve(curve);
  move->setEndValue(toQt(to));
  frameAnimation_ = move;
  move->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingHUDController::setFrame(const Rect& frame) {
  if (panel_) panel_->place(toQt(frame));
}

void FloatingHUDController::orderFront() {
  if (!panel_) return;
  panel_->show();  // without activating: the panel never steals the focus by appearing
  panel_->raise();
}

// Counts a panel that is still fading, down to an opacity of 0.01, whereas isOnScreen asks for at
// least 0.99. At half opacity this is true and isOnScreen is false.
bool FloatingHUDController::isShowing() const {
  return panel_ && panel_->isVisible() && panel_->windowOpacity() > 0.01;
}

// The panel is built at its hidden frame and not shown. Should the notch metrics differ by the
// time of present, it is replaced there.
void FloatingHUDController::prewarm() {
  if (panel_) return;
  std::optional<platform::ScreenInfo> screen = activeScreen();
  if (!screen) return;
  buildPanel(*screen, panelHeight(notchMetrics(*screen)));
  if (panel_) panel_->ensurePolished();
}

bool FloatingHUDController::present(bool animated) {
  ++presentationGeneration_;
  std::optional<platform::ScreenInfo> screen = activeScreen();
  if (!screen) return false;
  NotchMetrics metrics = notchMetrics(*screen);
  double height = panelHeight(metrics);
  // A panel built for another notch goes before the next line, so that a new one is built at once.
  if (builtMetrics_ && *builtMetrics_ != metrics) dropPanel();
  if (!panel_) buildPanel(*screen, height);
  if (!panel_) return false;

  Rect target = restingFrame(*screen, height);
  // Read before the opacity returns to 1 and the panel is shown, after which the answer would be
  // true for any panel.
  bool showing = isShowing();
  // Also ends the fade of a dismissal under way, which would otherwise keep lowering the opacity
  // set below.
  stopAnimations(true);
  // A panel that cannot move while it shows comes up where it rests.
  const bool drops = animated && panel_->glides();
  // Only a panel that is not showing is put at its starting frame. One already visible moves on
  // from where it is, with the duration kRepresentMs instead of kPresentMs.
  if (!showing) {
    Rect hidden = target;
    if (drops) hidden.y -= kDropDistance;
    setFrame(hidden);
  }
  panel_->setWindowOpacity(1);
  orderFront();
  if (!drops) {
    setFrame(target);
  } else {
    animateFrame(target, showing ? kRepresentMs : kPresentMs, settleCurve());
  }
  anchoredScreenNumber_ = screen->displayNumber;
  return true;
}

void FloatingHUDController::dismiss(bool animated) {
  ++presentationGeneration_;
  if (!panel_ || !panel_->isVisible()) return;
  stopAnimations(true);
  if (!animated) {
    panel_->setWindowOpacity(0);
    panel_->hide();
    panel_->releaseKey();
    return;
  }
  // Taken after this call's own increment. If it is 6 here and a present makes it 7, the handler
  // below finds a mismatch and does not hide the panel.
  const int generation = presentationGeneration_;
  // Measured from where the panel is now, not from its resting frame, so dismissing during a drop
  // does not make it jump.
  Rect lifted = fromQt(panel_->geometry());
  lifted.y -= kDropDistance;
  // A panel that cannot glide stays in place and only fades.
  if (panel_->glides()) animateFrame(lifted, kDismissMs, liftCurve());
  auto* fade = new QPropertyAnimation(panel_, "windowOpacity", this);
  fade->setDuration(kDismissMs);
  fade->setEasingCurve(liftCurve());
  fade->setEndValue(0.0);
  QPointer<KeyablePanel> panel = panel_;
  // A present or another dismiss started meanwhile keeps the panel where it is.
  connect(fade, &QAbstractAnimation::finished, this, [this, panel, generation] {
    if (!panel || generation != presentationGeneration_) return;
    panel->hide();
    panel->releaseKey();
  });
  fadeAnimation_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Repeating a state is harmless: a second true keeps the panel up without a new drop, and a second
// false returns before dismiss, leaving a fade to finish. lastSyncedPresentation_ is empty until
// the first call and after a failed present.
void FloatingHUDController::setPresented(bool presented, bool animated) {
  if (presented) {
    if (lastSyncedPresentation_ == true && isOnScreen()) {
      // Already up: follow the active screen without replaying the drop.
      reanchorToActiveScreenIfNeeded(false);
      orderFront();
      return;
    }
    bool ok = present(animated);
    // A failed present is stored as unknown, not as false, so the next call in either direction
    // acts instead of being taken as already done.
    lastSyncedPresentation_ = ok ? std::optional<bool>(true) : std::nullopt;
    return;
  }
  if (lastSyncedPresentation_ == false) return;
  dismiss(animated);
  lastSyncedPresentation_ = false;
}

// Moves a visible panel to the screen that is active now; a hidden one is left alone, since
// present chooses its screen itself.
void FloatingHUDController::reanchorToActiveScreenIfNeeded(bool animated) {
  if (!isShowing()) return;
  std::optional<platform::ScreenInfo> screen = activeScreen();
  if (!screen) return;
  std::uint32_t number = screen->displayNumber;
  // Display number 0 never counts as a match, so such a screen always goes through the placement
  // below.
  if (anchoredScreenNumber_ && number != 0 && number == *anchoredScreenNumber_) return;

  NotchMetrics metrics = notchMetrics(*screen);
  double height = panelHeight(metrics);
  Rect resting = restingFrame(*screen, height);
  if (builtMetrics_ && *builtMetrics_ != metrics) {
    // Another notch: a new panel, placed at once.
    dropPanel();
    // The new panel starts at its hidden frame and is not shown, so opacity, frame and order are
    // all set here without a drop.
    buildPanel(*screen, height);
    if (!panel_) return;
    panel_->setWindowOpacity(1);
    setFrame(resting);
    orderFront();
    anchoredScreenNumber_ = number;
    return;
  }
  anchoredScreenNumber_ = number;
  // A fade under way goes on: a dismissing panel glides while it fades out.
  if (!animated || !panel_->glides()) {
    stopAnimations(false);
    setFrame(resting);
  } else {
    animateFrame(resting, kGlideMs, settleCurve());
  }
  orderFront();
}

// Besides being almost opaque, the panel must touch a current screen. If its display has been
// removed, setPresented(true) therefore takes the full present path instead of the short one.
bool FloatingHUDController::isOnScreen() const {
  if (!panel_ || !panel_->isVisible() || panel_->windowOpacity() < 0.99) return false;
  if (!services_.screens) return false;
  Rect frame = fromQt(panel_->geometry());
  for (const auto& s : services_.screens->screens()) {
    if (s.frame.intersects(frame)) return true;
  }
  return false;
}

}  // namespace kestro
