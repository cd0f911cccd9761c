#pragma once
// Puts one figure of a piece being typed into the online document at the caret: draws it (or
// fetches the photo), lends itself the clipboard to paste the PNG with Ctrl+V, starts a new line,
// types the caption in the same human rhythm and gives the clipboard back exactly as the user
// left it (every format: a copied picture too). Before the paste and before each Return it checks
// that keyboard focus is still where typing started: when it moved, nothing is pasted or pressed,
// and the typing stream stops as interrupted (the engine says where focus went).
//
// Main thread; runs inside the typing engine's stream, which waits for it. Waits on the Scheduler.

#include <qcoro/qcorotask.h>

#include <string>

#include "app/base/cancellation_token.h"
#include "core/documents/figure_marker.h"
#include "core/tools/typing_rhythm.h"

namespace kestro {

class FigureFetcher;
class HumanTypingEngine;
class Scheduler;

namespace platform {
class Clipboard;
}  // namespace platform

class DocFigureInserter {
 public:
  struct Result {
    bool inserted = false;
    std::string note;
    friend bool operator==(const Result&, const Result&) = default;
  };

  struct Services {
    HumanTypingEngine& engine;
    platform::Clipboard& clipboard;
    FigureFetcher& fetcher;
    Scheduler& scheduler;
  };

  static constexpr double afterPasteSeconds = 1.8;

  explicit DocFigureInserter(Services services);

  QCoro::Task<Result> insert(FigureMarker figure, TypingRhythm::Pace pace, CancellationToken cancel = {});

 private:
  // Return at the caret, then its short settle; false (nothing pressed) when focus has moved.
  QCoro::Task<bool> pressReturn();

  Services services_;
};

}  // namespace kestro
