/*
 * Plays the desktop portal on the session bus from a thread of its own. start() connects there,
 * registers one PortalObject for the portal's path and those below it, and blocks until that has
 * succeeded or failed. handleMessage() logs each call and then answers it, for dialog requests
 * with a request path followed by a Response signal. The test's thread and the portal's share one
 * State, whose mutex guards the settings and the log. The destructor gives up the name and stops
 * the thread before it drops the connection.
 */
#include "app/testing/fake_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>

#include "app/testing/event_loop.h"

namespace {

// A stream as the portal's Start answers it: a PipeWire node and its properties, (ua{sv}).
struct PortalStream {
  uint node = 0;
  QVariantMap properties;
};
// A pair of integers, (ii): a stream's position and size.
struct PortalPair {
  int first = 0;
  int second = 0;
};

// The structure brackets make this one (ii) value rather than two loose integers; the reading
// operator must take the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalPair& pair) {
  argument.beginStructure();
  argument << pair.first << pair.second;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalPair& pair) {
  argument.beginStructure();
  argument >> pair.first >> pair.second;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream) {
  argument.beginStructure();
  argument << stream.node << stream.properties;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream) {
  argument.beginStructure();
  argument >> stream.node >> stream.properties;
  argument.endStructure();
  return argument;
}

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, so both types are declared
// outside kestro::testing.
Q_DECLARE_METATYPE(PortalStream)
Q_DECLARE_METATYPE(PortalPair)

namespace kestro::testing {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// Qt keeps connections by name for the whole process, so the destructor must disconnect this one
// before another portal can open a fresh connection.
const QString kConnection = QStringLiteral("fake-portal");

// Turns the caller's unique bus name into a path element: ":1.42" becomes "1_42".
QString senderPart(const QDBusMessage& message) {
  QString sender = message.service();
  return sender.remove(0, 1).replace('.', '_');
}

// The arguments as a test reads them: object paths as text, maps as maps.
QVariantList plain(const QVariantList& arguments) {
  QVariantList out;
  for (const QVariant& argument : arguments) {
    if (argument.canConvert<QDBusObjectPath>() && argument.userType() == qMetaTypeId<QDBusObjectPath>())
      out << qvariant_cast<QDBusObjectPath>(argument).path();
    else if (argument.userType() == qMetaTypeId<QDBusArgument>())
      out << qdbus_cast<QVariantMap>(qvariant_cast<QDBusArgument>(argument));
    else if (argument.userType() == qMetaTypeId<QDBusVariant>())
      out << qvariant_cast<QDBusVariant>(argument).variant();
    else
      out << argument;
  }
  return out;
}

}  // namespace

struct FakePortal::State {
  mutable std::mutex mutex;
  std::vector<Call> calls;
  bool refuseStart = false;
  uint devices = 3;
  bool holdInput = false;
  std::vector<QDBusMessage> heldInput;
  std::optional<QDBusConnection> bus;  // the portal's own connection, served on its thread
  QString restoreToken = QStringLiteral("fake-restore-token");
  QImage screenshot;
  QString screenshotFolder;
  bool refuseScreenshot = false;
  QString lastScreenshot;
  int screenshots = 0;
};

