#include "app/tools/folder_tools.h"

#include "app/tools/file_operations.h"
#include "core/text/collation.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "core/tools/file_organizer.h"
#include "core/tools/path_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace kestro {

namespace {

struct Entry {
  std::string name;
  bool isDirectory = false;
  std::optional<std::int64_t> size;
  std::optional<std::chrono::system_clock::time_point> modified;
};

std::string lastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string parentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

// The refusal for a path whose real location (links followed) breaks the folder rules that its
// written form passed; nothing when the path goes through no link or lands somewhere allowed.
std::optional<std::string> realLocationViolation(const std::string& resolved, const ToolEnvironment& env, bool isSource) {
  const std::string& home = env.home;
  const auto real = FileOperations::realEntryLocation(resolved);
  const auto realHome = FileOperations::realLocation(home);
  if (!real || !realHome) return "'" + FileOrganizer::displayName(resolved, home) + "' can't be resolved (too many symbolic links).";
  if (*real == resolved && *realHome == home) return std::nullopt;
  std::vector<std::string> ownFolders = env.ownFolders;
  for (const std::string& folder : env.ownFolders)
    if (auto realFolder = FileOperations::realLocation(folder)) ownFolders.push_back(*realFolder);
  return FileOrganizer::moveViolation(*real, *realHome, isSource, ownFolders);
}

}  // namespace

FolderTools::FolderTools(ActionHistory& history, ToolEnvironment environment)
    : history_(history), env_(std::move(environment)) {}

void FolderTools::registerInto(ToolHandlerTable& table) {
  table.set("list_folder", [this](ToolCall c, ToolCallContext) { return listFolder(std::move(c)); });
  table.set("move_file", [this](ToolCall c, ToolCallContext) { return moveFile(std::move(c)); });
  table.set("create_folder", [this](ToolCall c, ToolCallContext) { return createFolder(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> FolderTools::listFolder(ToolCall call) { co_return listFolderNow(std::move(call)); }
QCoro::Task<ToolExecutionResult> FolderTools::moveFile(ToolCall call) { co_return moveFileNow(std::move(call)); }
QCoro::Task<ToolExecutionResult> FolderTools::createFolder(ToolCall call) { co_return createFolderNow(std::move(call)); }

ToolExecutionResult FolderTools::listFolderNow(ToolCall call) const {
  const std::string path = ToolEnvironment::trimmedArgument(call, "path");
  if (PathSafety::holdsControlCharacter(path))
    return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("list_folder", path));
  if (path.empty()) return ToolExecutionResult::failed(std::move(call), "list_folder needs a non-empty 'path' (e.g. '~/Desktop').");
  const std::string resolved = FileOrganizer::resolve(path, env_.home);
  const bool includeHidden = text::lowercased(call.argument("include_hidden")) == "true";

  // A folder inside the home folder that is really somewhere else is not listed.
  if (PathSafety::isInsideHome(resolved, env_.home) && !PathSafety::isInsideHomeResolved(resolved, env_.home)) {
    return ToolExecutionResult::failed(
        std::move(call), "'" + resolved + "' leads outside your home folder through a symbolic link — list_folder won't follow it.");
  }
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return ToolExecutionResult::failed(std::move(call), "No folder at '" + resolved + "'.");
  if (!S_ISDIR(st.st_mode)) return ToolExecutionResult::failed(std::move(call), "'" + resolved + "' is a file, not a folder.");

  const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return ToolExecutionResult::failed(std::move(call),
                                       "Couldn't read '" + resolved + "': " + FileOperations::describeError(error));
  }
  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (!includeHidden && name.front() == '.') continue;
    Entry entry;
    entry.name = std::string(name);
    struct stat info {};
    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isDirectory = S_ISDIR(info.st_mode);
      if (S_ISREG(info.st_mode)) entry.size = static_cast<std::int64_t>(info.st_size);
      entry.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);

  if (entries.empty()) {
    std::string shown = FileOrganizer::displayName(resolved, env_.home);
    if (shown.empty()) shown = resolved;
    return ToolExecutionResult::succeeded(std::move(call), "'" + shown + "' is empty.");
  }
  const text::StandardCollator collator(env_.localeId);
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return collator.less(a.name, b.name);
  });
  const auto folders = std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.isDirectory; });
  const auto files = static_cast<std::ptrdiff_t>(entries.size()) - folders;

  const text::DateTextFormatter dates(text::DateTextFormatter::Style::mediumDate, env_.zoneId, env_.localeId);
  std::string out = resolved + " — " + std::to_string(files) + " files, " + std::to_string(folders) + " folders:";
  const std::size_t shown = std::min(entries.size(), kMaxListedEntries);
  for (std::size_t i = 0; i < shown; ++i) {
    const Entry& e = entries[i];
    out += '\n';
    if (e.isDirectory) {
      out += "[folder] " + e.name + "/";
      continue;
    }
    out += e.name;
    std::vector<std::string> parts;
    if (e.size) parts.push_back(text::byteCountFileStyle(*e.size));
    if (e.modified) parts.push_back(dates.format(*e.modified));
    if (!parts.empty()) out += " (" + text::join(parts, ", ") + ")";
  }
  if (entries.size() > kMaxListedEntries) {
    out += "\n…and " + std::to_string(entries.size() - kMaxListedEntries) +
           " more entries not shown. Organize these first, then list again.";
  }
  return ToolExecutionResult::succeeded(std::move(call), std::move(out));
}

