/*
 * Builds the settings the tools run with from the current process, then answers path and date
 * questions from them. The desktop lookup starts from the home folder: it reads the settings file
 * below it and puts it in place of $HOME in the value it finds.
 */
#include "app/tools/tool_environment.h"

#include "core/fs/atomic_file.h"
#include "core/text/date_text.h"
#include "core/text/text.h"

#include <cstdlib>

namespace kestro {

ToolEnvironment ToolEnvironment::current() {
  ToolEnvironment env;
  const char* home = std::getenv("HOME");
  env.home = text::standardizedPath(home && *home ? home : "/");
  PrivateFiles::Places places = PrivateFiles::thisProcess();
  env.ownFolders = std::move(places.kestroFolders);
  env.outputFolders = std::move(places.outputFolders);
  env.kestroFiles = std::move(places.kestroFiles);
  return env;
}

std::string ToolEnvironment::trimmedArgument(const ToolCall& call, std::string_view key) {
  return text::trimmed(call.argument(key));
}

std::string ToolEnvironment::desktopFolder() const {
  // user-dirs.dirs lines read: XDG_DESKTOP_DIR="$HOME/Schreibtisch"
  if (const auto dirs = fs::readFile(home + "/.config/user-dirs.dirs")) {
    for (const auto& raw : text::split(*dirs, '\n')) {
      const std::string line = text::trimmed(raw);
      constexpr std::string_view key = "XDG_DESKTOP_DIR=";
      if (!text::startsWith(line, key)) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // Dropping five characters removes $HOME and keeps the slash: with home /home/u,
      // "$HOME/Desk" becomes /home/u/Desk.
      if (text::startsWith(value, "$HOME/")) value = home + value.substr(5);
      // A relative value, or one that comes down to the home folder itself, is passed over and the
      // scan goes on.
      if (!value.empty() && value.front() == '/' && text::standardizedPath(value) != home)
        return text::standardizedPath(value);
    }
  }
  return home + "/Desktop";
}

std::string ToolEnvironment::shortDate(std::chrono::system_clock::time_point time) const {
  return text::mediumDateShortTime(time, zoneId, localeId);
}

}  // namespace kestro
