/*
 * Runs and lists Shortcuts by starting the configured program through runScriptProcess. Both run
 * and list first check that the program is executable and answer without starting anything when it
 * is not. run passes the outcome on unchanged, while list reduces it to either names or a problem,
 * never both.
 */
#include "platform/shortcuts.h"

#include "core/text/text.h"

namespace kestro::platform {

std::string shortcutsUnavailableMessage(std::string_view name) {
  return "Shortcuts isn't available on Linux, so I can't run “" + std::string(name) + "”.";
}

Shortcuts::Shortcuts() : Shortcuts(Options{}) {}
Shortcuts::Shortcuts(Options options) : options_(std::move(options)) {}

bool Shortcuts::isAvailable() const { return isExecutableProgram(options_.program); }

QCoro::Task<ScriptOutcome> Shortcuts::run(std::string name) {
  if (!isAvailable()) {
    ScriptOutcome outcome;
    outcome.status = ScriptOutcome::Status::unavailable;
    outcome.error = shortcutsUnavailableMessage(name);
    co_return outcome;
  }
  QStringList arguments{QStringLiteral("run"), QString::fromStdString(name)};
  co_return co_await runScriptProcess(options_.program, std::move(arguments), options_.runLimit);
}

QCoro::Task<ShortcutList> Shortcuts::list() {
  ShortcutList listing;
  if (!isAvailable()) {
    listing.problem = "Shortcuts isn't available on Linux.";
    co_return listing;
  }
  QStringList arguments{QStringLiteral("list")};
  const ScriptOutcome outcome = co_await runScriptProcess(options_.program, std::move(arguments), options_.listLimit);
  // The status is looked at before the exit code, so a listing that passed its limit is dropped
  // even if the child ended with 0.
  switch (outcome.status) {
    case ScriptOutcome::Status::failedToStart:
      listing.problem = "Couldn't start shortcuts: " + outcome.error;
      co_return listing;
    case ScriptOutcome::Status::timedOut:
      listing.problem = "shortcuts list didn't finish within " + std::to_string(options_.listLimit.count()) + " ms.";
      co_return listing;
    // runScriptProcess does not return `unavailable`; the case was answered above and stands here
    // to complete the switch.
    case ScriptOutcome::Status::unavailable:
    case ScriptOutcome::Status::finished:
      break;
  }
  if (outcome.exitCode != 0) {
    listing.problem = "shortcuts list ended with exit code " + std::to_string(outcome.exitCode) + ".";
    co_return listing;
  }
  // The outcome's output is already trimmed at its ends; invalid UTF-8 reads as empty.
  for (const std::string& line : text::split(outcome.output, '\n')) {
    std::string name = text::trimmed(line);
    if (!name.empty()) listing.names.push_back(std::move(name));
  }
  co_return listing;
}

}  // namespace kestro::platform
