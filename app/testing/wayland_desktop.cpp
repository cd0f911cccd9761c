#include "app/testing/wayland_desktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdlib>
#include <functional>

#include "app/testing/event_loop.h"

namespace kestro::testing {

void ensureWaylandDesktopApplication() {
  if (const char* display = std::getenv("DISPLAY"); display && *display && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  ensureCoreApplication();
}

namespace {

std::optional<QByteArray> swaymsg(const QStringList& arguments) {
  QProcess process;
  process.start("swaymsg", arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// The first node of the tree (depth first) for which `match` holds.
std::optional<QJsonObject> findNode(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match) {
  if (match(node)) return node;
  for (const char* children : {"nodes", "floating_nodes"})
    for (const QJsonValue& child : node.value(children).toArray())
      if (auto found = findNode(child.toObject(), match)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<QRect> swayWindowRect(qint64 pid) {
  const auto tree = swaymsg({"-t", "get_tree"});
  if (!tree) return std::nullopt;
  const auto node = findNode(QJsonDocument::fromJson(*tree).object(),
                             [&](const QJsonObject& n) { return n.value("pid").toInteger() == pid; });
  if (!node) return std::nullopt;
  // The container's rect holds its title bar and borders; the window's rect is the inside,
  // relative to it.
  const QJsonObject outer = node->value("rect").toObject();
  const QJsonObject inner = node->value("window_rect").toObject();
  return QRect(outer.value("x").toInt() + inner.value("x").toInt(), outer.value("y").toInt() + inner.value("y").toInt(),
               inner.value("width").toInt(), inner.value("height").toInt());
}

bool swayFocus(qint64 pid) {
  const auto answer = swaymsg({QString("[pid=%1]").arg(pid), "focus"});
  return answer && answer->contains("\"success\": true");
}

}  // namespace kestro::testing
