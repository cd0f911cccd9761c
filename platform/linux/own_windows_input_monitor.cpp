#include "platform/linux/own_windows_input_monitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace kestro::platform {

namespace {

std::uint32_t modifiersOf(Qt::KeyboardModifiers modifiers) {
  std::uint32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= ShiftModifier;
  if (modifiers & Qt::ControlModifier) bits |= ControlModifier;
  if (modifiers & Qt::AltModifier) bits |= AltModifier;
  if (modifiers & Qt::MetaModifier) bits |= SuperModifier;
  return bits;
}

int buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return 3;
  }
}

}  // namespace

OwnWindowsInputMonitor::OwnWindowsInputMonitor() = default;

OwnWindowsInputMonitor::~OwnWindowsInputMonitor() {
  if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<int> OwnWindowsInputMonitor::addMonitor(std::uint32_t mask, Handler handler, Scope scope) {
  // Other applications' events never reach a Wayland client.
  if (scope == Scope::OtherApplications || !QCoreApplication::instance()) return std::nullopt;
  if (!filtering_) {
    QCoreApplication::instance()->installEventFilter(this);
    filtering_ = true;
  }
  const int token = next_++;
  monitors_[token] = Entry{mask, std::move(handler)};
  return token;
}

void OwnWindowsInputMonitor::removeMonitor(int token) { monitors_.erase(token); }

// Each event is seen once, at its window (a widget's copy of it follows).
bool OwnWindowsInputMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (monitors_.empty() || !qobject_cast<QWindow*>(watched)) return false;
  InputEvent e;
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      e.type = event->type() == QEvent::MouseMove            ? InputEvent::Type::MouseMoved
               : event->type() == QEvent::MouseButtonPress ? InputEvent::Type::MouseDown
                                                            : InputEvent::Type::MouseUp;
      e.button = buttonOf(mouse->button());
      e.location = Point{mouse->globalPosition().x(), mouse->globalPosition().y()};
      e.modifiers = modifiersOf(mouse->modifiers());
      break;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      e.type = InputEvent::Type::ScrollWheel;
      const QPoint delta = wheel->angleDelta();
      e.button = std::abs(delta.y()) >= std::abs(delta.x()) ? (delta.y() > 0 ? 0 : 1) : (delta.x() > 0 ? 2 : 3);
      e.location = Point{wheel->globalPosition().x(), wheel->globalPosition().y()};
      break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      e.type = event->type() == QEvent::KeyPress ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
      e.keyCode = key->nativeScanCode();
      e.keySym = key->nativeVirtualKey();
      e.modifiers = modifiersOf(key->modifiers());
      break;
    }
    default: return false;
  }
  deliver(e);
  return false;
}

void OwnWindowsInputMonitor::deliver(const InputEvent& event) {
  const std::uint32_t bit = maskOf(event.type);
  // A handler may remove monitors: the tokens are read first.
  std::vector<int> tokens;
  for (const auto& [token, entry] : monitors_)
    if (entry.mask & bit) tokens.push_back(token);
  for (int token : tokens)
    if (auto it = monitors_.find(token); it != monitors_.end()) it->second.handler(event);
}

}  // namespace kestro::platform
