#include "app/account_ui/sign_in_window_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include "app/account_ui/sign_in_flow_view.h"
#include "app/windows/window_forward.h"
#include "platform/desktop_windows.h"

namespace kestro {

class SignInWindowController::Window final : public QWidget {
 public:
  std::function<void()> onClosing;
  std::function<void(bool)> onActiveChanged;

  Window() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.043f, 0.039f, 0.067f));
    setPalette(p);
    resize(kFallbackWidth, kFallbackHeight);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (onClosing) onClosing();
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && onActiveChanged) onActiveChanged(isActiveWindow());
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Window managers may drop the desktop hint while a window is unmapped.
    if (QWindow* handle = windowHandle()) platform::showOnAllDesktops(*handle);
  }
};

SignInWindowController::SignInWindowController(SignInWindowServices services, std::optional<std::string> prefillEmail,
                                               bool returning, bool openedFromSettings,
                                               std::function<void()> onFinished, QObject* parent)
    : QObject(parent), openedFromSettings_(openedFromSettings) {
  model_ = std::make_unique<SignInFlowModel>(std::move(services.operations), services.scheduler, services.clock,
                                             std::move(prefillEmail), returning);
  window_ = std::make_unique<Window>();
  window_->setWindowTitle(returning ? QStringLiteral("Sign back in to Kestro") : QStringLiteral("Set up Kestro"));
  QPointer<QWidget> weakWindow(window_.get());
  view_ = new SignInFlowView(
      *model_,
      [weakWindow] {
        if (weakWindow) weakWindow->close();
      },
      std::move(services.openURL), window_.get(), &services.clock);
  view_->move(0, 0);
  window_->onClosing = [this] { onWindowClosing(); };
  window_->onActiveChanged = [this](bool active) { view_->setWindowActive(active); };
  // The native window exists from here on, so the desktop hint is on it before it is mapped.
  window_->winId();
  if (QWindow* handle = window_->windowHandle()) platform::showOnAllDesktops(*handle);
  resizeToFit();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  QPointer<SignInWindowController> self(this);
  fitting_ = connect(model_.get(), &SignInFlowModel::changed, this, [self] {
    // After the change has been applied everywhere.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->resizeToFit();
        },
        Qt::QueuedConnection);
  });
  model_->setOnFinished([self, onFinished = std::move(onFinished)] {
    if (onFinished) onFinished();
    if (self && self->window_) self->window_->close();
  });
  view_->setWindowActive(false);
}

SignInWindowController::~SignInWindowController() {
  disconnect(fitting_);
  if (window_) {
    window_->onClosing = nullptr;
    window_->onActiveChanged = nullptr;
  }
  if (model_) model_->cancel();
}

QWidget* SignInWindowController::window() const { return window_.get(); }

bool SignInWindowController::isWindowVisible() const { return window_ && window_->isVisible(); }

void SignInWindowController::resizeToFit() {
  if (!window_ || !view_) return;
  QSize size = view_->sizeHint();
  if (size.width() < 1 || size.height() < 1) size = QSize(kFallbackWidth, kFallbackHeight);
  if (note_ && !note_->text().isEmpty()) {
    // Under the page, as wide as it less its margins.
    constexpr int margin = 24;
    const int width = size.width() - 2 * margin;
    const int height = note_->heightForWidth(width);
    note_->setGeometry(margin, size.height(), width, height);
    size.setHeight(size.height() + height + margin);
  }
  window_->setFixedSize(size);
}

void SignInWindowController::setReachNote(const QString& note) {
  if (!window_) return;
  if (!note_) {
    note_ = new QLabel(window_.get());
    note_->setObjectName(QStringLiteral("reachNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    QFont font = note_->font();
    font.setPixelSize(12);
    note_->setFont(font);
    note_->setStyleSheet(QStringLiteral("QLabel { color: rgba(235, 235, 245, 0.62); }"));
  }
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  resizeToFit();
}

QString SignInWindowController::reachNote() const { return note_ ? note_->text() : QString(); }

void SignInWindowController::present() {
  resizeToFit();
  bringWindowForward(*window_);
  if (QWindow* handle = window_->windowHandle()) platform::showOnAllDesktops(*handle);
}

void SignInWindowController::invalidate() {
  model_->cancel();
  disconnect(fitting_);
  if (window_) window_->close();
}

void SignInWindowController::onWindowClosing() {
  model_->cancel();
  disconnect(fitting_);
  view_->setWindowActive(false);
}

}  // namespace kestro
