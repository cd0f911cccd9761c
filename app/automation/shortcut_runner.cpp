/*
 * Runs a shortcut by name and turns the outcome into a success flag and one sentence for the user.
 * The exit code counts only when the program finished; the other outcomes return before it is
 * looked at.
 */
#include "app/automation/shortcut_runner.h"

#include "core/text/text.h"

namespace kestro {

// Whole seconds are written without a fraction: 30000 ms gives 30, while 1500 ms gives 1.5.
std::string limitSecondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  return text::generalNumber(static_cast<double>(ms) / 1000.0);
}

QCoro::Task<ShortcutRunResult> ShortcutRunner::run(std::string name) {
  using Status = platform::ScriptOutcome::Status;
  const platform::ScriptOutcome outcome = co_await shortcuts_.run(name);
  switch (outcome.status) {
    case Status::unavailable:
    case Status::failedToStart:
      co_return ShortcutRunResult{false, outcome.error};
    case Status::timedOut:
      co_return ShortcutRunResult{
          false, "“" + name + "” didn't finish within " + limitSecondsText(shortcuts_.runLimit()) + "s, so I stopped it."};
    case Status::finished:
      break;
  }
  // The program's own error text is preferred, and the exit code is named only when there is none.
  if (outcome.exitCode != 0) {
    co_return ShortcutRunResult{false, outcome.error.empty() ? "Exit code " + std::to_string(outcome.exitCode)
                                                             : outcome.error};
  }
  co_return ShortcutRunResult{true, outcome.output.empty() ? "OK" : outcome.output};
}

}  // namespace kestro
