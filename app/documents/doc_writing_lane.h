#pragma once
// The `write_in_doc` tool: Kestro composes a piece with the model and types it, keystroke by
// keystroke, into a new online document it opens (or the one already in front) while the model
// is still writing, pasting drawn charts and encyclopedia photos where the model's figure markers
// ask for them. One run answers one tool result; nothing but the composer's draft cache outlives
// it. Main thread; every wait runs on the Scheduler.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/automation/doc_focus.h"
#include "app/base/cancellation_token.h"
#include "app/documents/doc_composer.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_execution_result.h"
#include "core/tools/typing_rhythm.h"

namespace kestro {

class Clock;
class DocFigureInserter;
class HumanTypingEngine;
class Scheduler;

namespace platform {
class Workspace;
}  // namespace platform

class DocWritingLane {
 public:
  using TabReader = std::function<QCoro::Task<std::optional<std::string>>(double within)>;
  using SourceFinder = std::function<QCoro::Task<std::vector<DocComposer::SourceHint>>(std::string brief)>;

  struct Services {
    platform::Workspace& workspace;
    HumanTypingEngine& engine;
    DocFocus& docFocus;
    DocComposer& composer;
    DocFigureInserter& figures;
    Scheduler& scheduler;
    const Clock& clock;
    TabReader currentTabURL;  // empty: no browser
    std::function<void()> clearHighlightOverlay;
    // Sources to cite (empty: none; the application's is DocSourceSearch); never fails, may
    // answer an empty list.
    SourceFinder findSources;
    // The router's live progress line, read at each report; may be empty.
    std::function<std::function<void(const std::string&)>()> progress;
    // The turn's own words, read once per run; empty: none.
    std::function<std::string()> userText;
    // The address that starts a new, empty online document, and the editor host whose
    // "/document/d/" pages count as opened.
    std::string newDocumentURL = std::string(defaultNewDocumentURL);
    std::string editorHost = std::string(defaultEditorHost);
    // The typist's pace before it is fitted to the minutes asked for.
    TypingRhythm::Pace basePace = TypingRhythm::Pace::natural();
  };

  static constexpr std::string_view defaultNewDocumentURL = "https://docs.google.com/document/create";
  static constexpr std::string_view defaultEditorHost = CaretPlacement::documentEditorHost;
  static constexpr std::int64_t maxCharacters = 60000;
  static constexpr double newDocumentPollSeconds = 0.4;
  static constexpr double newDocumentDeadlineSeconds = 15;
  static constexpr double newDocumentGraceSeconds = 2;
  static constexpr double editorSettleSeconds = 1.2;

  explicit DocWritingLane(Services services);

  QCoro::Task<ToolExecutionResult> run(ToolCall call, CancellationToken cancel = {});

  // Opens a new document and waits for its editor: none when the system refused to open the
  // address; else the editor's address (when recognised in time) and whether it was.
  QCoro::Task<std::optional<std::pair<std::optional<std::string>, bool>>> openNewGoogleDoc(CancellationToken cancel);

  // "a minute" below 2 minutes (rounded), else "N minutes".
  static std::string minutesLabel(double seconds);

 private:
  void report(const std::string& text);

  Services services_;
};

}  // namespace kestro
