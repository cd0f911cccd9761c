/*
 * Lists folders, creates them and moves batches of items, on behalf of tool calls. The coroutines
 * copy the environment and the call's data into a job on Qt's global thread pool, wait for it and
 * return its answer. Moving has a second half: performMoves does the disk work and returns a
 * MoveBatch, and finishMoves turns that into an undo record and a sentence. Paths that will be
 * written to are resolved, checked as written, then checked at their real location, in that order,
 * before the disk is changed.
 */
#include "app/tools/folder_tools.h"

#include "app/tools/file_operations.h"
#include "core/automation/input_keys.h"
#include "core/text/collation.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "core/tools/file_organizer.h"
#include "core/tools/path_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace kestro {

namespace {

// The size is set only for regular files. If the entry's details can't be read, both optionals
// stay empty and it is listed by name alone.
struct Entry {
  std::string name;
  bool isDirectory = false;
  std::optional<std::int64_t> size;
  std::optional<std::chrono::system_clock::time_point> modified;
};

// std::filesystem gives an empty name for a path that ends in a slash, so the argument must not
// end in one.
std::string lastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string parentOf(const std::string& path) {
  // A bare name such as "a.txt" has an empty parent, which is turned into the root.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

// The refusal for a path whose real location (links followed) breaks the folder rules that its
// written form passed; nothing when the path goes through no link or lands somewhere allowed.
std::optional<std::string> realLocationViolation(const std::string& resolved, const ToolEnvironment& env, bool isSource) {
  const std::string& home = env.home;
  const auto real = FileOperations::realEntryLocation(resolved);
  // Home is resolved as well, because it may itself be reached through a link. If /home/u leads to
  // /data/u, an item really at /data/u/Desktop/a still counts as inside home; compared with the
  // written home it would look like an escape.
  const auto realHome = FileOperations::realLocation(home);
  // A location that can't be worked out is refused, never let through.
  if (!real || !realHome) return "'" + FileOrganizer::displayName(resolved, home) + "' can't be resolved (too many symbolic links).";
  // With no link involved there is nothing new to judge, so this returns without applying the
  // rules. That is right only because callers have already checked the written path.
  if (*real == resolved && *realHome == home) return std::nullopt;
  // The list keeps the written folders and adds their real locations, so an own folder reached
  // through a link is still recognised.
  std::vector<std::string> ownFolders = env.ownFolders;
  for (const std::string& folder : env.ownFolders)
    if (auto realFolder = FileOperations::realLocation(folder)) ownFolders.push_back(*realFolder);
  return FileOrganizer::moveViolation(*real, *realHome, isSource, ownFolders);
}

}  // namespace

// Carries the outcome from the worker to the main thread. Each move that was tried ends in exactly
// one of the two lists: as a pair of resolved paths if it worked, as a sentence if it didn't.
// Moves left over after a stop are in neither.
struct FolderTools::MoveBatch {
  std::vector<FileOrganizer::ExecutedMove> executed;
  std::vector<std::string> skipped;
  bool stopped = false;  // cancelled before every move was tried
};

FolderTools::FolderTools(ActionHistory& history, ToolEnvironment environment)
    : history_(history), env_(std::move(environment)) {}

// Only move_file is given the token; listing and creating run to their end once started.
void FolderTools::registerInto(ToolHandlerTable& table) {
  table.set("list_folder", [this](ToolCall c, ToolCallContext) { return listFolder(std::move(c)); });
  table.set("move_file",
            [this](ToolCall c, ToolCallContext context) { return moveFile(std::move(c), std::move(context.cancel)); });
  table.set("create_folder", [this](ToolCall c, ToolCallContext) { return createFolder(std::move(c)); });
}

// Each body works on a copy of the environment, so nothing of this object is touched off the
// main thread.
QCoro::Task<ToolExecutionResult> FolderTools::listFolder(ToolCall call) {
  QFuture<ToolExecutionResult> work =
      QtConcurrent::run([env = env_, call = std::move(call)]() mutable { return listing(env, std::move(call)); });
  ToolExecutionResult result = co_await work;
  co_return result;
}

QCoro::Task<ToolExecutionResult> FolderTools::createFolder(ToolCall call) {
  QFuture<ToolExecutionResult> work =
      QtConcurrent::run([env = env_, call = std::move(call)]() mutable { return creation(env, std::move(call)); });
  ToolExecutionResult result = co_await work;
  co_return result;
}

QCoro::Task<ToolExecutionResult> FolderTools::moveFile(ToolCall call, CancellationToken cancel) {
  // The batch is parsed before any work is queued, so one that can't be read moves nothing at all.
  const FileOrganizer::ParsedMoves parsed = FileOrganizer::parseMoves(call.argument("moves"));
  if (!parsed.ok) co_return ToolExecutionResult::failed(std::move(call), parsed.failure);
  // The flag is shared between the token's callback and the worker, and is atomic because they may
  // run on different threads.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  cancel.onCancel([stop] { stop->store(true); });
  QFuture<MoveBatch> work = QtConcurrent::run(
      [env = env_, moves = parsed.moves, stop] { return performMoves(env, moves, *stop); });
  MoveBatch batch = co_await work;
  co_return finishMoves(std::move(call), parsed.moves.size(), std::move(batch));
}

ToolExecutionResult FolderTools::listFolderNow(ToolCall call) const { return listing(env_, std::move(call)); }

ToolExecutionResult FolderTools::listing(const ToolEnvironment& env, ToolCall call) {
  const std::string path = ToolEnvironment::trimmedArgument(call, "path");
  // This comes before any system call, because a NUL would end the path early for the kernel while
  // the string checks see all of it.
  if (PathSafety::holdsControlCharacter(path))
    return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("list_folder", path));
  if (path.empty()) return ToolExecutionResult::failed(std::move(call), "list_folder needs a non-empty 'path' (e.g. '~/Desktop').");
  const std::string resolved = FileOrganizer::resolve(path, env.home);
  // Only "true", in any letter case, shows hidden entries; "yes" or "1" leaves them out.
  const bool includeHidden = text::lowercased(call.argument("include_hidden")) == "true";

