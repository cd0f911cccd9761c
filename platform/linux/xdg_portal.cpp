#include "platform/linux/xdg_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <atomic>

#include "core/fs/store_file.h"
#include "core/shell/support_folder.h"

namespace kestro::platform {

namespace {

constexpr const char* kRequest = "org.freedesktop.portal.Request";

// Catches one request's Response signal.
class ResponseCatcher final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void onResponse(uint response, const QVariantMap& results) { emit answered(response, results); }
 signals:
  void answered(uint response, QVariantMap results);
};

QString nextToken() {
  static std::atomic<int> counter{0};
  return QString::fromLatin1("kestro%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// Where the portal puts the request for a token: its path is made from the caller's unique
// name, so Kestro can listen there before it asks (the answer may come before the call returns).
QString requestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService();
  sender.remove(0, 1).replace('.', '_');
  return QString::fromLatin1("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

bool listen(QDBusConnection& bus, const QString& path, ResponseCatcher* catcher) {
  return bus.connect(kPortalService, path, kRequest, QString::fromLatin1("Response"), catcher,
                     SLOT(onResponse(uint, QVariantMap)));
}

}  // namespace

QCoro::Task<PortalAnswer> askPortal(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                                    std::chrono::milliseconds limit) {
  PortalAnswer answer;
  if (!bus.isConnected() || arguments.isEmpty()) {
    answer.failure = "there is no session bus";
    co_return answer;
  }
  const QString token = nextToken();
  QVariantMap options = arguments.back().toMap();
  options.insert(QString::fromLatin1("handle_token"), token);
  arguments.back() = options;

  auto catcher = std::make_unique<ResponseCatcher>();
  QString path = requestPath(bus, token);
  listen(bus, path, catcher.get());
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
  call.setArguments(arguments);
  // The portal answers the call at once with the request's path; the user's answer comes later.
  QDBusPendingCall pending = bus.asyncCall(call, 10000);
  std::optional<std::tuple<uint, QVariantMap>> response;
  QPointer<ResponseCatcher> guard(catcher.get());
  // The answer may come in before the call's reply has been read.
  QObject::connect(catcher.get(), &ResponseCatcher::answered,
                   [&response](uint code, const QVariantMap& results) { response.emplace(code, results); });
  const QDBusMessage reply = co_await pending;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    bus.disconnect(kPortalService, path, kRequest, QString::fromLatin1("Response"), catcher.get(),
                   SLOT(onResponse(uint, QVariantMap)));
    answer.failure = reply.errorMessage().isEmpty() ? std::string("the portal did not answer")
                                                    : reply.errorMessage().toStdString();
    co_return answer;
  }
  const QString given = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
  if (!given.isEmpty() && given != path) {
    // An older portal chose the path itself.
    bus.disconnect(kPortalService, path, kRequest, QString::fromLatin1("Response"), catcher.get(),
                   SLOT(onResponse(uint, QVariantMap)));
    path = given;
    listen(bus, path, catcher.get());
  }
  if (!response) {
    auto signalled = co_await qCoro(catcher.get(), &ResponseCatcher::answered, limit);
    if (signalled && !response) response = *signalled;
  }
  bus.disconnect(kPortalService, path, kRequest, QString::fromLatin1("Response"), catcher.get(),
                 SLOT(onResponse(uint, QVariantMap)));
  if (!response) {
    // No answer in time: the request (and any dialog of it) is withdrawn.
    bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, path, kRequest, QString::fromLatin1("Close")));
    answer.failure = "the portal did not answer in time";
    co_return answer;
  }
  const auto& [code, results] = *response;
  answer.results = results;
  answer.kind = code == 0 ? PortalAnswer::Kind::granted : code == 1 ? PortalAnswer::Kind::refused : PortalAnswer::Kind::failed;
  if (code > 1) answer.failure = "the portal could not do it";
  co_return answer;
}

std::optional<std::uint32_t> portalVersion(QDBusConnection bus, const QString& interface) {
  if (!bus.isConnected() || !bus.interface()) return std::nullopt;
  // Asking an absent portal must not start one: only a running portal (or one the bus can start)
  // is asked, and briefly.
  QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, QString::fromLatin1("org.freedesktop.DBus.Properties"),
                                                    QString::fromLatin1("Get"));
  get << interface << QString::fromLatin1("version");
  const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const std::uint32_t version = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toUInt(&ok);
  if (!ok) return std::nullopt;
  return version;
}

namespace {

std::filesystem::path tokenFile() { return supportFolder() / "desktop-consent.json"; }

QJsonObject loadTokens() {
  const fs::StoreLoad load = fs::loadStoreFile(tokenFile(), "desktop consent");
  if (load.status != fs::StoreLoad::Status::content) return {};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(load.bytes));
  if (!document.isObject()) {
    fs::setAsideDamaged(tokenFile(), "desktop consent", "not a JSON object");
    return {};
  }
  return document.object();
}

}  // namespace

std::optional<std::string> storedPortalToken(const std::string& name) {
  const QJsonValue value = loadTokens().value(QString::fromStdString(name));
  if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
  return value.toString().toStdString();
}

void storePortalToken(const std::string& name, const std::optional<std::string>& token) {
  QJsonObject tokens = loadTokens();
  if (token) tokens.insert(QString::fromStdString(name), QString::fromStdString(*token));
  else tokens.remove(QString::fromStdString(name));
  if (auto error = fs::writeAtomically(tokenFile(), QJsonDocument(tokens).toJson(QJsonDocument::Compact).toStdString(),
                                       fs::FileMode::Private))
    fs::reportProblem("desktop consent: " + error->message);
}

}  // namespace kestro::platform

#include "xdg_portal.moc"
