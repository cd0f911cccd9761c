#pragma once
// Folders that hold personal data: created 0700 by whoever needs them first, and the program's
// own folders checked without following symbolic links before they are tightened.

#include <filesystem>
#include <optional>
#include <string>

namespace kestro::fs {

// Creates every missing folder of `path` with mode 0700 (the umask cannot widen it); folders
// that exist already are left as they are. Answers a sentence naming the folder on failure.
std::optional<std::string> createPrivateDirectories(const std::filesystem::path& path);

// Makes `path` a real directory of this user with mode 0700: creates it (and its missing
// parents, 0700) when nothing is there, tightens a real directory of this user that is wider,
// and refuses anything else (a symbolic link, a file, another user's folder) without touching
// it. Answers a sentence for the user when it refuses or fails.
std::optional<std::string> ensurePrivateDirectory(const std::filesystem::path& path);

}  // namespace kestro::fs
