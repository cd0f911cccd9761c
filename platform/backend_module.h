#pragma once
// The real backends that serve only some asks (text read from screen pictures, the text of PDFs,
// spoken commands, calendars and address books) live in shared modules of their own,
// libkestro_<name>.so, loaded the first time one of them is needed: the program starts, and
// rests, without tesseract, poppler, PocketSphinx or Evolution Data Server's client libraries and
// everything they pull in. Their factories hand back objects behind the same interfaces, so their
// callers never know.
//
// A module is looked for in lib/kestro beside the program's bin folder (where it is installed),
// then, for a program of the build tree, in that tree's module folder. A loaded module stays
// loaded.

#include <filesystem>
#include <string>

namespace kestro::platform {

// The address of `symbol` in the module `file` ("libkestro_ocr.so"), loading the module on first
// use; null when either cannot be found, with the dynamic linker's reason in `error` (and, the
// first time for each module, on standard error). Any thread.
void* backendModuleSymbol(const char* file, const char* symbol, std::string* error = nullptr);

// Where a file the build made for the program at `program` is looked for: `installed` (relative
// to the install prefix, "lib/kestro/libkestro_ocr.so") beside the program's bin folder when it
// is there; else `built`, its place in the build tree, for a program inside that build tree; else
// the installed place, which then fails to open under its own name.
std::filesystem::path ownFilePath(const std::filesystem::path& program, const std::filesystem::path& installed,
                                  const std::filesystem::path& built);
// The module `file`'s place for a program at `program`: lib/kestro beside it, or the build tree's.
std::filesystem::path backendModulePath(const std::filesystem::path& program, const char* file);
// This process's program file (/proc/self/exe).
std::filesystem::path runningProgram();

template <class Function>
Function* backendModuleEntry(const char* file, const char* symbol, std::string* error = nullptr) {
  return reinterpret_cast<Function*>(backendModuleSymbol(file, symbol, error));
}

}  // namespace kestro::platform
