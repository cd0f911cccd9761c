#include "app/tools/document_tools.h"

#include <filesystem>

#include "app/documents/document_delivery.h"
#include "app/documents/document_reader.h"
#include "app/tools/connected_app_calls.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"
#include "core/tools/private_files.h"

namespace kestro {

namespace {

QCoro::Task<std::variant<std::string, std::string>> callThrough(McpToolInvoker* invoker, ToolCall call) {
  const McpInvokeResult result = co_await invoker->invoke(call, CancellationToken());
  if (const auto* error = std::get_if<McpInvokeError>(&result))
    co_return std::variant<std::string, std::string>(std::in_place_index<1>, ConnectedAppCalls::errorMessage(*error, call));
  co_return std::variant<std::string, std::string>(std::in_place_index<0>, std::get<std::string>(result));
}

}  // namespace

DocumentTools::DocumentTools(Services services, ToolEnvironment environment)
    : services_(services), env_(std::move(environment)) {}

std::function<QCoro::Task<std::variant<std::string, std::string>>(ToolCall)> DocumentTools::mcpCalls(
    McpToolInvoker& invoker) {
  return [invoker = &invoker](ToolCall call) { return callThrough(invoker, std::move(call)); };
}

void DocumentTools::registerInto(ToolHandlerTable& table) {
  table.set("read_document", [this](ToolCall c, ToolCallContext) { return readDocument(std::move(c)); });
  table.set("deliver_document", [this](ToolCall c, ToolCallContext) { return deliverDocument(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> DocumentTools::readDocument(ToolCall call) {
  const std::string given = ToolEnvironment::trimmedArgument(call, "path");
  if (given.empty()) co_return ToolExecutionResult::failed(std::move(call), "read_document needs a 'path'.");
  if (PathSafety::holdsControlCharacter(given))
    co_return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("read_document", given));
  if (given.front() != '/' && given.front() != '~')
    co_return ToolExecutionResult::failed(std::move(call),
                                          "read_document 'path' must be an absolute path. Use find_file to locate it first.");
  // The path is resolved once, judged at its real location (a link inside the home folder may
  // point anywhere), and that very location is what the reader opens, without following links:
  // links planted or swapped meanwhile make the read fail, never lead elsewhere.
  const std::optional<std::string> real = PathSafety::resolvedPath(given, env_.home);
  const std::optional<std::string> realHome = PathSafety::resolvedPath(env_.home, env_.home);
  if (!PathSafety::isInsideHome(given, env_.home) || !real || !realHome || !PathSafety::isInsideHome(*real, *realHome))
    co_return ToolExecutionResult::failed(std::move(call), "read_document won't read outside your home directory.");
  const std::string path = text::standardizedPath(PathSafety::expandTilde(given, env_.home));
  if (const std::optional<PrivateFiles::Kind> kind = PrivateFiles::classify(*real, env_.privatePlaces(), path))
    co_return ToolExecutionResult::failed(std::move(call),
                                          "read_document won't read " + path + " \u2014 " + PrivateFiles::reason(*kind) + ".");
  std::optional<std::string> sheet;
  if (call.arguments.count("sheet")) sheet = ToolEnvironment::trimmedArgument(call, "sheet");
  const std::string name = std::filesystem::path(path).filename().string();
  const DocumentReader::Result read = co_await services_.reader.read(*real, std::move(sheet));
  if (const auto* error = std::get_if<DocumentReader::ReadError>(&read))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't read " + name + " \u2014 " + error->message + ".");
  co_return ToolExecutionResult::succeeded(std::move(call), "Contents of " + name + ":\n\n" + std::get<std::string>(read));
}

QCoro::Task<ToolExecutionResult> DocumentTools::deliverDocument(ToolCall call) {
  co_return co_await services_.delivery.run(std::move(call));
}

}  // namespace kestro