namespace {

class PortalObject final : public QDBusVirtualObject {
 public:
  PortalObject(std::shared_ptr<FakePortal::State> state, QDBusConnection bus) : state_(std::move(state)), bus_(bus) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    const QString interface = message.interface(), method = message.member();
    {
      // Logged before any answer goes out, so a client that has its reply finds the call in
      // calls(). The block ends the lock early because answer() takes the same non-recursive
      // mutex.
      std::lock_guard lock(state_->mutex);
      state_->calls.push_back({interface, method, plain(message.arguments())});
    }
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && method == QLatin1String("Get")) {
      const QString asked = message.arguments().value(0).toString();
      // RemoteDesktop reports 2, ScreenCast 4 and Screenshot the final 2; an unknown interface is
      // refused below. The property name is not looked at.
      const uint version = asked == QLatin1String(kRemoteDesktop) ? 2 : asked == QLatin1String(kScreenCast) ? 4 : 2;
      const bool known = asked == QLatin1String(kRemoteDesktop) || asked == QLatin1String(kScreenCast) ||
                         asked == QLatin1String(kScreenshot);
      if (!known) return reply(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such interface")));
      return reply(message.createReply(QVariant::fromValue(QDBusVariant(version))));
    }
    const QVariantMap options = optionsOf(message);
    if (method == QLatin1String("CreateSession")) {
      // For caller ":1.42" and token "s1" this is /org/freedesktop/portal/desktop/session/1_42/s1.
      const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                  .arg(senderPart(message), options.value(QStringLiteral("session_handle_token")).toString());
      return answer(message, 0, {{QStringLiteral("session_handle"), session}});
    }
    // The choices are not stored: what Start grants comes from State alone. Methods are matched by
    // name only, so Start gets the same answer on either interface.
    if (method == QLatin1String("SelectDevices") || method == QLatin1String("SelectSources")) return answer(message, 0, {});
    if (method == QLatin1String("Start")) {
      std::lock_guard lock(state_->mutex);
      // In a portal Response, 0 means success, 1 cancelled by the user and 2 ended in some other
      // way. The mutex is already held, so answer() would deadlock here.
      if (state_->refuseStart) return answerLocked(message, 1, {});
      QList<PortalStream> streams;
      PortalStream stream;
      stream.node = 42;
      stream.properties.insert(QStringLiteral("position"), QVariant::fromValue(PortalPair{0, 0}));
      stream.properties.insert(QStringLiteral("size"), QVariant::fromValue(PortalPair{1280, 800}));
      streams << stream;
      return answerLocked(message, 0,
                          {{QStringLiteral("devices"), state_->devices},
                           {QStringLiteral("streams"), QVariant::fromValue(streams)},
                           {QStringLiteral("restore_token"), state_->restoreToken}});
    }
    if (method == QLatin1String("OpenPipeWireRemote")) {
      int fds[2];
      if (::pipe(fds) != 0) return reply(message.createErrorReply(QDBusError::Failed, QStringLiteral("no pipe")));
      // QDBusUnixFileDescriptor duplicates the descriptor, so both originals can be closed. The
      // client gets a pipe with no writer left and reads end of file at once. This method replies
      // directly, without a request object.
      const QDBusUnixFileDescriptor fd(fds[0]);
      ::close(fds[0]);
      ::close(fds[1]);
      return reply(message.createReply(QVariant::fromValue(fd)));
    }
    if (method == QLatin1String("Screenshot")) {
      std::lock_guard lock(state_->mutex);
      if (state_->refuseScreenshot) return answerLocked(message, 1, {});
      const QString file =
          QStringLiteral("%1/fake-portal-screenshot-%2.png").arg(state_->screenshotFolder).arg(++state_->screenshots);
      // Saving fails for a null image, as before setScreenshot(), or for a folder that does not
      // exist. The file number has gone up by then all the same.
      if (!state_->screenshot.save(file)) return answerLocked(message, 2, {});
      state_->lastScreenshot = file;
      return answerLocked(message, 0, {{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}});
    }
    if (method.startsWith(QLatin1String("Notify"))) {
      std::lock_guard lock(state_->mutex);
      // Returning true without a reply leaves the caller waiting until holdInputAnswers(false).
      // Calls that are not held drop through to the empty reply.
      if (state_->holdInput) {
        state_->heldInput.push_back(message);
        return true;
      }
    }
    // The notifications and Close: done.
    return reply(message.createReply());
  }

 private:
  static QVariantMap optionsOf(const QDBusMessage& message) {
    // Object paths and strings arrive already decoded, while a map arrives as a QDBusArgument, so
    // the first of those is taken as the options.
    for (const QVariant& argument : message.arguments())
      if (argument.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(qvariant_cast<QDBusArgument>(argument));
    return {};
  }

  bool reply(const QDBusMessage& answer) { return bus_.send(answer); }

  bool answer(const QDBusMessage& message, uint code, QVariantMap results) {
    std::lock_guard lock(state_->mutex);
    return answerLocked(message, code, std::move(results));
  }

  // The request's path goes back at once; the user's answer follows as its Response.
  bool answerLocked(const QDBusMessage& message, uint code, QVariantMap results) {
    const QString token = optionsOf(message).value(QStringLiteral("handle_token")).toString();
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(message), token);
    bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusConnection bus = bus_;
    // The zero timer fires from this thread's event loop after the handler has returned, so the
    // Response goes out behind the reply that carries its path. The lambda holds its own copies
    // and does not need this object.
    QTimer::singleShot(0, [bus, request, code, results]() mutable {
      QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
      response << code << results;
      bus.send(response);
    });
    return true;
  }

