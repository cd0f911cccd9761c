// The GlobalShortcuts portal: a session of Kestro's own, its two shortcuts bound in it, and the
// portal's Activated and Deactivated signals for that session.
//
// Each request answers on a Request object whose path the portal derives from the caller's name
// and a token the caller chooses; its Response is listened for before the request is sent, so
// that a quick answer is not missed.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <functional>
#include <map>

#include "platform/desktop_session.h"
#include "platform/desktop_shortcuts.h"
#include "platform/linux/session_bus.h"

namespace kestro::platform {

namespace {

// Obtains global shortcuts from the portal in a chain of asynchronous steps: start() asks for the
// interface's version, a good reply leads to CreateSession, its Response to BindShortcuts, and
// that one's Response to the bound state. Each step runs from the callback of the one before, and
// an error reply or a refusal on the way ends in fail(). Presses and trigger changes arrive as
// signals and are matched against the session's path. Outside Wayland, or without a session bus,
// the system factory hands out an object that is unavailable from the start.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal may be started on the first call, as the bus activates it.
constexpr int kCallLimitMs = 25000;

// One shortcut as the portal's methods and signals carry it: (sa{sv}).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

// Taking the argument as const selects the reading overloads of beginStructure and endStructure;
// the non-const ones used above write. The fields must be read in the order they were written.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace kestro::platform

// The macro specialises a Qt template, so it has to stand at global scope, which is why the
// namespaces close around it. It must also come before the first use of the type in a QVariant.
Q_DECLARE_METATYPE(kestro::platform::PortalShortcut)

namespace kestro::platform {

namespace {

using PortalShortcuts = QList<PortalShortcut>;

// a(sa{sv}) out of a variant that holds it as the bus delivered it.
PortalShortcuts shortcutsOf(const QVariant& value) {
  PortalShortcuts out;
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is checked before extracting, so a value of another shape gives an empty list.
    if (argument.currentSignature() == QLatin1String("a(sa{sv})")) argument >> out;
  }
  return out;
}

// A dictionary can arrive still marshalled as a QDBusArgument, which toMap() would not unpack. A
// value that is neither that nor a map gives an empty map.
QVariantMap mapOf(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() == QLatin1String("a{sv}")) return qdbus_cast<QVariantMap>(argument);
  }
  return value.toMap();
}

// The ids come back from the portal as text; one that is not in Kestro's own list gives nullopt,
// and the callers skip it.
std::optional<DesktopShortcut> shortcutOfId(const QString& id) {
  for (const DesktopShortcutInfo& info : desktopShortcutList())
    if (id == QLatin1String(info.id)) return info.shortcut;
  return std::nullopt;
}

class PortalDesktopShortcuts final : public DesktopShortcuts {
  Q_OBJECT
 public:
  explicit PortalDesktopShortcuts(QDBusConnection bus) : bus_(std::move(bus)) {
    // Both the structure and its list must be registered before either is marshalled, which
    // bindShortcuts() does.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
  }
  ~PortalDesktopShortcuts() override {
    if (!session_.isEmpty()) {
      // NoBlock sends the Close without waiting for an answer, so destruction does not hang on the
      // portal.
      bus_.call(QDBusMessage::createMethodCall(kPortal, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                               QStringLiteral("Close")),
                QDBus::NoBlock);
    }
  }

  void start() override {
    // The flag is never reset, so a second call does nothing, even after a failure.
    if (started_) return;
    started_ = true;
    // Only the session's own shortcuts count: the portal sends every session's signals.
    for (const char* name : {"Activated", "Deactivated"})
      bus_.connect(kPortal, kPortalPath, kShortcuts, QString::fromLatin1(name), this, SLOT(onShortcutSignal(QDBusMessage)));
    bus_.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
    QDBusMessage version = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    version << kShortcuts << QStringLiteral("version");
    // Only whether the property can be read matters here; the version number itself is not looked
    // at. An error reply means that there is no such interface or no portal to ask.
    call(version, [this](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ErrorMessage) {
        fail("The desktop offers no GlobalShortcuts portal (" + busErrorText(reply) + ").");
        return;
      }
      createSession();
    });
  }

  State state() const override { return state_; }
  std::string trigger(DesktopShortcut shortcut) const override {
    auto found = triggers_.find(shortcut);
    return found == triggers_.end() ? std::string() : found->second;
  }
  std::string unavailableReason() const override { return state_ == State::unavailable ? reason_ : std::string(); }

 private slots:
  void onShortcutSignal(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // session_ is empty until CreateSession has been answered, and nothing can be Kestro's before
    // that. Only the first two arguments, the session's path and the shortcut's id, are used.
    if (arguments.size() < 2 || session_.isEmpty()) return;
    if (arguments.at(0).value<QDBusObjectPath>().path() != session_) return;
    const std::optional<DesktopShortcut> shortcut = shortcutOfId(arguments.at(1).toString());
    if (!shortcut) return;
    if (message.member() == QLatin1String("Activated")) emit activated(*shortcut);
    else emit deactivated(*shortcut);
  }

