#include "app/documents/doc_figure_inserter.h"

#include "app/automation/human_typing_engine.h"
#include "app/automation/one_shot.h"
#include "app/documents/figure_fetcher.h"
#include "app/documents/figure_renderer.h"
#include "core/text/text.h"
#include "platform/clipboard.h"

namespace kestro {

namespace {

constexpr std::int64_t captionCap = 60000;

std::string focusMovedNote(std::string_view kind) {
  return std::string(kind) + " figure not inserted \u2014 keyboard focus moved away";
}

}  // namespace

DocFigureInserter::DocFigureInserter(Services services) : services_(services) {}

QCoro::Task<bool> DocFigureInserter::pressReturn() {
  if (services_.engine.streamFocusMoved()) co_return false;
  co_await services_.engine.pressReturn();
  co_return true;
}

QCoro::Task<DocFigureInserter::Result> DocFigureInserter::insert(FigureMarker figure, TypingRhythm::Pace pace,
                                                                 CancellationToken cancel) {
  const std::string kind(rawValue(figure.kind));
  std::optional<QByteArray> png;
  if (figure.kind == FigureMarker::Kind::photo) {
    png = co_await services_.fetcher.photo(figure.query);
  } else {
    png = FigureRenderer::render(figure);
  }
  if (!png) {
    const std::string name = figure.title.empty() ? figure.query : figure.title;
    co_return Result{false, "skipped " + kind + " figure (" + name + ") \u2014 nothing to draw or fetch"};
  }
  if (cancel.isCancelled()) co_return Result{false, "cancelled"};
  // The paste lands wherever keyboard focus is: never in a window the user switched to.
  if (services_.engine.streamFocusMoved()) co_return Result{false, focusMovedNote(kind)};

  const platform::Clipboard::Snapshot saved = services_.clipboard.snapshot();
  if (!services_.clipboard.setPNG(png->toStdString())) {
    services_.clipboard.restore(saved);
    co_return Result{false, kind + " figure not inserted \u2014 the clipboard could not be written"};
  }
  co_await services_.engine.press(HumanTypingEngine::Chord::paste);
  // The editor uploads the picture before it takes more keys; a cancellation here is ignored so
  // that the sequence never leaves the figure half placed.
  co_await waitSeconds(services_.scheduler, afterPasteSeconds);

  bool focusKept = co_await pressReturn();
  const std::string caption = text::trimmed(figure.caption);
  if (focusKept) {
    if (!caption.empty()) {
      TypingRhythm::Pace steady = pace;
      steady.typoRate = 0;
      steady.rewriteRate = 0;
      co_await services_.engine.type(caption + "\n\n", {steady, captionCap, false});
    } else {
      focusKept = co_await pressReturn();
    }
  }
  services_.clipboard.restore(saved);
  const std::string label = caption.empty() ? figure.title : caption;
  co_return Result{true, kind + " figure inserted (" + label + ")"};
}

}  // namespace kestro
