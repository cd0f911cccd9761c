/*
 * Joins a model, its view and a top-level widget into one window whose stacking and position
 * follow the model. The model's signals arrive queued and lead to applyLevel and applyPlacement;
 * showWindow calls the same two directly, so it also catches up on changes made while the window
 * was hidden. An accepted close runs from the widget's closeEvent to onWindowClosed, which tells
 * the model and then emits windowClosed. placedAside_ remembers the side last chosen, so that
 * repeated calls do not move the window again.
 */
#include "app/onboarding/onboarding_window_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "app/onboarding/on_screen_watch.h"
#include "app/onboarding/onboarding_view.h"
#include "app/windows/window_forward.h"
#include "platform/desktop_windows.h"

namespace kestro {

class OnboardingWindowController::Window final : public QWidget {
 public:
  explicit Window(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // An ignored close event leaves the window open, so the callback waits for the base class's
    // verdict.
    if (event->isAccepted() && onClose_) onClose_();
  }

 private:
  std::function<void()> onClose_;
};

OnboardingWindowController::OnboardingWindowController(Services services, AppSettings* settings,
                                                       std::function<void()> onOpenSettings, QObject* parent)
    : QObject(parent) {
  // Both callbacks hold a QPointer, so one that runs after the controller is gone does nothing.
  QPointer<OnboardingWindowController> self(this);
  model_ = std::make_unique<OnboardingModel>(std::move(services.model), settings, std::move(onOpenSettings), [self] {
    if (self) self->closeWindow();
  });
  window_ = std::make_unique<Window>([self] {
    if (self) self->onWindowClosed();
  });
  window_->setWindowTitle(QString::fromUtf8(kTitle));
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                          Qt::CustomizeWindowHint);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window owns the view. window_ is declared after model_ and so destroyed before it, which
  // takes the view down while its model still exists.
  view_ = new OnboardingView(*model_, services.screens, window_.get());
  layout->addWidget(view_);
  window_->setFixedSize(OnboardingView::kWidth, OnboardingView::kHeight);
  // Each change applied on a later pass, not inside the model's own change.
  connect(model_.get(), &OnboardingModel::stepChanged, this, [this] { applyLevel(); }, Qt::QueuedConnection);
  // The value is read on delivery, not when the signal was sent: after two quick changes both
  // calls see the latest one, and the second returns early.
  connect(
      model_.get(), &OnboardingModel::handedOffChanged, this,
      [this] { applyPlacement(model_->handedOffToSystemSettings()); }, Qt::QueuedConnection);
  // Minimised or hidden, the walkthrough polls nothing and takes no gesture.
  new OnScreenWatch(*window_, [this](bool onScreen) { model_->setSeen(onScreen); });
}

// Defined here because deleting window_ needs the complete Window type, which the header only
// declares.
OnboardingWindowController::~OnboardingWindowController() = default;

QWidget& OnboardingWindowController::window() { return *window_; }

// For a 520 × 560 frame in a 1920 × 1080 area at the origin, y is 260 and x is 24 aside or 700
// centred. In an area 1280 wide, 520 + 768 does not fit, so aside also gives the centred x, 380.
QPoint OnboardingWindowController::placement(const QRect& workArea, const QSize& frame, bool aside) {
  const int y = workArea.y() + (workArea.height() - frame.height()) / 2;
  if (aside && frame.width() + kAsideRoom <= workArea.width()) return {workArea.x() + kAsideInset, y};
  return {workArea.x() + (workArea.width() - frame.width()) / 2, y};
}

void OnboardingWindowController::showWindow() {
  if (!window_->isVisible()) {
    // Placed before it is mapped: the window manager puts the frame there, where a move after
    // mapping would still go by the undecorated size.
    const bool aside = model_->handedOffToSystemSettings();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      window_->move(placement(screen->availableGeometry(), window_->frameGeometry().size(), aside));
    // Recorded here so that applyPlacement below finds nothing to do and a newly opened window
    // does not slide.
    placedAside_ = aside;
  }
  bringWindowForward(*window_);
  // windowHandle() is null until the widget has a native window, so this follows bringing it
  // forward.
  if (QWindow* handle = window_->windowHandle()) platform::showOnAllDesktops(*handle);
  applyLevel();
  applyPlacement(model_->handedOffToSystemSettings());
}

void OnboardingWindowController::closeWindow() { window_->close(); }

bool OnboardingWindowController::isOpen() const { return window_->isVisible(); }

bool OnboardingWindowController::isOnTop() const {
  return window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void OnboardingWindowController::applyLevel() {
  const bool onTop = !OnboardingFlow::isPermissionStep(model_->step());
  Qt::WindowFlags flags = window_->windowFlags();
  if (flags.testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
  // Told to the window system directly: changing a shown widget's flags would hide it.
  window_->overrideWindowFlags(flags);
  // With no native window yet, the widget's stored flags are enough: they are used when one is
  // created.
  if (QWindow* handle = window_->windowHandle()) handle->setFlags(flags);
}

void OnboardingWindowController::applyPlacement(bool aside) {
  if (!window_->isVisible()) return;
  // An empty placedAside_ equals neither true nor false, so it never stops a placement.
  if (placedAside_ == aside) return;
  placedAside_ = aside;
  // The window's current screen is used, so one dragged to another monitor slides within that
  // monitor.
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = window_->frameGeometry();
  const QPoint target = placement(screen->availableGeometry(), frame.size(), aside);
  if (target == frame.topLeft()) return;
  auto* slide = new QPropertyAnimation(window_.get(), "pos", window_.get());
  slide->setDuration(250);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  // Starting from the present position lets a change in the middle of a slide continue from there
  // without a jump.
  slide->setStartValue(window_->pos());
  slide->setEndValue(target);
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingWindowController::onWindowClosed() {
  placedAside_.reset();
  model_->handleWindowClosed();
  emit windowClosed();
}

}  // namespace kestro
