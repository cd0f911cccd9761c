#pragma once
// The one rule of what is never read for the model: the credential stores of common tools, the
// password stores and key databases, the X authority, the browser, mail and messenger profiles
// (those of snap and flatpak applications too: everything under ~/snap and ~/.var/app is an
// application's own state), and every file Kestro keeps in its support, configuration and
// runtime folders. The projects the agent builds in the support folder are the user's results,
// not Kestro's records, and stay readable.
//
// read_document, the smart reader's local PDF and the upload of a document ask `classify` with
// the file's real location (links resolved) before they open it without following links; the
// sandbox hides the same home entries from the commands it runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::PrivateFiles {

// The home folder's private entries, relative to it, folders and files alike; a folder covers
// everything below it.
const std::vector<std::string>& homeEntries();

// Where the user's and Kestro's files are (absolute paths).
struct Places {
  std::string home;
  // Kestro's support and configuration folders: private with everything in them...
  std::vector<std::string> kestroFolders;
  // ...but for these folders in them, the agent's results (its projects).
  std::vector<std::string> outputFolders;
  // Kestro's files elsewhere (its log in the runtime folder).
  std::vector<std::string> kestroFiles;
};

// This process's places: $HOME (else the password database's home), the support and
// configuration folders, their "Projects" and the realtime log in the runtime folder.
Places thisProcess();

enum class Kind {
  credentials,  // a home entry of homeEntries()
  kestro,       // one of Kestro's own files
};

// What makes `realPath` private, if anything. `realPath` is an absolute path whose links are
// resolved; each place counts as written and at its own real location, so that ~/.ssh is
// private also when it is a link to a folder elsewhere in the home.
std::optional<Kind> classify(std::string_view realPath, const Places& places);

// Whether `realPath` (absolute, links resolved) is `place` or lies below it, the place taken as
// written and at its real location ("~" in either stands for `home`).
bool inPlace(std::string_view realPath, const std::string& place, std::string_view home);

// Why such a file is not read, to follow "<what> won't read <file> — ": names the rule, never
// anything in the file.
std::string reason(Kind kind);

}  // namespace kestro::PrivateFiles
