#pragma once
// The rectangles, in global screen points, where the phrases of a highlight are visible in a
// picture of the screen. Each line read off the picture (caption and credit lines aside) is
// matched against the phrases (ScreenHighlightMatcher); each match becomes the box around its
// characters (the whole line's box when they have none), scaled from the picture's pixels onto
// the region the picture covers, grown by 1.5 points on every side. Boxes of 2 points or less
// across are dropped, and the scan stops at 80 boxes (lines in order, then left to right).
// Pure.

#include <string>
#include <vector>

#include "core/geometry/recognized_text.h"
#include "core/reader/browser_highlight_injector.h"

namespace kestro {

struct ScreenHighlight {
  Rect rect;         // global top-left points
  std::string kind;  // "exact" or "related"
  friend bool operator==(const ScreenHighlight&, const ScreenHighlight&) = default;
};

namespace ScreenHighlightLocator {

inline constexpr std::size_t kMaxHighlights = 80;
inline constexpr double kGrowth = 1.5;

// `imageSize` is the picture's size in pixels; `capturedRegion` the screen rectangle it shows.
std::vector<ScreenHighlight> highlights(const std::vector<BrowserHighlightInjector::PayloadItem>& items,
                                        const std::vector<RecognizedTextLine>& lines, Size imageSize,
                                        Rect capturedRegion);

}  // namespace ScreenHighlightLocator

}  // namespace kestro
