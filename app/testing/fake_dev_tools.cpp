#include "app/testing/fake_dev_tools.h"

#include <QTcpSocket>
#include <QWebSocket>

#include "app/testing/event_loop.h"
#include "core/json/json.h"

namespace kestro::testing {

FakeDevTools::FakeDevTools() : sockets_("fake devtools", QWebSocketServer::NonSecureMode) {
  ensureCoreApplication();
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, this, [this, s] { route(s); });
    }
  });
  connect(&sockets_, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* ws = sockets_.nextPendingConnection()) {
      // The web-socket server hands its sockets over: they go with the fake, or earlier when
      // the peer leaves.
      ws->setParent(this);
      connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
      paths.push_back(ws->requestUrl().path().toStdString());
      origins.push_back(ws->origin().toStdString());
      connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& m) {
        const auto call = json::parse(m.toStdString());
        const std::string expression = (*call)["params"]["expression"].get<std::string>();
        expressions.push_back(expression);
        nlohmann::json reply = {{"id", (*call)["id"]}, {"result", evaluate(expression)}};
        // An event before the answer, as the browser sends them.
        ws->sendTextMessage(R"({"method":"Runtime.executionContextCreated","params":{}})");
        ws->sendTextMessage(QString::fromStdString(reply.dump()));
      });
    }
  });
}

std::string FakeDevTools::page(std::string url, std::string id) {
  return nlohmann::json{{"type", "page"}, {"id", id}, {"url", url}}.dump();
}

nlohmann::json FakeDevTools::stringResult(const std::string& value) {
  return nlohmann::json{{"result", {{"type", "string"}, {"value", value}}}};
}

void FakeDevTools::route(QTcpSocket* s) {
  const QByteArray head = s->peek(4096);
  if (!head.contains("\r\n\r\n")) return;
  disconnect(s, &QTcpSocket::readyRead, this, nullptr);
  if (head.toLower().contains("upgrade: websocket")) {
    sockets_.handleConnection(s);
    return;
  }
  s->readAll();
  ++listRequests;
  if (stall) return;
  const QByteArray body = QByteArray::fromStdString(list);
  s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
  s->disconnectFromHost();
  // Accepted sockets are the server's children; one that has answered need not wait for it.
  if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
  else connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
}

}  // namespace kestro::testing