  // A folder inside the home folder that is really somewhere else is not listed.
  if (PathSafety::isInsideHome(resolved, env.home) && !PathSafety::isInsideHomeResolved(resolved, env.home)) {
    return ToolExecutionResult::failed(
        std::move(call), "'" + resolved + "' leads outside your home folder through a symbolic link — list_folder won't follow it.");
  }
  // A path written outside home, such as /usr/share, is not stopped by the check above. stat
  // follows links, so a link to a folder is accepted as that folder.
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return ToolExecutionResult::failed(std::move(call), "No folder at '" + resolved + "'.");
  if (!S_ISDIR(st.st_mode)) return ToolExecutionResult::failed(std::move(call), "'" + resolved + "' is a file, not a folder.");

  // O_DIRECTORY makes the open fail if something other than a folder has taken the path since
  // stat. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    // errno is saved first because close may overwrite it. The descriptor is closed by hand only
    // here; once fdopendir succeeds it belongs to the stream, and closedir releases it.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return ToolExecutionResult::failed(std::move(call), "Couldn't read '" + resolved + "': " +
                                                            FileOperations::describeError(error) +
                                                            " If this is Desktop, Documents, or Downloads, your user "
                                                            "may need read permission on it (check the folder's "
                                                            "permissions).");
  }
  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // Entries skipped here are missing from the counts in the header too.
    if (!includeHidden && name.front() == '.') continue;
    Entry entry;
    entry.name = std::string(name);
    struct stat info {};
    // Links are described as themselves, not followed: a link to a folder is counted among the
    // files and gets a date but no size. The lookup goes through the open folder, so it doesn't
    // depend on the path still leading there.
    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isDirectory = S_ISDIR(info.st_mode);
      if (S_ISREG(info.st_mode)) entry.size = static_cast<std::int64_t>(info.st_size);
      entry.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);

  // A folder that holds only hidden entries is also reported as empty unless they were asked for.
  // The full path stands in when the display name is blank.
  if (entries.empty()) {
    std::string shown = FileOrganizer::displayName(resolved, env.home);
    if (shown.empty()) shown = resolved;
    return ToolExecutionResult::succeeded(std::move(call), "'" + shown + "' is empty.");
  }
  const text::StandardCollator collator(env.localeId);
  // Folders come first, then names in the order of the user's locale. Names that collate as equal
  // keep the order in which they were read.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return collator.less(a.name, b.name);
  });
  // Counted before the list is cut, so the header covers the whole folder even when only part of
  // it is shown.
  const auto folders = std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.isDirectory; });
  const auto files = static_cast<std::ptrdiff_t>(entries.size()) - folders;

  const text::DateTextFormatter dates(text::DateTextFormatter::Style::mediumDate, env.zoneId, env.localeId);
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
  // The subtraction is unsigned, so it must stay behind this test. With 620 entries, 500 are shown
  // and the line speaks of 120 more.
  if (entries.size() > kMaxListedEntries) {
    out += "\n…and " + std::to_string(entries.size() - kMaxListedEntries) +
           " more entries not shown. Organize these first, then list again.";
  }
  return ToolExecutionResult::succeeded(std::move(call), std::move(out));
}

