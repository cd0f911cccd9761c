/*
 * Lets a test look at and steer another program on a Sway desktop, with the program named by its
 * process id. Window position and focus go through the swaymsg command and its JSON tree, while
 * tray menus are reached over the session bus. Nothing is kept between calls: each one asks the
 * desktop afresh, blocks until it answers or times out, and reports failure as an empty result or
 * false.
 */
#include "app/testing/wayland_desktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdlib>
#include <functional>

#include "app/testing/event_loop.h"

namespace kestro::testing {

// Must run before anything else creates the application, because Qt reads QT_QPA_PLATFORM at that
// moment. With an X display present the test's own windows use it, unless the caller has already
// chosen a platform.
void ensureWaylandDesktopApplication() {
  if (const char* display = std::getenv("DISPLAY"); display && *display && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  ensureCoreApplication();
}

namespace {

std::optional<QByteArray> swaymsg(const QStringList& arguments) {
  QProcess process;
  process.start("swaymsg", arguments);
  // A program that cannot be started also ends here, since waiting for it fails.
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// The first node of the tree (depth first) for which `match` holds.
std::optional<QJsonObject> findNode(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match) {
  // A node is tested before its children, and tiled children before floating ones, so a process
  // with several windows yields the first in that order.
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
  // With a container at 100,50 and a window_rect of 2,25,396,273, the result is 102,75 with size
  // 396 by 273.
  return QRect(outer.value("x").toInt() + inner.value("x").toInt(), outer.value("y").toInt() + inner.value("y").toInt(),
               inner.value("width").toInt(), inner.value("height").toInt());
}

namespace {

// Any failure gives an invalid variant, which callers see as an empty list or an empty path after
// conversion.
QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << interface << name;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Get wraps its answer in a variant of its own, which is taken off here.
  return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

// The id of the entry with the label in a dbusmenu layout, (ia{sv}av), depth first.
std::optional<int> entryLabelled(const QDBusArgument& node, const QString& label) {
  int id = 0;
  QVariantMap properties;
  QVariantList children;
  node.beginStructure();
  node >> id >> properties >> children;
  node.endStructure();
  // The comparison is exact, and an entry without a label reads as an empty one, so the label
  // searched for must not be empty.
  if (properties.value(QStringLiteral("label")).toString() == label) return id;
  for (const QVariant& child : children) {
    // Each child of the layout arrives inside a variant and has to be unwrapped before it can be
    // read as a structure.
    const QVariant inner = child.canConvert<QDBusVariant>() ? qvariant_cast<QDBusVariant>(child).variant() : child;
    if (auto found = entryLabelled(qvariant_cast<QDBusArgument>(inner), label)) return found;
  }
  return std::nullopt;
}

}  // namespace

// Clicks through the bus, without opening the menu on screen: finds the tray item owned by the
// process, fetches its menu layout, looks up the entry's id and sends that id a click. The first
// item belonging to the process decides the result; later ones are not tried.
bool chooseTrayMenuEntry(qint64 pid, const QString& label) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QStringList items = property(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                     QStringLiteral("org.kde.StatusNotifierWatcher"),
                                     QStringLiteral("RegisteredStatusNotifierItems"))
                                .toStringList();
  for (const QString& item : items) {
    const qsizetype slash = item.indexOf('/');
    // Items are registered with or without a path: ":1.42/Item" splits into service ":1.42" and
    // path "/Item", while a name without a slash is used whole with the default path.
    const QString service = item.left(slash), path = slash >= 0 ? item.mid(slash) : QStringLiteral("/StatusNotifierItem");
    if (qint64(bus.interface()->servicePid(service).value()) != pid) continue;
    const QString menu = qvariant_cast<QDBusObjectPath>(
                             property(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")))
                             .path();
    if (menu.isEmpty()) return false;
    QDBusMessage layout = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                         QStringLiteral("GetLayout"));
    // Asks for the tree from the root (0), at every depth (-1), with all properties (empty list).
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
    // The reply holds the layout's revision first and the layout itself second.
    const auto id = entryLabelled(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), label);
    if (!id) return false;
    QDBusMessage event = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
    // True means the program answered the event; the action behind the entry may still be under
    // way.
    return bus.call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }
  return false;
}

std::optional<qint64> swayFocusedPid() {
  const auto tree = swaymsg({"-t", "get_tree"});
  if (!tree) return std::nullopt;
  const auto node = findNode(QJsonDocument::fromJson(*tree).object(), [](const QJsonObject& n) {
    // A focused node without a process id, such as an empty workspace, does not count, so the
    // result is then empty.
    return n.value("focused").toBool() && n.contains("pid");
  });
  if (!node) return std::nullopt;
  return node->value("pid").toInteger();
}

bool swayFocus(qint64 pid) {
  const auto answer = swaymsg({QString("[pid=%1]").arg(pid), "focus"});
  // The answer is matched as text, including the space after the colon.
  return answer && answer->contains("\"success\": true");
}

}  // namespace kestro::testing
