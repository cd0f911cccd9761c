/*
 * Turns one tool call into text typed in a document and a single result message. One coroutine
 * parses the request, opens a document or takes the front one, places the caret, and only then
 * starts the composer's stream and hands it to the typing engine. The engine pulls the text deltas
 * itself and calls back for figures and progress, so composing and typing overlap. After typing
 * ends, the composer's completion is awaited and both outcomes are merged into the message.
 */
#include "app/documents/doc_writing_lane.h"

#include <chrono>
#include <cmath>

#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/one_shot.h"
#include "app/base/clock.h"
#include "app/documents/doc_figure_inserter.h"
#include "core/documents/write_in_doc_request.h"
#include "core/text/text.h"
#include "core/tools/terminal_app_guard.h"
#include "core/tools/typing_rhythm.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

constexpr std::string_view kNoBrief = "write_in_doc needs a non-empty 'brief' \u2014 what to write.";
// Starts with a space because run puts the application's name directly in front of it.
constexpr std::string_view kTerminal =
    " looks like a terminal \u2014 I won't type into a command line. Open the document you want me to write in, "
    "then ask again.";
constexpr std::string_view kCouldNotOpen =
    "I couldn't open a new Google Doc in your browser \u2014 open one yourself, then ask me to write in it (say "
    "\"in this doc\").";
constexpr std::string_view kCancelled = "Cancelled before typing started.";
// Starts with the full stop that ends the joined parts of the message, so those parts are written
// without one.
constexpr std::string_view kClosing =
    ". The document is on the user's screen; do not retype or paste this text anywhere else.";


double secondsSince(const Clock& clock, MonoTime start) {
  return std::chrono::duration<double>(clock.monotonicNow() - start).count();
}

}  // namespace

DocWritingLane::DocWritingLane(Services services) : services_(std::move(services)) {}

// Both the provider and the function it returns may be empty. Either case drops the line silently,
// so callers don't have to check.
void DocWritingLane::report(const std::string& text) {
  if (!services_.progress) return;
  if (auto show = services_.progress()) show(text);
}

// Rounds to whole minutes with halves going up: 89 s is 1.48 and gives "a minute", 90 s is 1.5 and
// gives "2 minutes".
std::string DocWritingLane::minutesLabel(double seconds) {
  const double minutes = std::round(seconds / 60);
  // Written as a negation so that NaN, which fails the comparison, also ends here and never
  // reaches the integer cast.
  if (!(minutes >= 2)) return "a minute";
  // Casting a double beyond the integer's range is undefined, so huge and infinite values stop
  // here.
  if (minutes > 1e9) return "1000000000 minutes";
  return std::to_string(static_cast<std::int64_t>(minutes)) + " minutes";
}

QCoro::Task<std::optional<std::pair<std::optional<std::string>, bool>>> DocWritingLane::openNewGoogleDoc(
    CancellationToken cancel) {
  using Opened = std::pair<std::optional<std::string>, bool>;
  // An empty address counts as a refused open, so run answers both with the same message.
  if (services_.newDocumentURL.empty()) co_return std::nullopt;
  if (!co_await services_.workspace.openURL(services_.newDocumentURL)) co_return std::nullopt;
  if (services_.clearHighlightOverlay) services_.clearHighlightOverlay();

  // The address that creates a document has no "/document/d/" in it, so the match waits until the
  // editor has moved on to the new document's own page.
  const std::string editorPage = services_.editorHost + "/document/d/";
  const MonoTime start = services_.clock.monotonicNow();
  while (true) {
    // The deadline is checked before a poll, not during it. If tab reads take no time, the 38th
    // poll starts at 14.8 s and ends at 15.2 s, and the 2 s grace brings the total to 17.2 s.
    if (secondsSince(services_.clock, start) < newDocumentDeadlineSeconds) {
      // Cancelling gives an unconfirmed opening instead of nullopt, because nullopt would make run
      // claim that the browser could not open the page.
      if (cancel.isCancelled()) co_return Opened{std::nullopt, false};
      co_await waitSeconds(services_.scheduler, newDocumentPollSeconds);
    } else {
      co_await waitSeconds(services_.scheduler, newDocumentGraceSeconds);
      co_return Opened{std::nullopt, false};
    }
    std::optional<std::string> address;
    if (services_.currentTabURL) address = co_await services_.currentTabURL(1.0);
    if (address && address->find(editorPage) != std::string::npos) {
      // The address can change before the editor accepts keys, so typing waits a little longer
      // after the match.
      co_await waitSeconds(services_.scheduler, editorSettleSeconds);
      co_return Opened{*address, true};
    }
  }
}

