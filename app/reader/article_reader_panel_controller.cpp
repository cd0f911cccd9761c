#include "app/reader/article_reader_panel_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/reader/article_reader_panel_view.h"
#include "app/reader/article_reader_presentation.h"
#include "platform/desktop_windows.h"
#include "platform/window_system.h"

namespace kestro {

namespace {

// The panel's window: frameless, clear, above others on every desktop. It never takes the keyboard
// by showing itself; a click on it does (so that Escape can close it). A close from outside (the
// window manager's, Alt+F4) takes the panel down at once and dismisses the presentation like the
// close button, so that the next show brings it back.
class ReaderPanelWindow final : public QWidget {
 public:
  explicit ReaderPanelWindow(ArticleReaderPresentation& presentation)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
        presentation_(presentation) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(QStringLiteral("Kestro Smart Reader"));
    winId();
    if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Window managers may drop the hint while a window is unmapped.
    if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  }
  void closeEvent(QCloseEvent* event) override {
    // Taken (a refused close would also hold back the application's quit, which closes every
    // window first); the presentation is told, so that it no longer counts the panel shown.
    QWidget::closeEvent(event);
    presentation_.dismiss();
  }

 private:
  ArticleReaderPresentation& presentation_;
};

double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

QRect toQRect(const Rect& r) {
  return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

}  // namespace

struct ArticleReaderPanelController::Animation {
  Rect from;
  Rect to;
  double fromOpacity = 0;
  double toOpacity = 1;
  int frames = 1;
  int frame = 0;
  std::function<void()> done;
};

ArticleReaderPanelController::ArticleReaderPanelController(ArticleReaderPresentation& presentation, Services services,
                                                           QObject* parent)
    : QObject(parent), presentation_(presentation), services_(services) {
  QPointer<ArticleReaderPanelController> self(this);
  const auto publish = [self] {
    if (!self) return;
    const bool value = self->presentation_.isPresented();
    if (self->lastValue_ == value) return;  // repeated values are dropped
    self->lastValue_ = value;
    self->services_.scheduler.after(0, [self, value] {
      if (self) self->deliver(value);
    });
  };
  connect(&presentation_, &ArticleReaderPresentation::isPresentedChanged, this, publish);
  publish();  // the current value, which finds no panel when it is false
}

ArticleReaderPanelController::~ArticleReaderPanelController() { ticks_.cancel(); }

Rect ArticleReaderPanelController::targetFrame(const platform::ScreenInfo& screen, bool pdf) {
  double reserve = kTopReserve;
  if (screen.topSafeAreaInset > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea)
    reserve = screen.topSafeAreaInset + kNotchReserveExtra;
  const Rect& visible = screen.visibleFrame;
  const double width = pdf ? kPdfWidth : kTextWidth;
  const double maxHeight = pdf ? kPdfMaxHeight : kTextMaxHeight;
  const double top = visible.y + reserve + kGapBelowReserve;
  const double available = visible.y + visible.height - top - kBottomGap;
  // A screen too short for the reserve still gets a panel that can show its header.
  const double height = std::max(kMinHeight, std::min(available, maxHeight));
  const double x = screen.frame.x + screen.frame.width / 2 - width / 2;
  return Rect{x, top, width, height};
}

QWidget* ArticleReaderPanelController::panel() const { return panel_.get(); }
ArticleReaderPanelView* ArticleReaderPanelController::view() const { return view_; }

bool ArticleReaderPanelController::isShown() const { return panel_ && panel_->isVisible() && !hiding_; }

std::optional<Rect> ArticleReaderPanelController::panelFrame() const {
  if (!panel_) return std::nullopt;
  return frame_;
}

void ArticleReaderPanelController::deliver(bool presented) {
  if (presented) present();
  else dismiss();
}

void ArticleReaderPanelController::build(const Rect& frame) {
  panel_ = std::make_unique<ReaderPanelWindow>(presentation_);
  view_ = new ArticleReaderPanelView(presentation_, panel_.get());
  masked_ = services_.windowSystem && !services_.windowSystem->hasCompositor();
  frame_ = frame;
  panel_->setGeometry(toQRect(frame));
  view_->setGeometry(QRect(QPoint(0, 0), toQRect(frame).size()));
}

void ArticleReaderPanelController::place(const Rect& frame, double opacity) {
  frame_ = frame;
  opacity_ = opacity;
  const QRect geometry = toQRect(frame);
  if (panel_->geometry() != geometry) panel_->setGeometry(geometry);
  if (view_->size() != geometry.size()) view_->setGeometry(QRect(QPoint(0, 0), geometry.size()));
  panel_->setWindowOpacity(opacity);
  if (masked_) {
    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(geometry.size())), ArticleReaderPanelView::kCornerRadius,
                        ArticleReaderPanelView::kCornerRadius);
    panel_->setMask(QRegion(card.toFillPolygon().toPolygon()));
  }
}

void ArticleReaderPanelController::present() {
  const std::optional<platform::ScreenInfo> screen = platform::mainScreen(services_.screens.screens());
  if (!screen) return;
  const Rect target = targetFrame(*screen, presentation_.pdfDocument() != nullptr);
  if (!panel_) build(target);
  // A hide still fading keeps the panel up: its ordering-out never comes.
  hiding_ = false;
  stopAnimation();
  if (!panel_->isVisible()) {
    const Rect from{target.x, target.y - kShowOffset, target.width, target.height};
    place(from, 0);
    panel_->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) panel_->raise();
    animate(from, target, 0, 1, kShowSeconds, {});
    return;
  }
  place(target, 1);
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) panel_->raise();
}

void ArticleReaderPanelController::dismiss() {
  if (!panel_ || !panel_->isVisible() || hiding_) return;
  stopAnimation();
  const Rect to{frame_.x, frame_.y - kHideOffset, frame_.width, frame_.height};
  hiding_ = true;
  QPointer<ArticleReaderPanelController> self(this);
  animate(frame_, to, opacity_, 0, kHideSeconds, [self] {
    // A show since then has taken the hide back (and stopped this animation).
    if (!self || !self->hiding_) return;
    self->hiding_ = false;
    self->panel_->hide();
  });
}

void ArticleReaderPanelController::animate(Rect from, Rect to, double fromOpacity, double toOpacity, double seconds,
                                           std::function<void()> done) {
  // Whole frames of about 1/60 s that end exactly when the animation does.
  const int frames = std::max(1, static_cast<int>(std::ceil(seconds / kFrameSeconds - 1e-9)));
  auto animation = std::make_shared<Animation>(Animation{from, to, fromOpacity, toOpacity, frames, 0, std::move(done)});
  animation_ = animation;
  QPointer<ArticleReaderPanelController> self(this);
  // Whole nanoseconds, rounded down, so that the last frame is not late by a rounding.
  const double interval = std::floor(seconds / frames * 1e9) / 1e9;
  ticks_ = services_.scheduler.every(interval, [self, animation] {
    if (!self || self->animation_ != animation) return;
    ++animation->frame;
    const double t = easeInOut(static_cast<double>(animation->frame) / animation->frames);
    const Rect& a = animation->from;
    const Rect& b = animation->to;
    const Rect now{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
                   a.height + (b.height - a.height) * t};
    self->place(now, animation->fromOpacity + (animation->toOpacity - animation->fromOpacity) * t);
    if (animation->frame >= animation->frames) {
      self->ticks_.cancel();
      self->animation_.reset();
      if (animation->done) animation->done();
    }
  });
}

void ArticleReaderPanelController::stopAnimation() {
  ticks_.cancel();
  animation_.reset();
}

}  // namespace kestro
