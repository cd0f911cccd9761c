// The MCP client the protocol's conformance runner drives: `mcp_conformance_probe <server URL>`,
// with the scenario in MCP_CONFORMANCE_SCENARIO. It speaks through Kestro's own HTTPTransport and
// MCPClient: the handshake, the tool list, and for "tools_call" a call of "add_numbers". Exits 0
// when every step succeeded; prints each step on standard output.

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <iostream>

#include "app/base/scheduler.h"
#include "app/mcp/http_transport.h"
#include "app/mcp/mcp_client.h"
#include "app/net/http_client.h"

namespace {

using namespace kestro;

QCoro::Task<> probe(QUrl url, std::string scenario) {
  HttpClient http;
  QtScheduler scheduler;
  auto transport = std::make_shared<HTTPTransport>(url, MCPStringMap{}, http);
  MCPClient client(transport, scheduler);
  int status = 1;
  co_await client.start();
  MCPOutcome<MCPInitializeResult> initialized = co_await client.initialize("Kestro", "0.1", 30);
  if (!initialized.ok()) {
    std::cout << "initialize failed: " << initialized.error().diagnostic() << std::endl;
  } else {
    std::cout << "initialized: " << initialized.value().serverInfo.name << " "
              << initialized.value().protocolVersion << std::endl;
    MCPOutcome<std::vector<MCPToolDescriptor>> tools = co_await client.listTools(30);
    if (!tools.ok()) {
      std::cout << "tools/list failed: " << tools.error().diagnostic() << std::endl;
    } else {
      std::cout << "tools: " << tools.value().size() << std::endl;
      status = 0;
      if (scenario == "tools_call") {
        MCPArgumentObject arguments{{"a", std::int64_t{2}}, {"b", std::int64_t{3}}};
        MCPOutcome<MCPCallToolResult> called = co_await client.callTool("add_numbers", arguments, 30);
        if (!called.ok()) {
          std::cout << "tools/call failed: " << called.error().diagnostic() << std::endl;
          status = 1;
        } else {
          for (const MCPContent& item : called.value().content) std::cout << "result: " << item.value << std::endl;
        }
      }
    }
  }
  co_await client.shutdown();
  QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: mcp_conformance_probe <server URL>" << std::endl;
    return 2;
  }
  QUrl url(QString::fromLocal8Bit(argv[argc - 1]));
  // The runner names its own loopback server "localhost"; speak to it on 127.0.0.1 only.
  if (url.host() == QStringLiteral("localhost")) url.setHost(QStringLiteral("127.0.0.1"));
  const std::string scenario = qEnvironmentVariable("MCP_CONFORMANCE_SCENARIO").toStdString();
  QTimer::singleShot(0, [url, scenario] { probe(url, scenario); });
  return app.exec();
}
