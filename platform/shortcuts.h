#pragma once
// The user's Shortcuts through their command-line tool: running one by name and listing the
// installed ones. Every run is a child process with standard input closed (a Shortcut that asks
// for input gets end of input at once), both pipes drained, and a time limit after which the
// whole process group is stopped.
//
// Linux has no Shortcuts: where the program is missing, `run` answers `unavailable` with
// "Shortcuts isn't available on Linux, so I can't run “<name>”." and `list` answers no names
// with "Shortcuts isn't available on Linux." as its problem; nothing is started.

#include "platform/script_runner.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

struct ShortcutList {
  // The installed Shortcuts in the order the tool lists them (trimmed, blank lines dropped,
  // neither sorted nor de-duplicated); empty whenever they could not be listed.
  std::vector<std::string> names;
  // Why nothing could be listed, for the log: the unavailable sentence, a start failure, an exit
  // status or the time limit. Absent when the listing ran (output that is not UTF-8 lists
  // nothing).
  std::optional<std::string> problem;
};

// "Shortcuts isn't available on Linux, so I can't run “Name”."
std::string shortcutsUnavailableMessage(std::string_view name);

class Shortcuts {
 public:
  struct Options {
    QString program = QStringLiteral("/usr/bin/shortcuts");
    std::chrono::milliseconds runLimit{30'000};
    std::chrono::milliseconds listLimit{10'000};
  };

  Shortcuts();
  explicit Shortcuts(Options options);

  bool isAvailable() const;
  std::chrono::milliseconds runLimit() const { return options_.runLimit; }

  // program "run" name: the name is one argument, unchanged.
  QCoro::Task<ScriptOutcome> run(std::string name);
  // program "list", within the list limit.
  QCoro::Task<ShortcutList> list();

 private:
  Options options_;
};

}  // namespace kestro::platform
