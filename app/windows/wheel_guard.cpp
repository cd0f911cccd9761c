#include "app/windows/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>

namespace kestro {

namespace {

// A wheel would give the keyboard to a control whose policy has the wheel in it; clicks and Tab
// still do.
void withoutWheelFocus(QWidget& control) {
  if ((control.focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control.setFocusPolicy(Qt::StrongFocus);
}

// The guarded control `widget` is, or is part of (a spin box's line edit), within its window.
QWidget* guardedControl(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (WheelGuard::guards(w)) return w;
  return nullptr;
}

QAbstractScrollArea* enclosingScrollArea(QWidget* control) {
  for (QWidget* w = control->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

bool holdsKeyboard(const QWidget& control) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == &control || control.isAncestorOf(focus) || control.hasFocus());
}

}  // namespace

void WheelGuard::install() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || app->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
  app->installEventFilter(new WheelGuard(app));
  // Controls made before now are polished already.
  for (QWidget* w : QApplication::allWidgets())
    if (guards(w)) withoutWheelFocus(*w);
}

bool WheelGuard::guards(const QWidget* widget) {
  if (!widget || qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && guards(w)) withoutWheelFocus(*w);
    return false;
  }
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
  QWidget* control = guardedControl(static_cast<QWidget*>(watched));
  if (!control || holdsKeyboard(*control)) return false;
  // The page scrolls as if the wheel were over an empty part of it; with no page, nothing moves.
  if (QAbstractScrollArea* area = enclosingScrollArea(control)) {
    const std::unique_ptr<QEvent> copy(static_cast<QWheelEvent*>(event)->clone());
    QCoreApplication::sendEvent(area->viewport(), copy.get());
  }
  return true;
}

}  // namespace kestro