// Moves run strictly in turn, so a later one sees what earlier ones did: after "a" went into "X/",
// the next may take "X/a". A refused or failed move adds its sentence and the batch goes on; moves
// already made are not rolled back.
FolderTools::MoveBatch FolderTools::performMoves(const ToolEnvironment& env,
                                                 const std::vector<FileOrganizer::Move>& moves,
                                                 const std::atomic<bool>& stop) {
  MoveBatch batch;
  std::vector<std::string>& skipped = batch.skipped;
  std::vector<FileOrganizer::ExecutedMove>& executed = batch.executed;
  for (const auto& move : moves) {
    // Looked at only between moves, so an item is not abandoned halfway through its own move.
    if (stop.load()) {
      batch.stopped = true;
      break;
    }
    const std::string source = FileOrganizer::resolve(move.from, env.home);
    const std::string to = FileOrganizer::resolve(move.to, env.home);
    const std::string shown = FileOrganizer::displayName(source, env.home);
    std::string target = to;
    std::string targetFolder = parentOf(to);
    // The trailing slash is looked for in the text as given, before resolving. "Images/" means
    // "into Images" even if that folder doesn't exist yet, and so does "Images" if it does;
    // otherwise the last part is the item's new name.
    if (text::endsWith(text::trimmedWhitespace(move.to), "/") || FileOperations::isDirectory(to)) {
      // The root is replaced by an empty text so that the result is "/a" and not "//a".
      target = (to == "/" ? "" : to) + "/" + lastComponent(source);
      targetFolder = to;
    }
    // The rules get the final target, with the item's name already added, since that is the path
    // that will be written.
    if (auto refusal = FileOrganizer::validateMove(source, target, env.home, env.ownFolders)) {
      skipped.push_back(*refusal);
      continue;
    }
    // The same rules on the real locations: a link may not carry an item out of the home folder,
    // into ~/Library, or in from outside.
    if (auto refusal = realLocationViolation(source, env, true)) {
      skipped.push_back(*refusal);
      continue;
    }
    if (auto refusal = realLocationViolation(target, env, false)) {
      skipped.push_back(*refusal);
      continue;
    }
    if (!FileOperations::exists(source)) {
      skipped.push_back("'" + shown + "' doesn't exist — check the exact name with list_folder.");
      continue;
    }
    if (FileOperations::exists(target)) {
      skipped.push_back("Skipped '" + shown + "' — something already exists at '" +
                        FileOrganizer::displayName(target, env.home) + "' (never overwrites).");
      continue;
    }
    if (!FileOperations::isDirectory(targetFolder)) {
      // Missing folders are made only after all checks have passed, so a refused move leaves no
      // new folder behind.
      if (auto error = FileOperations::createDirectories(targetFolder)) {
        skipped.push_back("Couldn't move '" + shown + "': " + *error);
        continue;
      }
    }
    if (auto error = FileOperations::moveItem(source, target)) {
      skipped.push_back("Couldn't move '" + shown + "': " + *error);
      continue;
    }
    // The final target is stored, not the one the caller wrote, because undo needs the place where
    // the item really is.
    executed.push_back({source, target});
  }
  return batch;
}

