// The session's one Kestro on a private session bus (the platform_linux_dbus CTest entry runs
// this binary under dbus-run-session): the first claim holds the name and serves the
// desktop's application interface; a caller on another connection is served, or refused what
// Kestro does not do.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "platform/session_instance.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;

// Skipping in SetUp also keeps the test body from running, so without the variable the test never
// claims the name on a real desktop session.
class DBusSessionInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRO_PRIVATE_BUS"))
      GTEST_SKIP() << "runs only on the private bus of platform_linux_dbus";
    testing::ensureCoreApplication();
  }
};

// Leaves the arguments to the caller, because they decide the signature by which the service picks
// the method.
QDBusMessage application(const QString& member) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(SessionInstance::kServiceName),
                                        QString::fromLatin1(SessionInstance::kObjectPath),
                                        QStringLiteral("org.freedesktop.Application"), member);
}

// Claims the name, then calls the interface from a second connection and checks both the D-Bus
// reply and the requests the instance emits, since either could be right without the other. At the
// end it releases the instance and checks that the name is free.
TEST_F(DBusSessionInstance, TheFirstClaimServesTheApplicationInterfaceToItsUser) {
  InstanceClaim claim = claimSessionInstance(LaunchRequest::show);
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::first) << claim.reason;
  ASSERT_TRUE(claim.instance);
  std::vector<LaunchRequest> heard;
  QObject::connect(claim.instance.get(), &SessionInstance::requested,
                   [&](LaunchRequest request) { heard.push_back(request); });

  // A later start is a connection of its own.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("later-start"));
  ASSERT_TRUE(other.isConnected());
  // The bus reports the owner by its unique connection name, which must be that of the process's
  // shared session connection, not of the second one.
  EXPECT_EQ(other.interface()->serviceOwner(QString::fromLatin1(SessionInstance::kServiceName)).value(),
            QDBusConnection::sessionBus().baseService());

  // One call and its expected result: either a request that must be heard, or the D-Bus error name
  // of the refusal.
  struct Call {
    QDBusMessage message;
    std::optional<LaunchRequest> request;  // none: refused
    const char* error;
  };
  QDBusMessage activate = application(QStringLiteral("Activate"));
  activate << QVariantMap();
  auto action = [](const char* name) {
    QDBusMessage call = application(QStringLiteral("ActivateAction"));
    call << QString::fromLatin1(name) << QVariantList() << QVariantMap();
    return call;
  };
  QDBusMessage open = application(QStringLiteral("Open"));
  open << QStringList{QStringLiteral("file:///etc/passwd")} << QVariantMap();
  QDBusMessage badArguments = application(QStringLiteral("ActivateAction"));
  // A lone integer gives the signature "i", so the call counts as an unknown method and its
  // argument is never read as an action name.
  badArguments << 7;
  // "Talk" beside "talk" shows that action names are case-sensitive, and "quit" that an unlisted
  // action is refused rather than ignored.
  const Call calls[] = {
      {activate, LaunchRequest::show, ""},
      {action("talk"), LaunchRequest::talk, ""},
      {action("type"), LaunchRequest::type, ""},
      {action("settings"), LaunchRequest::settings, ""},
      {action("quit"), std::nullopt, "org.freedesktop.DBus.Error.InvalidArgs"},
      {action("Talk"), std::nullopt, "org.freedesktop.DBus.Error.InvalidArgs"},
      {open, std::nullopt, "org.freedesktop.DBus.Error.NotSupported"},
      {badArguments, std::nullopt, "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.message.member().toStdString() + " " +
                 (call.message.arguments().isEmpty() ? std::string() : call.message.arguments().front().toString().toStdString()));
    heard.clear();
    // Caller and service share this process, so a blocking call could keep the service from
    // answering; the call is sent asynchronously and waited for with a time limit.
    QDBusPendingCall pending = other.asyncCall(call.message, 5000);
    ASSERT_TRUE(testing::waitUntil([&] { return pending.isFinished(); }, 10s));
    const QDBusMessage reply = pending.reply();
    if (call.request) {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
      // The service replies as soon as the request is queued, so the signal may come after the
      // reply and needs a wait of its own.
      ASSERT_TRUE(testing::waitUntil([&] { return !heard.empty(); }, 5s));
      EXPECT_EQ(heard, std::vector<LaunchRequest>{*call.request});
    } else {
      EXPECT_EQ(reply.errorName().toStdString(), call.error);
      // Gives a wrongly queued request time to arrive; checking at once would pass even if one
      // were on its way.
      testing::processEventsFor(50ms);
      EXPECT_TRUE(heard.empty());
    }
  }

  // Gone, it leaves the name free for the next first start.
  claim.instance.reset();
  // Asked through the second connection, so the answer comes from the bus and not from the side
  // that gave the name up.
  EXPECT_TRUE(testing::waitUntil(
      [&] { return !other.interface()->isServiceRegistered(QString::fromLatin1(SessionInstance::kServiceName)).value(); },
      10s));
  // Qt keeps a named connection open until it is disconnected by that name.
  QDBusConnection::disconnectFromBus(QStringLiteral("later-start"));
}

}  // namespace
}  // namespace kestro::platform
