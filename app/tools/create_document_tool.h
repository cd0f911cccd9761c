#pragma once
// create_document: writes a finished document as a new file (by default on the Desktop, named
// from the title and the time), or hands a python build script for a deck, a Word document or a
// workbook to the script runner. Every file it makes is recorded as created by the assistant, so
// that open_url and the delivery and reading tools accept it later.

#include "app/documents/document_writer.h"
#include "app/documents/py_doc_runner.h"
#include "app/tools/created_documents.h"
#include "platform/workspace.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "core/documents/document_format.h"
#include "core/documents/document_script.h"

#include <optional>
#include <string>

namespace kestro {

class CreateDocumentTool {
 public:
  struct Services {
    CreatedDocuments& createdDocuments;
    platform::Workspace& workspace;
    DocumentWriter* writer = nullptr;               // absent: only md, txt, csv and json
    DocumentScriptRunner* scriptRunner = nullptr;   // absent: scripts fail with "isn't available yet"
  };

  CreateDocumentTool(Services services, ToolEnvironment environment);
  void registerInto(ToolHandlerTable& table);
  QCoro::Task<ToolExecutionResult> createDocument(ToolCall call);

 private:
  // Opens the made file: nothing when the desktop took it, else what follows
  // " (couldn't auto-open it).": empty when the desktop refused, the Open rule's sentence after a
  // space when the rule did.
  QCoro::Task<std::optional<std::string>> openDocument(std::string path);

  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
