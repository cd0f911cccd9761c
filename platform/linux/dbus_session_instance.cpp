// The session's one Kestro on the session bus: the name, the application interface the desktop
// and a later start call, and the hand-over of a later start's request.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

#include "platform/linux/session_bus.h"
#include "platform/session_instance.h"

namespace kestro::platform {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");

// org.freedesktop.Application, the interface launchers call, whole: Activate opens Kestro (the
// panel), ActivateAction one of its actions; Open is refused as not supported, since Kestro takes
// no files.
const char* const kIntrospection =
    "<interface name=\"org.freedesktop.Application\">\n"
    "  <method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>\n"
    "  <method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>\n"
    "  <method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
    "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>\n"
    "</interface>\n";

// Declared ahead because the two classes refer to each other; handleMessage is defined below both,
// where deliver is known.
class BusSessionInstance;

// A virtual object receives the raw messages, so Qt neither matches methods nor checks arguments
// for it: handleMessage has to test signatures and send the replies itself.
class ApplicationObject final : public QDBusVirtualObject {
 public:
  explicit ApplicationObject(BusSessionInstance& owner) : owner_(owner) {}
  QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  BusSessionInstance& owner_;
};

// Stands for ownership of the session's name: it is created only after the name has been
// registered, and destroying it gives the name up.
class BusSessionInstance final : public SessionInstance {
 public:
  explicit BusSessionInstance(QDBusConnection bus) : bus_(std::move(bus)), object_(*this) {}
  ~BusSessionInstance() override {
    // The object is withdrawn while object_ still exists, so the bus connection isn't left with a
    // pointer to a destroyed member.
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    bus_.interface()->unregisterService(QString::fromLatin1(kServiceName));
  }

  bool serve() {
    // SingleNode serves just this path and none below it.
    return bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), &object_, QDBusConnection::SingleNode);
  }

  // Handed to the main thread: the bus may call from its own.
  void deliver(LaunchRequest request) {
    // The request is emitted later from the event loop, by which time the instance may have been
    // destroyed; the QPointer is then null and the request is dropped.
    QPointer<BusSessionInstance> self(this);
    QMetaObject::invokeMethod(
        this, [self, request] {
          if (self) emit self->requested(request);
        },
        Qt::QueuedConnection);
  }

 private:
  QDBusConnection bus_;
  ApplicationObject object_;
};

// Returning false leaves the message to Qt; true means that it has been answered here, and a
// refusal is an answer too.
bool ApplicationObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kInterface) return false;
  auto refuse = [&](const char* name, const QString& text) {
    connection.send(message.createErrorReply(QString::fromLatin1(name), text));
    return true;
  };
  // The bus lets in only its owner's connections; a caller of another uid is refused all the same.
  const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
  // A uid that can't be determined is refused just like a foreign one.
  if (!uid.isValid() || uid.value() != ::getuid())
    return refuse("org.freedesktop.DBus.Error.AccessDenied", QStringLiteral("Kestro serves only its own user."));
  const QString member = message.member();
  const QList<QVariant> arguments = message.arguments();
  // Checking the signature first makes arguments.at(0) below valid and a string. A known method
  // with other arguments falls through to UnknownMethod: ActivateAction with a single integer has
  // the signature "i", not "sava{sv}".
  if (member == QLatin1String("Activate") && message.signature() == QLatin1String("a{sv}")) {
    owner_.deliver(LaunchRequest::show);
  } else if (member == QLatin1String("ActivateAction") && message.signature() == QLatin1String("sava{sv}")) {
    const std::optional<LaunchRequest> request = requestOfAction(arguments.at(0).toString().toStdString());
    if (!request)
      return refuse("org.freedesktop.DBus.Error.InvalidArgs",
                    QStringLiteral("Kestro has no action \u201c%1\u201d.").arg(arguments.at(0).toString()));
    owner_.deliver(*request);
  } else if (member == QLatin1String("Open")) {
    // Matched by name alone, so Open gets this answer whatever its arguments are.
    return refuse("org.freedesktop.DBus.Error.NotSupported", QStringLiteral("Kestro opens no files."));
  } else {
    return refuse("org.freedesktop.DBus.Error.UnknownMethod", QStringLiteral("No such method: %1").arg(member));
  }
  // Says only that the request was queued; the caller may have this reply before requested is
  // emitted.
  connection.send(message.createReply());
  return true;
}

// The counterpart of handleMessage: the arguments streamed here must yield the signatures checked
// there, "a{sv}" for Activate and "sava{sv}" for ActivateAction. Both empty containers are
// therefore needed, though handleMessage doesn't read them.
QDBusMessage handOverCall(LaunchRequest request) {
  const QString service = QString::fromLatin1(SessionInstance::kServiceName);
  const QString path = QString::fromLatin1(SessionInstance::kObjectPath);
  if (request == LaunchRequest::show) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("Activate"));
    call << QVariantMap();
    return call;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("ActivateAction"));
  call << QString::fromUtf8(std::string(actionName(request)).c_str()) << QVariantList() << QVariantMap();
  return call;
}

}  // namespace

// Tries to take the name, and if another process holds it, passes the request to that process
// instead. The outcome is first (the caller must keep claim.instance alive to hold the name),
// handedOver, or failed with a reason. Without a session bus the claim comes back with its default
// values.
InstanceClaim claimSessionInstance(LaunchRequest request, std::chrono::milliseconds answerWithin) {
  InstanceClaim claim;
  std::optional<QDBusConnection> bus = sessionBusIfPresent();
  if (!bus || !bus->interface()) return claim;
  const QString name = QString::fromLatin1(SessionInstance::kServiceName);
  // A holder that ended between the claim and the hand-over leaves the name free: claim again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // DontQueueService makes a taken name fail at once instead of putting this process in line for
    // it; DontAllowReplacement keeps a later start from taking the name away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus->interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
      auto instance = std::make_unique<BusSessionInstance>(*bus);
      // On failure the local instance is destroyed on return, and its destructor releases the
      // name.
      if (!instance->serve()) {
        claim.outcome = InstanceClaim::Outcome::failed;
        claim.reason = "Kestro holds the session's name but could not serve it on the session bus.";
        return claim;
      }
      claim.outcome = InstanceClaim::Outcome::first;
      claim.instance = std::move(instance);
      return claim;
    }
    // Blocks this thread until the holder replies or answerWithin has passed.
    const QDBusMessage reply = bus->call(handOverCall(request), QDBus::Block, static_cast<int>(answerWithin.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
      claim.outcome = InstanceClaim::Outcome::handedOver;
      return claim;
    }
    // Only a missing holder is worth another try. Other errors, such as a timeout, mean that the
    // name has an owner, so claiming again would not help.
    if (busErrorKind(reply) != BusErrorKind::noService) {
      claim.outcome = InstanceClaim::Outcome::failed;
      claim.reason = "Kestro is running in this session but did not answer: " + busErrorText(reply);
      return claim;
    }
  }
  // Reached when in all three attempts the name could neither be registered nor found in service.
  claim.outcome = InstanceClaim::Outcome::failed;
  claim.reason = "Kestro could not take or reach the session's name on the session bus.";
  return claim;
}

}  // namespace kestro::platform
