// The guard's entry points, as the registry calls them.
#include "core/mcp/command_guard/chain.h"
#include "core/mcp/command_guard/environment.h"
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/mcp_command_validator.h"
#include "core/text/text.h"

namespace kestro::MCPCommandValidator {

// Gathers what the guard's checks need and hands it to them: validate and findWrappedPrograms
// build a Chain for one command, the others judge folders and variables. An empty optional means
// that nothing was refused. validate is given no environment, so a caller has to put an entry's
// variables to refusedEnvironment as well.
const std::vector<std::string>& systemRoots() {
  static const std::vector<std::string> roots{"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/",
                                              "/opt/homebrew/"};
  return roots;
}

std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const FileView& view) {
  // A copy, since the static list is shared by every call and must not grow with one caller's
  // roots. Empty roots are skipped because they name no place.
  std::vector<std::string> roots = systemRoots();
  if (!bundleRoot.empty()) roots.push_back(command_guard::asFolder(bundleRoot));
  for (const std::string& root : extraAllowedRoots) {
    if (!root.empty()) roots.push_back(command_guard::asFolder(root));
  }
  return command_guard::Chain(command, args, std::move(roots), view).run();
}

bool isProgramFolder(std::string_view folder, const FileView& view) {
  return command_guard::underSystemRoot(folder) || command_guard::usersProgramPlace(folder, view);
}

// Keeps the search path's order, which decides which of two programs of one name is found first.
// Repeats are dropped by exact spelling, so "/usr/bin" and "/usr/bin/" count as different.
std::vector<std::string> programFoldersOf(std::string_view searchPath, const FileView& view) {
  std::vector<std::string> folders;
  for (const std::string& folder : text::split(searchPath, ':'))
    if (isProgramFolder(folder, view) && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  return folders;
}

// A relative home would depend on the working folder, and "/" would turn "/bin" into a user's
// folder, so both give an empty list. The folders are not checked for existence.
std::vector<std::string> usersProgramFolders(std::string_view home) {
  std::vector<std::string> folders;
  if (!text::startsWith(home, "/") || home == "/") return folders;
  for (const char* below : {".local/bin", "bin", ".cargo/bin", "go/bin", ".bun/bin", ".deno/bin"})
    folders.push_back(command_guard::asFolder(home) + below);
  return folders;
}

FoundPrograms findWrappedPrograms(std::string_view command, std::vector<std::string> args, const FileView& view,
                                  const ProgramFinder& find) {
  // The chain reads this copy, which stays unchanged while args is moved into findWrapped.
  const std::vector<std::string> judged = args;
  return command_guard::Chain(command, judged, {}, view).findWrapped(std::move(args), find);
}

// Stops at the first refused variable in the map's order; others may be refused too.
std::optional<MCPEnvRefusal> refusedEnvironment(const std::optional<MCPStringMap>& env, const FileView& view) {
  if (!env) return std::nullopt;
  for (const auto& [key, value] : *env) {
    if (const auto family = command_guard::refusedVariable(key, value, view)) return MCPEnvRefusal{key, *family};
  }
  return std::nullopt;
}

std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env) {
  if (const std::optional<MCPEnvRefusal> refusal = refusedEnvironment(env)) return refusal->key;
  return std::nullopt;
}

}  // namespace kestro::MCPCommandValidator