QCoro::Task<ToolExecutionResult> DocWritingLane::run(ToolCall call, CancellationToken cancel) {
  const std::string userText = services_.userText ? services_.userText() : std::string();
  std::optional<WriteInDocRequest> parsed =
      WriteInDocRequest::parse(call.arguments, userText.empty() ? std::nullopt : std::optional<std::string_view>(userText));
  if (!parsed) co_return ToolExecutionResult::failed(std::move(call), std::string(kNoBrief));
  const WriteInDocRequest request = *parsed;

  const auto front = services_.workspace.frontmostApplication();
  std::optional<std::string> address;
  bool confirmedNew = false;
  if (request.target == WriteInDocRequest::Target::current) {
    // This comes before any key press, since the Return sent further down would execute whatever
    // stands on a command line.
    if (front && TerminalAppGuard::isTerminalApplication(front->id, front->name)) {
      std::string name = front ? text::trimmed(front->name) : std::string();
      if (name.empty()) name = "The front app";
      co_return ToolExecutionResult::failed(std::move(call), name + std::string(kTerminal));
    }
    if (services_.currentTabURL) address = co_await services_.currentTabURL(1.5);
  } else {
    report("Opening a new Google Doc\u2026");
    auto opened = co_await openNewGoogleDoc(cancel);
    if (!opened) co_return ToolExecutionResult::failed(std::move(call), std::string(kCouldNotOpen));
    address = opened->first;
    confirmedNew = opened->second;
  }

  report("Placing the cursor in the doc\u2026");
  DocFocus::Result placed = co_await services_.docFocus.ensureCaretInDocument(cancel);
  if (const auto* failure = std::get_if<std::string>(&placed))
    co_return ToolExecutionResult::failed(std::move(call), *failure);
  const DocFocus::Placement placement = std::get<DocFocus::Placement>(placed);

  if (request.target == WriteInDocRequest::Target::current) {
    // Start on a new line after the text already there.
    co_await services_.engine.press(HumanTypingEngine::Chord::moveToDocumentEnd);
    co_await services_.engine.pressReturn();
  }
  // Last check before sources are searched and the model is asked. The caret has been placed by
  // now and, for the current document, the new line has been typed.
  if (cancel.isCancelled()) co_return ToolExecutionResult::failed(std::move(call), std::string(kCancelled));

  std::vector<DocComposer::SourceHint> sources;
  if (request.citations && services_.findSources) {
    report("Finding sources to cite\u2026");
    sources = co_await services_.findSources(request.brief);
  }

  // The draft's text is copied out before stream is called, so the pacing below does not depend on
  // the composer's pointer staying valid.
  const DocComposer::CachedDraft* cached = services_.composer.draft(request);
  const std::optional<std::string> cachedText = cached ? std::optional<std::string>(cached->text) : std::nullopt;
  DocComposer::Composition composition = services_.composer.stream(request, sources, cancel);

  // Without a cached draft the length is only estimated, at six characters per target word: 300
  // words give a filler of 1800 characters. The filler is used for timing and is never typed.
  const std::string pacingText =
      cachedText ? *cachedText : std::string(std::size_t(6 * DocComposer::targetWords(request)), 'x');
  const TypingRhythm::Pace pace = request.minutes
                                      ? TypingRhythm::Pace::fitting(pacingText, *request.minutes, services_.basePace)
                                      : services_.basePace;
  if (cachedText) report("Typing it out (from the draft I already wrote)\u2026");
  else report("Writing it out \u2014 about " + minutesLabel(pace.estimatedSeconds(pacingText)) + "\u2026");

  std::int64_t inserted = 0;
  std::vector<std::string> notes;
  HumanTypingEngine::FigureHandler onFigure;
  if (request.figures) {
    // The closure writes to inserted and notes in this coroutine's frame, so it must not be called
    // once run has finished. Without figures the handler stays empty.
    onFigure = [this, pace, cancel, &inserted, &notes](FigureMarker figure) -> QCoro::Task<void> {
      report(std::string("Adding ") + (figure.kind == FigureMarker::Kind::photo ? "a picture" : "a diagram") + "\u2026");
      DocFigureInserter::Result result = co_await services_.figures.insert(std::move(figure), pace, cancel);
      if (result.inserted) ++inserted;
      notes.push_back(std::move(result.note));
    };
  }
  // A running estimate at five characters per word: 31 typed characters show as 6 words. The final
  // message uses the engine's own word count.
  HumanTypingEngine::Progress onProgress = [this](std::int64_t typed) {
    report("Typing\u2026 " + std::to_string(typed / 5) + " words so far");
  };
  auto deltas = composition.deltas;
  // Named, not temporaries of the co_await expression: g++ 12 destroys such temporaries twice.
  HumanTypingEngine::TextStream nextDelta = [deltas] { return DeltaStream::next(deltas); };
  // Text beyond maxCharacters is not typed; the engine reports it back as droppedForCap. The last
  // option tells the engine that the caret's focus could not be verified.
  HumanTypingEngine::Options streamOptions{pace, maxCharacters, !placement.focusVerified};
  HumanTypingEngine::StreamOutcome outcome =
      co_await services_.engine.typeStream(std::move(nextDelta), streamOptions, onFigure, onProgress, cancel);
  // The composer ends the stream on its own failure; when typing stopped first, the draft still
  // completes into the cache for the next attempt.
  LLMResult<DocComposer::Completion> completion = co_await std::move(composition.completion);
  // A composer error does not decide the result by itself. If some text was typed, the run still
  // succeeds and the error becomes one part of the message.
  std::optional<std::string> composerError;
  if (!completion) {
    const LLMCompletionError& error = completion.error();
    composerError = error.text.empty() ? std::string("the model call failed") : error.text;
  }

  // A typing failure outranks a composer error, and typing nothing at all is a failure even when
  // the composer reported no error.
  if (outcome.failure) co_return ToolExecutionResult::failed(std::move(call), *outcome.failure);
  if (outcome.typedCount == 0) {
    co_return ToolExecutionResult::failed(
        std::move(call), composerError ? "I couldn't compose the text: " + *composerError
                                       : std::string("Nothing was typed \u2014 the composer returned no text."));
  }

  std::string place;
  if (request.target == WriteInDocRequest::Target::current) place = "the doc you had open (" + placement.appName + ")";
  else place = confirmedNew ? "a new Google Doc" : "the doc that opened";
  std::vector<std::string> lines;
  // The parts are later joined with single spaces, so most of them bring their own dash. The word
  // count is at least 1 because something was typed.
  lines.push_back("Typed " + std::to_string(outcome.typedCount) + " characters (~" +
                  std::to_string(std::max<std::int64_t>(1, outcome.typedWords)) + " words) into " + place);
  if (address) lines.push_back("\u2014 " + *address);
  // What the typist could not confirm, or where the keyboard went when it stopped.
  if (outcome.note) lines.push_back(*outcome.note);
  if (outcome.interrupted) lines.push_back("\u2014 typing was stopped before the end");
  if (outcome.droppedForCap >= 1)
    lines.push_back("\u2014 hit the keystroke cap; the last " + std::to_string(outcome.droppedForCap) +
                    " characters were not typed");
  if (composerError) lines.push_back("\u2014 the composer stopped early: " + *composerError);
  // The count covers figures the engine met in the stream. A skipped figure adds a note but not to
  // inserted, which is how "1 inserted of 2 planned" comes about.
  if (request.figures) {
    lines.push_back("\u2014 figures: " + std::to_string(inserted) + " inserted of " +
                    std::to_string(outcome.figuresRequested) + " planned");
    if (!notes.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
      lines.push_back("(" + joined + ")");
    }
  }
  if (request.citations) lines.push_back("\u2014 citations and a References list included");
  if (completion && completion->fromCache) lines.push_back("\u2014 reused the draft from the earlier attempt");
  if (placement.clicked) lines.push_back("\u2014 I clicked into the page to place the cursor");
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) message += (i ? " " : "") + lines[i];
  message += kClosing;
  co_return ToolExecutionResult::succeeded(std::move(call), std::move(message));
}

}  // namespace kestro
