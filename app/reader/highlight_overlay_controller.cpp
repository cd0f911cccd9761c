/*
 * Finds phrases on screen by text recognition and keeps boxes drawn over them. begin opens a
 * session after a first successful reading; wheel steps, application switches and a timer then
 * lead to refresh, which checks that the same page is still in front and reads it again. Both go
 * through locate, which recognizes text on a pool thread, and draw, which hands the boxes to the
 * overlay panel. Each await may outlast the controller or the session, so results are used only
 * after checking the QPointer and generation_.
 */
#include "app/reader/highlight_overlay_controller.h"

#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/guides/guide_look.h"
#include "app/guides/overlay_window.h"
#include "platform/input_monitor.h"
#include "platform/screens.h"
#include "platform/text_recognizer.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

const QColor& exactTint() {
  static const QColor color = [] {
    QColor c(37, 99, 235);
    c.setAlphaF(0.3f);
    return c;
  }();
  return color;
}

const QColor& relatedTint() {
  static const QColor color = [] {
    QColor c(234, 88, 12);
    c.setAlphaF(0.26f);
    return c;
  }();
  return color;
}

// A pid of 0 counts as no application, so callers have a single case to handle.
std::optional<std::int64_t> frontmostPID(platform::Workspace& workspace) {
  const std::optional<platform::RunningApplication> app = workspace.frontmostApplication();
  if (!app || app->pid == 0) return std::nullopt;
  return app->pid;
}

}  // namespace

HighlightOverlayController::HighlightOverlayController(Services services, QObject* parent)
    : QObject(parent), services_(services) {}

// Timers and monitors go first so that nothing starts a new reading; waitForDone then blocks until
// a running one has finished with the recognizer.
HighlightOverlayController::~HighlightOverlayController() {
  refreshWork_.cancel();
  periodicWork_.cancel();
  removeMonitors();
  reading_.waitForDone();
}

QCoro::Task<int> HighlightOverlayController::begin(std::vector<BrowserHighlightInjector::PayloadItem> items) {
  // Runs even for an empty list: old boxes vanish and an earlier begin still waiting will answer
  // 0.
  clear();
  if (items.empty()) co_return 0;
  const std::optional<AXController::WindowFrame> window = services_.ax.focusedWindowFrame();
  if (!window) co_return 0;
  const std::optional<std::int64_t> pid = frontmostPID(services_.workspace);
  // Kestro's own windows are never the page the user reads.
  if (!pid || *pid == static_cast<std::int64_t>(QCoreApplication::applicationPid())) co_return 0;
  // Taken after clear's own increment. From 0, a first begin holds 2 and a second one holds 4;
  // when the first resumes, 2 differs from 4 and it answers 0.
  const std::int64_t generation = ++generation_;
  QPointer<HighlightOverlayController> self(this);
  // The desktop's capture may first ask the user (the refreshes that follow never do).
  co_await services_.capture.prepare();
  // self is tested first because generation_ is a member and cannot be read once the controller is
  // gone.
  if (!self || generation != generation_) co_return 0;
  std::vector<ScreenHighlight> found = co_await locate(items, window->frame);
  if (!self || generation != generation_ || found.empty()) co_return 0;
  // The session starts only once something was found. A title that cannot be read stays empty, and
  // refresh then skips its title check for this session.
  session_ = Session{std::move(items), *pid, services_.ax.focusedWindowTitleOf(*pid)};
  // Counted before draw takes the list by move.
  const int count = static_cast<int>(found.size());
  draw(std::move(found));
  installMonitors();
  co_return count;
}

// Ends the session but keeps the panel object and the last capture's results, so a later begin on
// an equal picture with the same items needs no new recognition.
void HighlightOverlayController::clear() {
  refreshWork_.cancel();
  periodicWork_.cancel();
  periodicRunning_ = false;
  ++generation_;
  session_.reset();
  removeMonitors();
  drawn_.clear();
  if (panel_) panel_->dismiss();
  emit drawn();
}

void HighlightOverlayController::scheduleRefresh() {
  if (!session_) return;
  // Each call restarts the delay: wheel steps at 0 and 0.3 s lead to a single refresh at 0.75 s.
  refreshWork_.cancel();
  QPointer<HighlightOverlayController> self(this);
  refreshWork_ = services_.scheduler.after(kRefreshDelaySeconds, [self] {
    if (self) QCoro::connect(self->refresh(), self.data(), [] {});
  });
}

QCoro::Task<> HighlightOverlayController::refresh() {
  if (!session_) co_return;
  const std::optional<std::int64_t> pid = frontmostPID(services_.workspace);
  if (!pid || *pid != session_->appPID) {
    // Elsewhere: hidden until the application comes back, and a reading still under way from
    // before is not drawn over whatever is in front now.
    ++generation_;
    draw({});
    co_return;
  }
  const std::optional<AXController::WindowFrame> window = services_.ax.focusedWindowFrame();
  // No focused window is treated like another application in front: the boxes are hidden, the
  // session stays, and a later refresh can bring them back.
  if (!window) {
    ++generation_;
    draw({});
    co_return;
  }
  if (session_->windowTitle) {
    // The page's own application's title, asked by its process: another application that came
    // to the front since the look above is not taken for another page.
    const std::optional<std::string> title = services_.ax.focusedWindowTitleOf(session_->appPID);
    if (title && *title != *session_->windowTitle) {
      clear();
      co_return;
    }
  }
  const std::int64_t generation = ++generation_;
  QPointer<HighlightOverlayController> self(this);
  // locate takes the items by value, so a clear during the reading cannot pull them away. Unlike
  // in begin, an empty result is drawn too: it removes the boxes and keeps the session.
  std::vector<ScreenHighlight> found = co_await locate(session_->items, window->frame);
  if (!self || generation != generation_ || !session_) co_return;
  draw(std::move(found));
}

