#pragma once
// Small path and text rules for the tools that touch files, the clipboard and applications:
// paths stay inside the home folder, a screenshot is only written as a new PNG in the home
// folder and never through a symbolic link, an application name cannot smuggle a path or a line
// break, clipboard text is capped.
//
// `isInsideHome` is a text comparison. A handler that reads, writes or moves a file must also
// check `isInsideHomeResolved`, which follows symbolic links the way the kernel will, so that a
// link inside the home folder cannot carry a read or write out of it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace PathSafety {

constexpr std::size_t clipboardSizeCapBytes = 65536;  // bytes of UTF-8

enum class ScreenshotPathRejection { notUnderHome, existsAtPath, notPNGExtension, symlinkAtPath };

// What take_screenshot answers for a refusal; `path` is the given path with surrounding white
// space removed.
std::string message(ScreenshotPathRejection rejection, std::string_view path);

// A leading "~" or "~/" stands for the given home folder (core code has no user database;
// "~name" forms are left as they are and so are never inside).
std::string expandTilde(std::string_view path, std::string_view homeDirectory);

// Whether the path, "~" expanded and standardised lexically, is the home folder or lies below
// it. Symbolic links are not followed. A relative path or home folder is never inside.
bool isInsideHome(std::string_view path, std::string_view homeDirectory);

// The path's real location: "~" expanded, then every existing component resolved as the kernel
// would (symbolic links followed, ".." taken from the real parent). Components that do not exist
// yet are kept as written. Absent for a relative path, a link loop, or a component whose
// attributes cannot be read.
std::optional<std::string> resolvedPath(std::string_view path, std::string_view homeDirectory);

// Like `isInsideHome`, on the real locations of both the path and the home folder.
bool isInsideHomeResolved(std::string_view path, std::string_view homeDirectory);

// Whether the item at the path is itself a symbolic link (not followed); false when missing
// or unreadable.
bool defaultIsSymlink(const std::string& path);
// Whether anything, a dangling symbolic link included, is at the path (the final component is
// not followed, so a write can never go through a link that points elsewhere).
bool defaultFileExists(const std::string& path);

using PathTest = std::function<bool(const std::string&)>;

// Tested in order: extension, inside the home folder, nothing there yet, no symbolic link among
// the folders between the home folder and the file. The two tests are parameters so that the
// rule can be exercised without a file system.
std::optional<ScreenshotPathRejection> validateScreenshotDestination(
    std::string_view path, std::string_view homeDirectory,
    const PathTest& fileExists = defaultFileExists, const PathTest& isSymlink = defaultIsSymlink);

// Whether the path holds a NUL or another control character (U+0000 to U+001F, U+007F, U+0080 to
// U+009F). The kernel ends a path at its first NUL, so the rules would judge one path and the
// file system use another ("~/Documents\0/x" is "~/Documents"): every file tool refuses such a
// path before any other rule.
bool holdsControlCharacter(std::string_view path);
// "<tool> won't use a path that holds a control character: '<path>'." with each control
// character written as \uXXXX.
std::string controlCharacterRefusal(std::string_view tool, std::string_view path);

// Not empty once trimmed, and free of "/", line feed, carriage return and NUL.
bool isValidAppName(std::string_view name);

// The text cut to at most `cap` bytes without splitting a code point (a character made of
// several code points may still be split between them).
std::string clampClipboardText(std::string_view text, std::size_t cap);

}  // namespace PathSafety

}  // namespace kestro
