#pragma once
// Puts the keyboard caret inside the document in front before typing into it: takes the
// keyboard back from Kestro's own panel, and when focus is not already in a typeable element of
// the front application, wakes its accessibility tree, clicks into its window (once at 0.58 of
// the window's height, at most once more at 0.74) and checks again. When no element shows focus
// after a click, the click is still trusted if the browser's tab is a document page of the
// online editor. Main thread only; pauses wait on the Scheduler.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/base/cancellation_token.h"

namespace kestro {

class AXController;
class ClickEngine;
class HumanTypingEngine;
class Scheduler;

namespace platform {
class Accessibility;
class Workspace;
struct RunningApplication;
}  // namespace platform

class DocFocus {
 public:
  struct Placement {
    std::string appName;        // "the front app" when it has no name
    bool clicked = false;       // a click into the page was needed
    bool focusVerified = true;  // false only when a click was trusted for the tab's address
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  // The placement, or the failure's sentence for the user and the model.
  using Result = std::variant<Placement, std::string>;

  virtual ~DocFocus() = default;
  // A cancelled token stops it before its next click or wait, with the cancelled sentence.
  virtual QCoro::Task<Result> ensureCaretInDocument(CancellationToken cancel) = 0;
};

class CaretPlacement final : public DocFocus {
 public:
  struct Services {
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    HumanTypingEngine& typing;
    AXController& ax;
    ClickEngine& clicks;
    Scheduler& scheduler;
    // Makes Kestro's panel give up the keyboard (it stays visible); may be empty.
    std::function<void()> releaseTypingFocus;
    // The front browser tab's address, waiting at most the given seconds; empty: no browser.
    std::function<QCoro::Task<std::optional<std::string>>(double within)> currentTabURL;
    std::int64_t ownPid = 0;  // 0: this process
    // The online editor's host ("name" or "name:port"), whose document pages are trusted to
    // have taken the caret on a click.
    std::string editorHost = std::string(documentEditorHost);
  };

  // The online document editor whose document pages take the caret on a click.
  static constexpr std::string_view documentEditorHost = "docs.google.com";
  static constexpr double firstClickFraction = 0.58;
  static constexpr double secondClickFraction = 0.74;

  explicit CaretPlacement(Services services);
  QCoro::Task<Result> ensureCaretInDocument(CancellationToken cancel) override;

  // http(s), exactly the editor's host (any letter case; with its port when `editorHost` names
  // one), a path under "/document/".
  static bool isTrustedCaretOnClickURL(std::string_view address, std::string_view editorHost = documentEditorHost);

 private:
  bool isAimed(std::int64_t pid);
  QCoro::Task<void> pause(double seconds, const CancellationToken& cancel);

  Services services_;
};

}  // namespace kestro