QCoro::Task<std::vector<ScreenHighlight>> HighlightOverlayController::locate(
    std::vector<BrowserHighlightInjector::PayloadItem> items, Rect frame) {
  std::optional<ScreenRegionCapture::Native> capture =
      services_.capture.captureNative(frame, /*excludingOwnWindows=*/true, /*includeCursor=*/false);
  if (!capture || capture->image.isNull()) co_return std::vector<ScreenHighlight>{};
  // All three must match. Equal pixels at another region would put the boxes elsewhere, and other
  // items would match other phrases.
  if (capture->image == lastImage_ && capture->region == lastRegion_ && items == lastItems_) co_return lastFound_;
  platform::TextRecognizer* recognizer = &services_.recognizer;
  QImage image = capture->image;
  const Rect region = capture->region;
  // The worker gets its own copies and the recognizer's pointer, and touches no member of the
  // controller, whose state stays on the main thread.
  QFuture<std::vector<ScreenHighlight>> work = QtConcurrent::run(&reading_, [recognizer, image, region, items] {
    const std::vector<RecognizedTextLine> lines = recognizer->recognizeText(image);
    return ScreenHighlightLocator::highlights(items, lines, Size{double(image.width()), double(image.height())}, region);
  });
  QPointer<HighlightOverlayController> self(this);
  std::vector<ScreenHighlight> found = co_await work;
  // Stored even if the caller then drops the result as outdated: the entry is keyed by its own
  // picture, region and items, so it stays valid for them.
  if (self) {
    lastImage_ = std::move(image);
    lastRegion_ = region;
    lastItems_ = std::move(items);
    lastFound_ = found;
  }
  co_return found;
}

void HighlightOverlayController::draw(std::vector<ScreenHighlight> highlights) {
  const std::vector<platform::ScreenInfo> screens = services_.screens.screens();
  std::optional<platform::ScreenInfo> screen;
  // The panel covers one screen, the one under the centre of the first box. An empty list, or a
  // centre on no screen, falls back to the main screen.
  if (!highlights.empty()) screen = platform::screenContaining(screens, highlights.front().rect.center());
  if (!screen) screen = platform::mainScreen(screens);
  if (!screen) return;
  drawn_ = std::move(highlights);
  // Made at the first draw and reused. The callback may hold a plain this because the controller
  // owns the panel.
  if (!panel_) panel_ = std::make_unique<guides::OverlayWindow>(services_.windowSystem, [this](QPainter& p) { paint(p); });
  panelFrame_ = screen->frame;
  panel_->present(guides::toQtGlobal(panelFrame_));
  panel_->refresh();
  emit drawn();
}

void HighlightOverlayController::paint(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Without a compositor the overlay is shaped to its opaque ink and a translucent tint would
  // not show at all: the boxes are then drawn as outlines in the tint's full colour, which keep
  // the text under them readable.
  const bool outlined = panel_ && panel_->isMasked();
  for (const ScreenHighlight& box : drawn_) {
    QPainterPath path;
    // Boxes are in global points and the painter starts at the panel's corner: on a screen whose
    // frame begins at x 1920, a box at 2000 is painted at 80.
    path.addRoundedRect(QRectF(box.rect.x - panelFrame_.x, box.rect.y - panelFrame_.y, box.rect.width, box.rect.height),
                        kCornerRadius, kCornerRadius);
    // Only kExact gets the blue; a box of another kind takes the related tint.
    const QColor& tint = box.kind == BrowserHighlightInjector::kExact ? exactTint() : relatedTint();
    if (outlined) {
      QColor solid = tint;
      solid.setAlpha(255);
      painter.strokePath(path, QPen(solid, 2));
    } else {
      painter.fillPath(path, tint);
    }
  }
}

// Each part has its own guard, so a repeated call adds no second monitor, connection or timer.
// Without an input monitor the boxes still follow application switches and the timer.
void HighlightOverlayController::installMonitors() {
  QPointer<HighlightOverlayController> self(this);
  if (!wheelMonitor_ && services_.input) {
    wheelMonitor_ = services_.input->addMonitor(platform::ScrollWheelMask, [self](const platform::InputEvent&) {
      if (self) self->scheduleRefresh();
    });
  }
  if (!activationWatched_) {
    activation_ = connect(&services_.workspace, &platform::Workspace::applicationActivated, this,
                          [this](const std::optional<platform::RunningApplication>&) { scheduleRefresh(); });
    activationWatched_ = true;
  }
  if (!periodicRunning_) {
    periodicRunning_ = true;
    periodicWork_ = services_.scheduler.every(kPeriodSeconds, [self] {
      if (self && self->session_) QCoro::connect(self->refresh(), self.data(), [] {});
    });
  }
}

// Leaves the periodic timer running; clear and the destructor cancel it themselves. Dropping the
// stored id and flag lets installMonitors start afresh in the next session.
void HighlightOverlayController::removeMonitors() {
  if (wheelMonitor_ && services_.input) services_.input->removeMonitor(*wheelMonitor_);
  wheelMonitor_.reset();
  if (activationWatched_) disconnect(activation_);
  activationWatched_ = false;
}

}  // namespace kestro
