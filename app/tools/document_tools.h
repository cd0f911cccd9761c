#pragma once
// read_document (the text of one of the user's documents in the home folder) and
// deliver_document (a document the assistant made, into Google Docs, Slides, Sheets, Drive or
// opened here).
//
// read_document reads only inside the home folder, also after following links, and never the
// credential stores, browser and mail profiles the sandbox hides, nor Kestro's MCP server
// configuration.

#include <functional>
#include <memory>
#include <variant>
#include <string>
#include <vector>

#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"

namespace kestro {

class DocumentDelivery;
class DocumentReader;
class McpToolInvoker;

class DocumentTools {
 public:
  struct Services {
    DocumentReader& reader;
    DocumentDelivery& delivery;
  };

  DocumentTools(Services services, ToolEnvironment environment);

  // deliver_document's call of an MCP tool through the connected-app invoker: the tool's text, or
  // the sentence saying why it failed.
  static std::function<QCoro::Task<std::variant<std::string, std::string>>(ToolCall)> mcpCalls(McpToolInvoker& invoker);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> readDocument(ToolCall call);
  QCoro::Task<ToolExecutionResult> deliverDocument(ToolCall call);

  // Whether the path (tilde expanded) is, or lies in, a place read_document never reads.
  bool isDenied(const std::string& path) const;

 private:
  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
