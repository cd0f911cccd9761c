#pragma once
// deliver_document: puts a document the assistant created while it runs where the user wants it.
// Google Docs, Slides and Sheets get an editable converted copy (the file is staged on the
// integration service and uploaded by its Google Drive tool through the multi-execute tool of the
// integration server); when the conversion is refused it goes up unconverted instead. Google
// Drive gets the file as it is. The desktop opens it with its default application; Microsoft Word
// does not exist on Linux. The document itself never moves.

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/documents/document_destination.h"
#include "core/tools/private_files.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_execution_result.h"

namespace kestro {

class ComposioFileStaging;
class RuntimeToolRegistry;
struct ComposioStagedFile;

namespace platform {
class Workspace;
}

class DocumentDelivery {
 public:
  static constexpr std::string_view multiExecuteTool = "COMPOSIO_MULTI_EXECUTE_TOOL";
  static constexpr std::string_view uploadToolSlug = "GOOGLEDRIVE_UPLOAD_FILE";

  struct Services {
    RuntimeToolRegistry& tools;
    ComposioFileStaging& staging;
    platform::Workspace& workspace;
    // Runs an MCP tool call: its result text, or the sentence saying why it failed.
    std::function<QCoro::Task<std::variant<std::string, std::string>>(ToolCall)> invoke;
    // The user's own integration-service key stored for that server (blocking: called off the
    // main thread); none when there is none.
    std::function<std::optional<std::string>(const std::string& serverID)> integrationKey;
    // The assistant's record of the documents it created.
    std::function<std::optional<std::string>()> lastCreated;
    std::function<bool(const std::string& path)> wasCreated;
    // Its home expands "~"; opening here follows the Open rule (platform::judgeOpen) with these places.
    PrivateFiles::Places places;
  };

  struct UploadResult {
    std::string text;
    bool failed = false;
  };

  explicit DocumentDelivery(Services services) : services_(std::move(services)) {}

  QCoro::Task<ToolExecutionResult> run(ToolCall call);

  // The JSON of the upload tool's arguments, "mime_type" only when converting.
  static std::string uploadArguments(const ComposioStagedFile& staged, const std::optional<std::string>& convertTo);
  // Whether a tool result that came back reads as a failure (a failed inner tool, a complaint
  // about the arguments, an "error" member that is not null).
  static bool indicatesFailure(std::string_view resultText);
  static std::string receipt(const std::string& path, DocumentDestination destination, std::string_view resultText,
                             bool fellBackToNative);

 private:
  struct Router {
    std::string serverID;
    std::string toolName;
  };
  std::optional<std::string> resolveFile(const ToolCall& call) const;
  std::optional<Router> composioRouter() const;
  QCoro::Task<UploadResult> invokeUpload(ComposioStagedFile staged, std::optional<std::string> convertTo, Router router);
  QCoro::Task<ToolExecutionResult> deliverToCloud(ToolCall call, std::string path, DocumentDestination destination);
  QCoro::Task<ToolExecutionResult> deliverLocally(ToolCall call, std::string path, DocumentDestination destination);

  Services services_;
};

}  // namespace kestro
