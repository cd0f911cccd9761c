#pragma once
// Test support for the settings window on the private desktop (header only): a click with XTest
// on a widget once its pane has scrolled it into view and it has stopped moving, a picture of the
// screen for a look ($KESTRO_SETTINGS_SNAPSHOT_DIR), and a secret read back with secret-tool.

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

#include "app/testing/event_loop.h"
#include "app/testing/x11_input.h"

namespace kestro::testing {

// Waits until the widget is shown and stops moving (a widget added to a shown pane is shown by a
// queued event, the window manager places windows, panes lay out late).
inline void settleWidget(QWidget* w) {
  using namespace std::chrono_literals;
  waitUntil([&] { return w->isVisible(); }, 10s);
  QPoint at = w->mapToGlobal(QPoint(0, 0));
  waitUntil([&] {
    processEventsFor(60ms);
    return std::exchange(at, w->mapToGlobal(QPoint(0, 0))) == at;
  }, 10s);
}

// Brings the widget into view (its pane scrolls) and clicks its middle (or `at`); a check box on
// its box, since it answers on its box and label only.
inline void clickWidget(XTestInput& input, QWidget* w, std::optional<QPoint> at = std::nullopt) {
  using namespace std::chrono_literals;
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
      scroll->ensureWidgetVisible(w, 10, 40);
      break;
    }
  settleWidget(w);
  const QPoint middle = qobject_cast<QCheckBox*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
  const QPoint global = w->mapToGlobal(at.value_or(middle));
  input.click(global.x(), global.y());
  processEventsFor(120ms);
}

// The whole screen as "<name>.png" in $KESTRO_SETTINGS_SNAPSHOT_DIR (nothing when unset).
inline bool saveSnapshot(const char* name) {
  using namespace std::chrono_literals;
  const QString dir = QString::fromLocal8Bit(qgetenv("KESTRO_SETTINGS_SNAPSHOT_DIR"));
  if (dir.isEmpty()) return true;
  QDir().mkpath(dir);
  processEventsFor(150ms);
  return QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

// What secret-tool finds under the service and account.
inline std::string secretToolLookup(const QString& service, const std::string& account) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), service,
                                             QStringLiteral("account"), QString::fromStdString(account)});
  if (!tool.waitForFinished(20000)) return "(secret-tool did not answer)";
  return tool.readAllStandardOutput().toStdString();
}

}  // namespace kestro::testing