ToolExecutionResult FolderTools::moveFileNow(ToolCall call) {
  const FileOrganizer::ParsedMoves parsed = FileOrganizer::parseMoves(call.argument("moves"));
  if (!parsed.ok) return ToolExecutionResult::failed(std::move(call), parsed.failure);

  std::vector<std::string> skipped;
  std::vector<FileOrganizer::ExecutedMove> executed;
  for (const auto& move : parsed.moves) {
    const std::string source = FileOrganizer::resolve(move.from, env_.home);
    const std::string to = FileOrganizer::resolve(move.to, env_.home);
    const std::string shown = FileOrganizer::displayName(source, env_.home);
    std::string target = to;
    std::string targetFolder = parentOf(to);
    if (text::endsWith(text::trimmedWhitespace(move.to), "/") || FileOperations::isDirectory(to)) {
      target = (to == "/" ? "" : to) + "/" + lastComponent(source);
      targetFolder = to;
    }
    if (auto refusal = FileOrganizer::validateMove(source, target, env_.home, env_.ownFolders)) {
      skipped.push_back(*refusal);
      continue;
    }
    // The same rules on the real locations: a link may not carry an item out of the home folder,
    // into ~/Library, or in from outside.
    if (auto refusal = realLocationViolation(source, env_, true)) {
      skipped.push_back(*refusal);
      continue;
    }
    if (auto refusal = realLocationViolation(target, env_, false)) {
      skipped.push_back(*refusal);
      continue;
    }
    if (!FileOperations::exists(source)) {
      skipped.push_back("'" + shown + "' doesn't exist — check the exact name with list_folder.");
      continue;
    }
    if (FileOperations::exists(target)) {
      skipped.push_back("Skipped '" + shown + "' — something already exists at '" +
                        FileOrganizer::displayName(target, env_.home) + "' (never overwrites).");
      continue;
    }
    if (!FileOperations::isDirectory(targetFolder)) {
      if (auto error = FileOperations::createDirectories(targetFolder)) {
        skipped.push_back("Couldn't move '" + shown + "': " + *error);
        continue;
      }
    }
    if (auto error = FileOperations::moveItem(source, target)) {
      skipped.push_back("Couldn't move '" + shown + "': " + *error);
      continue;
    }
    executed.push_back({source, target});
  }

  if (executed.empty()) return ToolExecutionResult::failed(std::move(call), "No files were moved:\n" + text::join(skipped, "\n"));
  const std::string count = std::to_string(executed.size());
  history_.push({ActionHistory::ActionKind::fileMoves, FileOrganizer::encodeExecutedMoves(executed),
                 "moved " + count + " item" + (executed.size() == 1 ? "" : "s")});
  std::vector<std::string> lines{"Moved " + count + " of " + std::to_string(parsed.moves.size()) + " item" +
                                 (parsed.moves.size() == 1 ? "" : "s") + "."};
  if (!skipped.empty()) {
    lines.push_back("NOT moved:");
    lines.insert(lines.end(), skipped.begin(), skipped.end());
  }
  lines.push_back("(The user can say \"undo\" to put everything back.)");
  return ToolExecutionResult::succeeded(std::move(call), text::join(lines, "\n"));
}

ToolExecutionResult FolderTools::createFolderNow(ToolCall call) const {
  const std::string path = ToolEnvironment::trimmedArgument(call, "path");
  if (PathSafety::holdsControlCharacter(path))
    return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("create_folder", path));
  if (path.empty()) return ToolExecutionResult::failed(std::move(call), "create_folder needs a non-empty 'path'.");
  const std::string resolved = FileOrganizer::resolve(path, env_.home);
  if (auto refusal = FileOrganizer::moveViolation(resolved, env_.home, false, env_.ownFolders))
    return ToolExecutionResult::failed(std::move(call), *refusal);
  if (auto refusal = realLocationViolation(resolved, env_, false))
    return ToolExecutionResult::failed(std::move(call), *refusal);
  const std::string shown = FileOrganizer::displayName(resolved, env_.home);
  if (FileOperations::isDirectory(resolved))
    return ToolExecutionResult::succeeded(std::move(call), "'" + shown + "' already exists.");
  if (FileOperations::exists(resolved))
    return ToolExecutionResult::failed(std::move(call), "A FILE already exists at '" + resolved + "' — pick another name.");
  if (auto error = FileOperations::createDirectories(resolved))
    return ToolExecutionResult::failed(std::move(call), "Couldn't create '" + resolved + "': " + *error);
  return ToolExecutionResult::succeeded(std::move(call), "Created folder '" + shown + "'.");
}

}  // namespace kestro
