#pragma once
// The text the window in front shows, read through the accessibility interface (no screenshot,
// no text recognition), with its application's name: the last source of what the user reads,
// and the fallback page text of the summary and of the reader's own article reading.
//
// A depth-first walk of the focused window (or of the whole application when no window has
// focus) in document order, reading the value (else the title) of every static text, text area
// and text field, for at most 8,000 elements. An application that stops answering cannot hold
// Kestro: each read waits at most 0.5 s and the whole walk 1.5 s, and whatever was gathered by
// then is used. Synchronous; main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/guides/walk_budget.h"

namespace kestro {

namespace platform {
class Accessibility;
class Workspace;
}  // namespace platform

struct WindowTextResult {
  std::string text;
  std::string appName;
  friend bool operator==(const WindowTextResult&, const WindowTextResult&) = default;
};

class WindowTextReader {
 public:
  static constexpr double kReadTimeoutSeconds = 0.5;
  static constexpr std::chrono::milliseconds kWalkBudget{1500};

  struct Options {
    // The walk budget's clock (tests move it with the scripted slowness of an application).
    std::function<BootInstant()> now = [] { return BootClock::now(); };
  };

  WindowTextReader(platform::Accessibility& accessibility, platform::Workspace& workspace)
      : WindowTextReader(accessibility, workspace, Options{}) {}
  WindowTextReader(platform::Accessibility& accessibility, platform::Workspace& workspace, Options options)
      : ax_(accessibility), workspace_(workspace), options_(std::move(options)) {}

  // Nothing without accessibility, without an application in front, or when the text has fewer
  // than 40 characters.
  std::optional<WindowTextResult> frontmostWindowText();

 private:
  platform::Accessibility& ax_;
  platform::Workspace& workspace_;
  Options options_;
};

}  // namespace kestro
