#pragma once
// The folders the guard knows, in one place: the distribution's program and library folders, the
// places a user's own programs live on Linux, temporary and download folders, the process's own
// files under /proc and /dev, and Kestro's own folders with the files entries are imported from.

#include <functional>
#include <string>
#include <string_view>

#include "core/mcp/mcp_command_validator.h"

namespace kestro::command_guard {

using MCPCommandValidator::FileView;

// `path` is `folder` or lies below it (plain text, both standardized).
bool under(std::string_view path, std::string_view folder);
std::string asFolder(std::string_view path);
// A relative path as a program would open it: from `folder` when one is set (env -C), else from
// the working folder the server inherits.
std::string locatedIn(const std::string& path, const std::string& folder);

// ---- Where programs live -----------------------------------------------------------------------

// Below one of the six system roots.
bool underSystemRoot(std::string_view path);
// The system's library folders: the modules and tools the system, its interpreters and their
// package managers install. A script there is never an MCP server.
bool inLibraryFolder(std::string_view path);
// A program of the distribution's own: in its program folders (/usr/bin, /bin, /usr/sbin, /sbin,
// /usr/games) as written or by its real file, or with its real file in its library folders. A
// program npm installed globally (its real file in a package of node_modules) is the user's.
bool distributionProgram(const std::string& program, const FileView& view);
// The distribution's program folders: /usr/bin, /bin, /usr/sbin, /sbin, /usr/games.
bool inDistributionProgramFolder(std::string_view path);
// One of the places a user's programs live on Linux (see validate()): a program there is the
// user's, started like one below an allowed root.
bool usersProgramPlace(std::string_view folder, const FileView& view);
// A folder only root or this user can write to, all the way up, that is neither a temporary nor
// a download folder (a search path's folder of the user's own).
bool privatePlace(std::string_view folder, const FileView& view);
// A folder or file of the user's own to hand a runner (go run's folder, uv's editable project):
// private, and none of the system's, temporary or download folders, nor Kestro's own.
bool usersFolder(const std::string& path, const FileView& view);
// Files there come from elsewhere: /tmp, /var/tmp, /dev/shm, /run, and folders named tmp, temp or
// Downloads (below the home, only those under it count: a home may itself lie in /tmp).
bool temporaryOrDownload(std::string_view path, std::string_view home);

// Every place a value names (split at ":", ";", "," and blanks) is in the system's program or
// library folders: a class path, a module folder, a runtime's home, a browser's program.
bool namesOnlySystemPlaces(std::string_view value, bool bareNamesAreSystem);
// A value naming a program a runner starts is a path outside the system's roots and the user's
// program places ("3.12", "python3.12" and "gcc" are names it looks up).
bool namesProgramOutsidePlaces(std::string_view value, const FileView& view);

// ---- Where the entry's own text is -------------------------------------------------------------

// Whether an absolute path, taken as written, lies where the process's own environment, arguments
// and input are files (/proc/self/environ, /proc/self/cmdline, /dev/stdin, /dev/fd/N), which the
// entry itself writes, or in /sys. The server's own output streams and the other devices (a
// serial port, /dev/shm, /dev/null) are ordinary files.
bool inSystemPlace(std::string_view path);

// Whether a text names something there, as written or where it resolves: itself, what follows
// its first "/", and what follows each separator an option's value or a list of paths is written
// after ("--env-file=x", "/usr/bin:/dev/fd/3"); a relative path from `folder`, else from the
// working folder the server inherits.
bool reachesSystemPlace(std::string_view text, const std::string& folder, const FileView& view);
// Kestro's own folders hold the entry's own text (the MCP store keeps every value verbatim).
bool reachesOwnPlace(std::string_view text, const std::string& folder, const FileView& view);
// So does the file the entry was imported from.
bool reachesImportFile(std::string_view text, const std::string& folder, const FileView& view);

// Whether a path is one of Kestro's own folders or the import files, or holds one of them.
bool holdsOwnPlace(const std::string& path, const FileView& view);
bool holdsImportFile(const std::string& path, const FileView& view);

}  // namespace kestro::command_guard
