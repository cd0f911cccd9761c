#include "app/tools/document_tools.h"

#include <filesystem>

#include "app/documents/document_delivery.h"
#include "app/documents/document_reader.h"
#include "app/tools/connected_app_calls.h"
#include "core/text/text.h"
#include "core/threads/sandbox_layout.h"
#include "core/tools/path_safety.h"

namespace kestro {

namespace {

bool within(const std::string& path, const std::string& place) {
  return path == place || text::startsWith(path, place + "/");
}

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

bool DocumentTools::isDenied(const std::string& path) const {
  std::vector<std::string> places;
  for (const std::string& relative : SandboxLayout::deniedHomePaths()) places.push_back(env_.home + "/" + relative);
  for (const std::string& folder : env_.ownFolders) places.push_back(folder + "/mcp-servers.json");
  const std::string lexical = text::standardizedPath(PathSafety::expandTilde(path, env_.home));
  const std::optional<std::string> real = PathSafety::resolvedPath(path, env_.home);
  for (const std::string& place : places) {
    if (within(lexical, place)) return true;
    const std::optional<std::string> realPlace = PathSafety::resolvedPath(place, env_.home);
    if (real && realPlace && within(*real, *realPlace)) return true;
  }
  return false;
}

QCoro::Task<ToolExecutionResult> DocumentTools::readDocument(ToolCall call) {
  const std::string given = ToolEnvironment::trimmedArgument(call, "path");
  if (given.empty()) co_return ToolExecutionResult::failed(std::move(call), "read_document needs a 'path'.");
  if (PathSafety::holdsControlCharacter(given))
    co_return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("read_document", given));
  if (given.front() != '/' && given.front() != '~')
    co_return ToolExecutionResult::failed(std::move(call),
                                          "read_document 'path' must be an absolute path. Use find_file to locate it first.");
  // A link inside the home folder may point anywhere: the real location must be inside too.
  if (!PathSafety::isInsideHome(given, env_.home) || !PathSafety::isInsideHomeResolved(given, env_.home))
    co_return ToolExecutionResult::failed(std::move(call), "read_document won't read outside your home directory.");
  if (isDenied(given))
    co_return ToolExecutionResult::failed(std::move(call), "read_document won't read credential or browser files.");
  const std::string path = text::standardizedPath(PathSafety::expandTilde(given, env_.home));
  std::optional<std::string> sheet;
  if (call.arguments.count("sheet")) sheet = ToolEnvironment::trimmedArgument(call, "sheet");
  const std::string name = std::filesystem::path(path).filename().string();
  const DocumentReader::Result read = co_await services_.reader.read(path, std::move(sheet));
  if (const auto* error = std::get_if<DocumentReader::ReadError>(&read))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't read " + name + " \u2014 " + error->message + ".");
  co_return ToolExecutionResult::succeeded(std::move(call), "Contents of " + name + ":\n\n" + std::get<std::string>(read));
}

QCoro::Task<ToolExecutionResult> DocumentTools::deliverDocument(ToolCall call) {
  co_return co_await services_.delivery.run(std::move(call));
}

}  // namespace kestro
