#pragma once
// The summary of whatever the user has in front: the page text of the browser tab (else the
// window's own text) and, on the user's own key, a picture of the focused window go to the
// language model, which answers a short spoken version and a longer written note. The
// open_smart_reader tool speaks the first and shows the second in the reader panel; the menu's
// "Smart Reader…" shows the note.
//
// Without a picture and without page text there is nothing to summarize: the error says what is
// missing for the access mode in force (the managed account never sends a picture). Linux has no
// screen-recording permission: the screen can be captured wherever an X11 display is. The reply
// is priced into the spend ledger's brain category. Main thread.

#include <qcoro/qcorotask.h>

#include <string>
#include <variant>

#include "app/tools/info_tools.h"
#include "core/llm/llm_completion_error.h"
#include "core/reader/window_summary.h"
#include "core/result/value_or_error.h"

namespace kestro {

class AXController;
class AppSettings;
class LLMCompletionService;
class PageTextReader;
class ScreenRegionCapture;
class SpendLedgerStore;

namespace platform {
class ScreenCapture;
class Workspace;
}  // namespace platform

struct WindowSummaryError {
  std::variant<ScreenSummarizerError, LLMCompletionError> cause;
  std::string description() const;
  friend bool operator==(const WindowSummaryError&, const WindowSummaryError&) = default;
};

class FrontmostWindowSummarizer final : public ScreenSummarizer {
 public:
  struct Services {
    AXController& ax;
    platform::Workspace& workspace;
    ScreenRegionCapture& regionCapture;
    platform::ScreenCapture& screenCapture;  // whether a password entry holds the keyboard
    PageTextReader& pageText;
    LLMCompletionService& llm;
    AppSettings& settings;
    SpendLedgerStore& spend;
  };

  explicit FrontmostWindowSummarizer(Services services) : services_(services) {}

  QCoro::Task<ValueOrError<ScreenSummary, WindowSummaryError>> summarize();
  // The same, the failure as its sentence.
  QCoro::Task<std::variant<ScreenSummary, std::string>> summarizeFrontmost() override;

 private:
  Services services_;
};

}  // namespace kestro
