#pragma once
// A browser's DevTools endpoint on 127.0.0.1 for the browser bridge's clients: /json/list over
// HTTP and Runtime.evaluate over the target's web socket, on one port. Tests set the target list
// and what each expression evaluates to, and read back what was asked.
//
//   testing::FakeDevTools devtools;
//   devtools.list = "[" + testing::FakeDevTools::page("https://example.com/a") + "]";
//   devtools.evaluate = [](const std::string&) { return testing::FakeDevTools::stringResult("Body text"); };
//   BrowserBridge bridge(workspace, http, scheduler, [&] { return devtools.port(); });

#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

class QTcpSocket;

namespace kestro::testing {

class FakeDevTools : public QObject {
 public:
  FakeDevTools();
  int port() const { return server_.serverPort(); }

  // A "page" target of the list.
  static std::string page(std::string url, std::string id = "A1B2");
  // Runtime.evaluate's result for a string value.
  static nlohmann::json stringResult(const std::string& value);

  std::string list = "[]";
  bool stall = false;  // the list is never answered
  int listRequests = 0;
  std::vector<std::string> expressions, paths, origins;
  // The "result" of Runtime.evaluate for an expression (by default the expression as a string).
  std::function<nlohmann::json(const std::string&)> evaluate = [](const std::string& e) { return stringResult(e); };

 private:
  void route(QTcpSocket* s);

  QTcpServer server_;
  QWebSocketServer sockets_;
};

}  // namespace kestro::testing
