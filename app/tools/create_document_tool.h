#pragma once
// create_document: writes a finished document as a new file (by default on the Desktop, named
// from the title and the time), or hands a python build script for a deck, a Word document or a
// workbook to the script runner. Every file it makes is recorded as created by the assistant, so
// that open_url and the delivery and reading tools accept it later.

#include "app/tools/created_documents.h"
#include "platform/workspace.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "core/documents/document_format.h"
#include "core/documents/document_script.h"

#include <optional>
#include <string>

namespace kestro {

// The documents subsystem's writers for the formats beyond plain text (html, rtf, doc, docx,
// pdf, pptx, xlsx). A writer creates a new file and never replaces one.
class DocumentWriter {
 public:
  virtual ~DocumentWriter() = default;
  // The failure's message for the model, or nothing when the file was written.
  virtual std::optional<std::string> write(DocumentFormat format, const std::string& content, const std::string& path,
                                           const std::optional<std::string>& title) = 0;
};

// Runs a python script that builds a pptx, docx or xlsx file at the path.
class DocumentScriptRunner {
 public:
  virtual ~DocumentScriptRunner() = default;
  virtual bool isPythonAvailable() = 0;
  // The run error (one lower-case sentence without a full stop), or nothing when the file was made.
  virtual QCoro::Task<std::optional<std::string>> render(DocumentScript::Runtime runtime, std::string script,
                                                         std::string path) = 0;
};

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
  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
