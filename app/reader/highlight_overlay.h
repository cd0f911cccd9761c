#pragma once
// The boxes the smart reader draws over the window in front when a page's own text could not be
// marked: `begin` finds the phrases on screen and answers how many boxes it drew (0: none, and
// no session), `clear` takes them away. One per process; main thread.

#include <qcoro/qcorotask.h>

#include <vector>

#include "core/reader/browser_highlight_injector.h"

namespace kestro {

class HighlightOverlay {
 public:
  virtual ~HighlightOverlay() = default;
  virtual QCoro::Task<int> begin(std::vector<BrowserHighlightInjector::PayloadItem> items) = 0;
  virtual void clear() = 0;
};

}  // namespace kestro
