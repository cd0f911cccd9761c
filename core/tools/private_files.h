#pragma once
// The one rule of what is never read for the model: everything hidden in the home folder (a file
// or folder whose name begins with ".", and all below it: where programs keep their settings,
// credentials, keys, profiles and caches, whichever program it is), the named entries that are
// not hidden (~/snap, where snap applications keep their whole state) or that should stay private
// wherever their links lead (~/.ssh, the password stores, the browser and mail profiles, ...), and
// every file Kestro keeps in its support, configuration and runtime folders. The projects the
// agent builds in the support folder are the user's results, not Kestro's records, and stay
// readable, although the support folder itself lies in the hidden ~/.local (only what is hidden
// inside a project, such as its .env, stays private).
//
// read_document, the smart reader's local PDF and the upload of a document ask `classify` with
// the file's real location (links resolved) and the path as they were given it before they open
// the file without following links; the sandbox hides the named home entries from the commands it
// runs (and shows it no home at all).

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
  hidden,       // hidden in the home folder: a name on its path below the home begins with "."
};

// What makes `realPath` private, if anything. `realPath` is an absolute path whose links are
// resolved; each place counts as written and at its own real location, so that ~/.ssh is
// private also when it is a link to a folder elsewhere in the home. The hidden rule holds for
// the real location and for `givenPath` (the absolute path as asked for, when the caller has
// one), so that neither a link with an ordinary name nor a hidden folder that links elsewhere
// leads into what is hidden.
std::optional<Kind> classify(std::string_view realPath, const Places& places, std::string_view givenPath = {});

// Whether `realPath` (absolute, links resolved) is `place` or lies below it, the place taken as
// written and at its real location ("~" in either stands for `home`).
bool inPlace(std::string_view realPath, const std::string& place, std::string_view home);

// Why such a file is not read, to follow "<what> won't read <file> — ": names the rule, never
// anything in the file.
std::string reason(Kind kind);

}  // namespace kestro::PrivateFiles
