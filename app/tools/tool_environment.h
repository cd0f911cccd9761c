#pragma once
// What every built-in tool needs to know about where it runs: the user's home folder (injected,
// a temporary folder in tests), the zone and locale dates are shown in, and the clock.

#include "app/base/clock.h"
#include "core/tools/private_files.h"
#include "core/tools/tool_call.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct ToolEnvironment {
  std::string home;      // absolute, without a trailing slash
  std::string zoneId;    // IANA id; empty: the system's zone
  std::string localeId;  // ICU id; empty: the user's locale
  // Kestro's own folders (support and configuration; absolute, standardised): no file tool
  // writes or moves anything there.
  std::vector<std::string> ownFolders;
  // The agent's projects in them: the user's results, readable and openable.
  std::vector<std::string> outputFolders;
  // Kestro's own files outside those folders (its log in the runtime folder).
  std::vector<std::string> kestroFiles;
  const Clock* clock = &Clock::system();

  // The process's own: $HOME, the system's zone and locale, the real clock.
  static ToolEnvironment current();

  // The argument's text trimmed of white space and line breaks (empty when absent).
  static std::string trimmedArgument(const ToolCall& call, std::string_view key);
  // The places of the private-file rule and of the Open rule.
  PrivateFiles::Places privatePlaces() const { return {home, ownFolders, outputFolders, kestroFiles}; }
  // The desktop folder: XDG_DESKTOP_DIR from the home folder's user-dirs.dirs when it names
  // one, else home + "/Desktop".
  std::string desktopFolder() const;
  // A moment in the medium date style with the short time style, in this zone and locale.
  std::string shortDate(std::chrono::system_clock::time_point time) const;
};

}  // namespace kestro
