#pragma once
// The real backends that serve only some asks (text read from screen pictures, the text of PDFs,
// spoken commands, calendars and address books) live in shared modules of their own,
// libkestro_<name>.so, loaded the first time one of them is needed: the program starts, and
// rests, without tesseract, poppler, PocketSphinx or Evolution Data Server's client libraries and
// everything they pull in. Their factories hand back objects behind the same interfaces, so their
// callers never know.
//
// A module is looked for in lib/kestro beside the program's bin folder (where it is installed),
// then in the module folder of the build tree the program was built in (lib/kestro under the
// build folder). A loaded module stays loaded.

#include <filesystem>
#include <string>

namespace kestro::platform {

// The address of `symbol` in the module `file` ("libkestro_ocr.so"), loading the module on first
// use; null when either cannot be found, with the dynamic linker's reason in `error` (and, the
// first time for each module, on standard error). Any thread.
void* backendModuleSymbol(const char* file, const char* symbol, std::string* error = nullptr);

// Where the module `file` is looked for by a program at `program`: lib/kestro beside its bin
// folder when it is there, else the module folder of the build tree this was built in.
std::filesystem::path backendModulePath(const std::filesystem::path& program, const char* file);

template <class Function>
Function* backendModuleEntry(const char* file, const char* symbol, std::string* error = nullptr) {
  return reinterpret_cast<Function*>(backendModuleSymbol(file, symbol, error));
}

}  // namespace kestro::platform
