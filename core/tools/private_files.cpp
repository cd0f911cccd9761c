#include "core/tools/private_files.h"

#include <algorithm>

#include "core/shell/support_folder.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"

namespace kestro::PrivateFiles {

namespace {

bool within(std::string_view path, std::string_view place) {
  if (place.empty() || !text::startsWith(path, place)) return false;
  return path.size() == place.size() || path[place.size()] == '/' || place == "/";
}

bool inAny(std::string_view realPath, const std::vector<std::string>& places, std::string_view home) {
  return std::any_of(places.begin(), places.end(),
                     [&](const std::string& place) { return inPlace(realPath, place, home); });
}

// The part of `path` below `place` (as written or at its real location), without its leading
// "/": empty for the place itself; none when the path is elsewhere.
std::optional<std::string_view> below(std::string_view path, const std::string& place, std::string_view home) {
  const auto rest = [&](std::string_view folder) -> std::optional<std::string_view> {
    if (!within(path, folder)) return std::nullopt;
    std::string_view remainder = path.substr(folder.size());
    while (!remainder.empty() && remainder.front() == '/') remainder.remove_prefix(1);
    return remainder;
  };
  if (auto remainder = rest(place)) return remainder;
  const std::optional<std::string> real = PathSafety::resolvedPath(place, home);
  if (real && *real != place) return rest(*real);
  return std::nullopt;
}

bool holdsHiddenName(std::string_view relative) {
  for (const std::string& name : text::split(relative, '/'))
    if (!name.empty() && name.front() == '.') return true;
  return false;
}

// Hidden in the home folder: some name between the home and the file begins with "." (only the
// names below an output folder count for a file in one).
bool isHidden(std::string_view path, const Places& places, const std::string& home) {
  if (!text::startsWith(path, "/")) return false;
  const std::optional<std::string_view> inHome = below(path, home, home);
  if (!inHome) return false;
  for (const std::string& output : places.outputFolders)
    if (const std::optional<std::string_view> inOutput = below(path, output, home)) return holdsHiddenName(*inOutput);
  return holdsHiddenName(*inHome);
}

void addOnce(std::vector<std::string>& list, const std::string& path) {
  std::string standardized = text::standardizedPath(path);
  if (std::find(list.begin(), list.end(), standardized) == list.end()) list.push_back(std::move(standardized));
}

}  // namespace

bool inPlace(std::string_view realPath, const std::string& place, std::string_view home) {
  if (within(realPath, place)) return true;
  const std::optional<std::string> real = PathSafety::resolvedPath(place, home);
  return real && *real != place && within(realPath, *real);
}

const std::vector<std::string>& homeEntries() {
  static const std::vector<std::string> entries{
      // Credentials of developer and cloud tools.
      ".ssh", ".aws", ".azure", ".kube", ".docker", ".config/gcloud", ".config/gh", ".config/hub", ".netrc",
      ".git-credentials", ".config/git/credentials", ".npmrc", ".yarnrc.yml", ".pypirc", ".cargo/credentials",
      ".cargo/credentials.toml", ".gem/credentials", ".m2/settings.xml", ".m2/settings-security.xml",
      ".gradle/gradle.properties", ".terraform.d/credentials.tfrc.json", ".vault-token", ".pgpass", ".my.cnf",
      ".s3cfg", ".boto", ".config/rclone", ".config/containers/auth.json",
      // Password stores and key databases.
      ".gnupg", ".password-store", ".local/share/keyrings", ".gnome2/keyrings", ".local/share/kwalletd",
      ".kde/share/apps/kwallet", ".kde4/share/apps/kwallet", ".pki", ".config/Bitwarden", ".config/1Password",
      // The X authority: whoever reads it may drive the display.
      ".Xauthority", ".ICEauthority",
      // Browser profiles: saved passwords, cookies, sessions.
      ".mozilla", ".librewolf", ".waterfox", ".config/google-chrome", ".config/google-chrome-beta",
      ".config/google-chrome-unstable", ".config/chromium", ".config/BraveSoftware", ".config/microsoft-edge",
      ".config/microsoft-edge-beta", ".config/microsoft-edge-dev", ".config/vivaldi", ".config/opera",
      ".local/share/epiphany",
      // Mail and messengers (their configuration holds the key to their databases).
      ".thunderbird", ".config/evolution", ".local/share/evolution", ".local/share/geary", ".config/Signal",
      ".config/Element", ".config/Slack", ".config/discord", ".local/share/TelegramDesktop", ".purple",
      // Snap and flatpak applications keep their whole state, profiles included, here.
      "snap", ".var/app"};
  return entries;
}

Places thisProcess() {
  const SupportFolderEnv env = currentSupportFolderEnv();
  Places places;
  places.home = env.home ? text::standardizedPath(*env.home) : std::string();
  const std::filesystem::path support = supportFolderPath(env);
  addOnce(places.kestroFolders, support.string());
  addOnce(places.kestroFolders, configFolderPath(env).string());
  addOnce(places.outputFolders, (support / projectsFolderName).string());
  if (const std::optional<std::filesystem::path> runtime = runtimeFolder())
    addOnce(places.kestroFiles, (*runtime / realtimeLogName).string());
  return places;
}

std::optional<Kind> classify(std::string_view realPath, const Places& places, std::string_view givenPath) {
  const std::string home = places.home.empty() ? std::string() : text::standardizedPath(places.home);
  if (!home.empty()) {
    const std::string base = home == "/" ? std::string() : home;
    for (const std::string& entry : homeEntries())
      if (inPlace(realPath, base + "/" + entry, home)) return Kind::credentials;
  }
  if (inAny(realPath, places.kestroFiles, places.home)) return Kind::kestro;
  if (inAny(realPath, places.kestroFolders, places.home) && !inAny(realPath, places.outputFolders, places.home))
    return Kind::kestro;
  if (!home.empty() && (isHidden(realPath, places, home) ||
                        (!givenPath.empty() && isHidden(text::standardizedPath(givenPath), places, home))))
    return Kind::hidden;
  return std::nullopt;
}

std::string reason(Kind kind) {
  switch (kind) {
    case Kind::credentials:
      return "it's among the private files Kestro never reads: credentials, passwords and keys, and the profiles of "
             "browsers, mail, messengers and sandboxed apps";
    case Kind::kestro:
      return "it's one of Kestro's own files (its settings, memory, records and logs), which Kestro never reads for "
             "the model";
    case Kind::hidden:
      return "it's hidden in your home folder (a name on its path begins with \".\"), where programs keep their "
             "settings, credentials, keys and caches, which Kestro never reads";
  }
  return {};
}

}  // namespace kestro::PrivateFiles