  std::shared_ptr<FakePortal::State> state_;
  QDBusConnection bus_;
};

}  // namespace

FakePortal::FakePortal() : state_(std::make_shared<State>()) {}

FakePortal::~FakePortal() {
  if (!thread_) return;
  // The portal's name goes with it, so that a later test's portal gets it.
  if (state_->bus) state_->bus->unregisterService(kService);
  // The thread's finish deletes kick and the PortalObject it owns, so that object is gone before
  // the connection is closed.
  thread_->quit();
  thread_->wait();
  state_->bus.reset();
  QDBusConnection::disconnectFromBus(kConnection);
}

bool FakePortal::start() {
  ensureCoreApplication();
  // Qt can only marshal types that are registered first; the list comes last because its signature
  // is made from its element's.
  qDBusRegisterMetaType<PortalPair>();
  qDBusRegisterMetaType<PortalStream>();
  qDBusRegisterMetaType<QList<PortalStream>>();
  thread_ = std::make_unique<QThread>();
  thread_->start();
  std::promise<QString> registered;
  auto answer = registered.get_future();
  auto state = state_;
  // The connection and the object live on the portal's thread, which serves them.
  QTimer* kick = new QTimer;
  // The timer is not started: it gives invokeMethod() an object that belongs to the portal's
  // thread, and later owns the PortalObject.
  kick->moveToThread(thread_.get());
  QMetaObject::invokeMethod(
      kick,
      [kick, state, &registered] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        if (!bus.isConnected()) {
          // Every way out of this lambda must set the promise once, since start() waits for it
          // without a limit.
          registered.set_value(QStringLiteral("no session bus"));
          return;
        }
        auto* object = new PortalObject(state, bus);
        object->setParent(kick);
        // SubPath also brings calls on session paths, such as Close, to this object. It is
        // registered before the name, so a client that sees the name finds the object behind it.
        if (!bus.registerVirtualObject(kPath, object, QDBusConnection::SubPath)) {
          registered.set_value(QStringLiteral("the portal's object could not be registered"));
          return;
        }
        if (!bus.registerService(kService)) {
          registered.set_value(QStringLiteral("the portal's name is taken"));
          return;
        }
        {
          // Stored only after success: a failed start leaves `bus` empty, and the destructor then
          // does not try to give up the name.
          std::lock_guard lock(state->mutex);
          state->bus = bus;
        }
        registered.set_value(QString());
      },
      Qt::QueuedConnection);
  QObject::connect(thread_.get(), &QThread::finished, kick, &QObject::deleteLater);
  error_ = answer.get();
  return error_.isEmpty();
}

void FakePortal::refuseStart(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuseStart = refuse;
}

void FakePortal::grantDevices(unsigned devices) {
  std::lock_guard lock(state_->mutex);
  state_->devices = devices;
}

void FakePortal::holdInputAnswers(bool hold) {
  std::lock_guard lock(state_->mutex);
  state_->holdInput = hold;
  // The handler tests holdInput under the same mutex, so no call can be added to the held ones
  // during this flush. They are answered in the order they came.
  if (hold || !state_->bus) return;
  for (const QDBusMessage& call : state_->heldInput) state_->bus->send(call.createReply());
  state_->heldInput.clear();
}

void FakePortal::setRestoreToken(const QString& token) {
  std::lock_guard lock(state_->mutex);
  state_->restoreToken = token;
}

void FakePortal::setScreenshot(const QImage& picture, const QString& folder) {
  std::lock_guard lock(state_->mutex);
  state_->screenshot = picture;
  state_->screenshotFolder = folder;
}

void FakePortal::refuseScreenshot(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuseScreenshot = refuse;
}

std::vector<FakePortal::Call> FakePortal::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

bool FakePortal::waitForCall(const QString& method, std::chrono::milliseconds limit) const {
  return waitUntil(
      [&] {
        // Each check searches the whole log, so a call made before the wait counts, whichever
        // interface it came on. The lock is released between checks to let the portal's thread log
        // new calls.
        std::lock_guard lock(state_->mutex);
        for (const Call& call : state_->calls)
          if (call.method == method) return true;
        return false;
      },
      limit);
}

QString FakePortal::lastScreenshotFile() const {
  std::lock_guard lock(state_->mutex);
  // Empty until a save has succeeded; a failed or refused request leaves the previous name.
  return state_->lastScreenshot;
}

}  // namespace kestro::testing
