#pragma once
// The agent's project folders: one folder per project under "Projects" in the support folder,
// files written and read only inside it and never through a symbolic link, and a compact listing
// a model can read.
//
// Every step walks the folders below the project with openat and O_NOFOLLOW and writes by renaming
// a temporary file inside the final folder, so a command running at the same time cannot swap a
// folder for a link between a check and the write: a link among the folders is refused, a link
// in the file's own place is replaced, never followed. Reading a file keeps only what the model
// will see (its head and tail around the truncation line) while counting the rest, so a file of
// any size is read in one pass with bounded memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result/value_or_error.h"

namespace kestro::WorkspaceManager {

struct WorkspaceError {
  enum class Kind { badProject, pathEscapesProject, notFound, message };
  Kind kind = Kind::message;
  std::string value;  // the name or path as passed, or the whole sentence

  static WorkspaceError badProject(std::string name) { return {Kind::badProject, std::move(name)}; }
  static WorkspaceError pathEscapesProject(std::string path) { return {Kind::pathEscapesProject, std::move(path)}; }
  static WorkspaceError notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
  static WorkspaceError message(std::string sentence) { return {Kind::message, std::move(sentence)}; }

  // The sentence for the model and the user.
  std::string description() const;
  friend bool operator==(const WorkspaceError&, const WorkspaceError&) = default;
};

template <typename T>
using Result = ValueOrError<T, WorkspaceError>;

inline constexpr std::size_t maxListingEntries = 200;
inline constexpr std::int64_t readCharacterLimit = 12000;

// supportFolder()/Projects; not created here.
std::filesystem::path projectsRoot();

// The project's folder (the slug of the name under `root`), created with its parents when
// missing.
Result<std::filesystem::path> projectDirectory(std::string_view name, const std::filesystem::path& root);
Result<std::filesystem::path> projectDirectory(std::string_view name);

// Writes the text as the file at the relative path, creating the folders between; answers the
// file's path.
Result<std::filesystem::path> write(std::string_view content, std::string_view relativePath,
                                    const std::filesystem::path& project);

// A file's text clipped to `limit` characters (ToolOutputBudget's head, marker and tail), "(binary
// file, N bytes — not shown)" for bytes that are not UTF-8, or a folder's listing ("." is the
// project): one line per entry, path relative to the project, "name/" for a folder and
// "name (N bytes)" otherwise, hidden names skipped, at most 200 lines and then the cap line.
Result<std::string> read(std::string_view relativePath, const std::filesystem::path& project,
                         std::int64_t limit = readCharacterLimit);

}  // namespace kestro::WorkspaceManager
