/*
 * Turns lines of recognized text into highlight rectangles on the screen. For each line that is
 * not a caption, the matcher gives byte ranges, code point starts translate those into indexes of
 * character boxes, and the joined box is scaled from pixels to points. Work on character positions
 * is put off until a line has a match.
 */
#include "core/reader/screen_highlight_locator.h"

#include "core/reader/screen_highlight_matcher.h"

namespace kestro::ScreenHighlightLocator {

namespace {

// The box around the characters of the byte range; absent when none of them has one.
std::optional<Rect> boxOf(const RecognizedTextLine& line, const std::vector<std::size_t>& pointStarts,
                          ScreenHighlightMatcher::Range range) {
  std::optional<Rect> box;
  // Box i belongs to code point i. The shorter list sets the limit, so a line with fewer boxes
  // than code points, or none, is not read past its end.
  for (std::size_t i = 0; i < pointStarts.size() && i < line.characterBoxes.size(); ++i) {
    if (pointStarts[i] < range.begin) continue;
    // Stopping here relies on the starts being in ascending order.
    if (pointStarts[i] >= range.end) break;
    const Rect& c = line.characterBoxes[i];
    // An empty box, such as one for a space, would stretch the union towards its own position.
    if (c.isEmpty()) continue;
    box = box ? Rect::fromCorners({std::min(box->minX(), c.minX()), std::min(box->minY(), c.minY())},
                                  {std::max(box->maxX(), c.maxX()), std::max(box->maxY(), c.maxY())})
              : c;
  }
  return box;
}

std::vector<std::size_t> codePointStarts(const std::string& s) {
  std::vector<std::size_t> starts;
  starts.reserve(s.size());
  // Bytes of the form 10xxxxxx continue a code point: "café" has 5 bytes but starts at 0, 1, 2 and
  // 3.
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace

std::vector<ScreenHighlight> highlights(const std::vector<BrowserHighlightInjector::PayloadItem>& items,
                                        const std::vector<RecognizedTextLine>& lines, Size imageSize,
                                        Rect capturedRegion) {
  std::vector<ScreenHighlight> result;
  // Guards the divisions below; written as a negated test, it turns away NaN as well as zero and
  // negative sizes.
  if (!(imageSize.width > 0) || !(imageSize.height > 0)) return result;
  const double sx = capturedRegion.width / imageSize.width;
  const double sy = capturedRegion.height / imageSize.height;
  for (const RecognizedTextLine& line : lines) {
    if (ScreenHighlightMatcher::isBoilerplateLine(line.text)) continue;
    const std::vector<ScreenHighlightMatcher::LineMatch> found = ScreenHighlightMatcher::matches(items, line.text);
    if (found.empty()) continue;
    const std::vector<std::size_t> starts = codePointStarts(line.text);
    for (const ScreenHighlightMatcher::LineMatch& match : found) {
      const Rect box = boxOf(line, starts, match.range).value_or(line.box);
      // Growth comes after scaling, so it is in screen points whatever the picture's resolution.
      // At half scale, a box at x 60, 100 wide, in a region starting at 300 goes to 330, 50 wide,
      // then to 328.5, 53 wide.
      const Rect onScreen = Rect{capturedRegion.x + box.x * sx, capturedRegion.y + box.y * sy, box.width * sx,
                                 box.height * sy}
                                .outsetBy(kGrowth, kGrowth);
      if (onScreen.width <= 2 || onScreen.height <= 2) continue;
      result.push_back({onScreen, match.kind});
      if (result.size() >= kMaxHighlights) return result;
    }
  }
  return result;
}

}  // namespace kestro::ScreenHighlightLocator
