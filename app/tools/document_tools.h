#pragma once
// read_document (the text of one of the user's documents in the home folder) and
// deliver_document (a document the assistant made, into Google Docs, Slides, Sheets, Drive or
// opened here).
//
// read_document reads only inside the home folder, also after following links, and never a
// private file (PrivateFiles: credential stores, password stores, keys, app profiles, Kestro's
// own files). The file read is the file checked: its real location, opened without following
// links.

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

 private:
  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