ToolExecutionResult FolderTools::finishMoves(ToolCall call, std::size_t batchSize, MoveBatch batch) {
  const std::vector<FileOrganizer::ExecutedMove>& executed = batch.executed;
  std::vector<std::string>& skipped = batch.skipped;
  // Added last, so the notice closes the list of skipped moves in both the failed and the partly
  // successful answer.
  if (batch.stopped) skipped.push_back(std::string(InputKeys::cancelled));
  // A batch that moved nothing returns before the history is touched, so undo doesn't meet an
  // empty record.
  if (executed.empty())
    return ToolExecutionResult::failed(std::move(call), "No files were moved:\n" + text::join(skipped, "\n"));
  const std::string count = std::to_string(executed.size());
  // The whole batch is one history entry, so a single undo covers all of its moves.
  history_.push({ActionHistory::ActionKind::fileMoves, FileOrganizer::encodeExecutedMoves(executed),
                 "moved " + count + " item" + (executed.size() == 1 ? "" : "s")});
  // The plural follows the size of the batch here, but the number of moves made in the history
  // text: one success out of four reads "Moved 1 of 4 items." and "moved 1 item".
  std::vector<std::string> lines{"Moved " + count + " of " + std::to_string(batchSize) + " item" +
                                 (batchSize == 1 ? "" : "s") + "."};
  if (!skipped.empty()) {
    lines.push_back("NOT moved:");
    lines.insert(lines.end(), skipped.begin(), skipped.end());
  }
  lines.push_back("(The user can say \"undo\" to put everything back.)");
  return ToolExecutionResult::succeeded(std::move(call), text::join(lines, "\n"));
}

ToolExecutionResult FolderTools::creation(const ToolEnvironment& env, ToolCall call) {
  const std::string path = ToolEnvironment::trimmedArgument(call, "path");
  if (PathSafety::holdsControlCharacter(path))
    return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("create_folder", path));
  if (path.empty()) return ToolExecutionResult::failed(std::move(call), "create_folder needs a non-empty 'path'.");
  const std::string resolved = FileOrganizer::resolve(path, env.home);
  if (auto refusal = FileOrganizer::moveViolation(resolved, env.home, false, env.ownFolders))
    return ToolExecutionResult::failed(std::move(call), *refusal);
  // Must follow the check of the written path, because this one returns nothing when no link is
  // involved.
  if (auto refusal = realLocationViolation(resolved, env, false))
    return ToolExecutionResult::failed(std::move(call), *refusal);
  const std::string shown = FileOrganizer::displayName(resolved, env.home);
  // An existing folder counts as success, so repeating the call does no harm. What passes this
  // test but exists is something other than a folder, which is refused next.
  if (FileOperations::isDirectory(resolved))
    return ToolExecutionResult::succeeded(std::move(call), "'" + shown + "' already exists.");
  if (FileOperations::exists(resolved))
    return ToolExecutionResult::failed(std::move(call), "A FILE already exists at '" + resolved + "' — pick another name.");
  if (auto error = FileOperations::createDirectories(resolved))
    return ToolExecutionResult::failed(std::move(call), "Couldn't create '" + resolved + "': " + *error);
  return ToolExecutionResult::succeeded(std::move(call), "Created folder '" + shown + "'.");
}

}  // namespace kestro
