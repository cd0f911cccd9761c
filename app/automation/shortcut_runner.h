#pragma once
// Runs one of the user's Shortcuts by name and answers a success flag and one sentence. Whether
// the name is one of the installed Shortcuts is the execution gate's question, asked before.

#include "platform/shortcuts.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <string>

namespace kestro {

struct ShortcutRunResult {
  bool ok = false;
  std::string message;
  friend bool operator==(const ShortcutRunResult&, const ShortcutRunResult&) = default;
};

class ShortcutRunner {
 public:
  explicit ShortcutRunner(platform::Shortcuts& shortcuts) : shortcuts_(shortcuts) {}

  // The time limit comes first, whatever the exit status: "“<name>” didn't finish within 30s,
  // so I stopped it.". Then a non-zero status: the error text, or "Exit code N". Otherwise the
  // Shortcut's output, or "OK".
  QCoro::Task<ShortcutRunResult> run(std::string name);

 private:
  platform::Shortcuts& shortcuts_;
};

// The limit as the sentence shows it: whole seconds ("30"), or a decimal for a shorter limit
// ("0.3").
std::string limitSecondsText(std::chrono::milliseconds limit);

}  // namespace kestro