  void onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != session_) return;
    noteTriggers(shortcutsOf(arguments.at(1)));
  }

  void onResponse(const QDBusMessage& message) {
    auto found = waiting_.find(message.path());
    if (found == waiting_.end()) return;
    // The callback is moved out and its entry erased before it runs, because it may send the next
    // request and so add to waiting_: the answer to CreateSession does so through bindShortcuts().
    std::function<void(uint, const QVariantMap&)> then = std::move(found->second);
    waiting_.erase(found);
    bus_.disconnect(kPortal, message.path(), kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) return;
    then(arguments.at(0).toUInt(), mapOf(arguments.at(1)));
  }

 private:
  // The watcher is a child of this object, so a reply that comes after destruction calls nothing.
  // A call that exceeds the time limit finishes with an error message, so callers handle it like a
  // refusal.
  void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
      // The watcher is still emitting its signal here, so it is deleted later, from the event
      // loop.
      watcher->deleteLater();
      then(watcher->reply());
    });
  }

  // Sends a portal request whose answer comes as a Response on its Request object.
  void request(QDBusMessage message, QVariantMap options, std::function<void(uint, const QVariantMap&)> then) {
    const QString token = QStringLiteral("kestro%1").arg(++tokens_);
    options.insert(QStringLiteral("handle_token"), token);
    // The path has to match the portal's own derivation. With the bus name ":1.42" and the first
    // token, the colon is dropped and the dot replaced, giving
    // "/org/freedesktop/portal/desktop/request/1_42/kestro1".
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    waiting_[path] = std::move(then);
    bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    // The options are the last argument of both portal methods used here, so callers add the other
    // arguments first and leave this one to request().
    message << options;
    call(message, [this, path](const QDBusMessage& reply) {
      // A good reply only says that the request was taken; the result comes with the Response.
      // After an error no Response is expected, so the waiting callback is dropped.
      if (reply.type() != QDBusMessage::ErrorMessage) return;
      waiting_.erase(path);
      fail("The desktop's shortcuts portal refused Kestro's request (" + busErrorText(reply) + ").");
    });
  }

  void createSession() {
    QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("kestro")}};
    request(QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, QStringLiteral("CreateSession")), options,
            [this](uint response, const QVariantMap& results) {
              session_ = results.value(QStringLiteral("session_handle")).toString();
              // Both conditions are needed: a response of 0 means success, but without a handle
              // there is no session to bind in.
              if (response != 0 || session_.isEmpty()) {
                fail("The desktop did not give Kestro a shortcuts session.");
                return;
              }
              bindShortcuts();
            });
  }

  void bindShortcuts() {
    PortalShortcuts wanted;
    for (const DesktopShortcutInfo& info : desktopShortcutList())
      wanted.push_back({QString::fromLatin1(info.id),
                        {{QStringLiteral("description"), QString::fromUtf8(info.description)},
                         {QStringLiteral("preferred_trigger"), QString::fromLatin1(info.preferredTrigger)}}});
    QDBusMessage bind = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, QStringLiteral("BindShortcuts"));
    bind << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(wanted) << QString();
    request(bind, {}, [this](uint response, const QVariantMap& results) {
      if (response != 0) {
        // In the portal's Response, 1 means that the user cancelled and other non-zero codes that
        // the request ended some other way.
        fail(response == 1 ? "The desktop's shortcuts for Kestro were declined."
                           : "The desktop could not bind Kestro's shortcuts.");
        return;
      }
      // The state is set first because noteTriggers() emits changed(), and its listeners should
      // already find the shortcuts bound.
      state_ = State::bound;
      noteTriggers(shortcutsOf(results.value(QStringLiteral("shortcuts"))));
      emit changed();
    });
  }

  // Only the shortcuts listed are updated; the others keep the trigger they had. If the portal
  // names just "talk" with "F9", the entry for "type" stays as it was. A listed shortcut without a
  // description gets an empty trigger.
  void noteTriggers(const PortalShortcuts& shortcuts) {
    for (const PortalShortcut& shortcut : shortcuts)
      if (std::optional<DesktopShortcut> which = shortcutOfId(shortcut.id))
        triggers_[*which] = shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
    emit changed();
  }

  // State and reason are both set before the signal, so a listener that asks for the reason gets
  // the new one.
  void fail(std::string reason) {
    state_ = State::unavailable;
    reason_ = std::move(reason);
    emit changed();
  }

  QDBusConnection bus_;
  bool started_ = false;
  State state_ = State::asking;
  std::string reason_;
  QString session_;
  int tokens_ = 0;
  // Callbacks by the path of their Request object, each held from before the request is sent until
  // its Response or an error reply.
  std::map<QString, std::function<void(uint, const QVariantMap&)>> waiting_;
  std::map<DesktopShortcut, std::string> triggers_;
};

// An X11 session (the gestures are heard there), or no session bus.
class NoDesktopShortcuts final : public DesktopShortcuts {
 public:
  explicit NoDesktopShortcuts(std::string reason) : reason_(std::move(reason)) {}
  void start() override {}
  State state() const override { return State::unavailable; }
  std::string trigger(DesktopShortcut) const override { return {}; }
  std::string unavailableReason() const override { return reason_; }

 private:
  std::string reason_;
};

}  // namespace

// The object does nothing until start() is called, so signals can be connected first without
// missing a change.
std::unique_ptr<DesktopShortcuts> makePortalDesktopShortcuts(const QDBusConnection& bus) {
  return std::make_unique<PortalDesktopShortcuts>(bus);
}

std::unique_ptr<DesktopShortcuts> makeSystemDesktopShortcuts() {
  if (desktopSession().kind != SessionKind::wayland)
    return std::make_unique<NoDesktopShortcuts>("Kestro hears the gestures itself in this session.");
  std::optional<QDBusConnection> bus = sessionBusIfPresent();
  if (!bus) return std::make_unique<NoDesktopShortcuts>("This session has no session bus, so no shortcuts portal.");
  return makePortalDesktopShortcuts(*bus);
}

}  // namespace kestro::platform

#include "portal_desktop_shortcuts.moc"
