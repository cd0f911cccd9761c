#pragma once
// The file work of the folder, undo, document and screenshot tools: moves that never replace
// anything, existence tests that do not follow a final symbolic link, and the system's wording of
// a failure ("Permission denied").

#include <optional>
#include <string>

namespace kestro::FileOperations {

// The system's sentence for an errno value, with a full stop ("Permission denied.").
std::string describeError(int error);
// A system description as a sentence: a full stop added when missing.
std::string asSentence(std::string description);

// Anything (a dangling symbolic link included) at the path.
bool exists(const std::string& path);
// A folder at the path (a link to a folder counts, as the file manager sees it).
bool isDirectory(const std::string& path);

// Where an entry really is: its folder's real location (every symbolic link on the way
// followed) joined with its own name, which is not followed (a link is itself the entry).
// Absent for a relative path or a link loop.
std::optional<std::string> realEntryLocation(const std::string& path);
// The path with every existing component's links followed (the folder itself included).
std::optional<std::string> realLocation(const std::string& path);

// Moves the item (a file, a folder, or a link itself) to the new path. Never replaces what is
// there ("File exists"); across file systems the item is copied, then removed. The failure's
// description, or nothing.
std::optional<std::string> moveItem(const std::string& from, const std::string& to);

// Creates the folder and any missing parents; the failure's description, or nothing.
std::optional<std::string> createDirectories(const std::string& path);

}  // namespace kestro::FileOperations
