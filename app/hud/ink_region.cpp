#include "app/hud/ink_region.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kestro {

namespace {

// Builds a region from rows of runs, top to bottom: a row with the same runs as the one above
// widens its band. Sorted by band, then across, none overlapping: one pass builds the region.
class Bands {
 public:
  void row(int y, std::vector<std::pair<int, int>>& runs) {
    if (started_ && runs == bandRuns_) return;
    close(y);
    bandRuns_.swap(runs);
    bandTop_ = y;
    started_ = true;
  }
  QRegion finish(int end) {
    close(end);
    QRegion region;
    if (!rects_.empty()) region.setRects(rects_.data(), static_cast<int>(rects_.size()));
    return region;
  }

 private:
  void close(int end) {
    for (const auto& [from, to] : bandRuns_) rects_.emplace_back(from, bandTop_, to - from, end - bandTop_);
    bandRuns_.clear();
  }

  std::vector<QRect> rects_;
  std::vector<std::pair<int, int>> bandRuns_;
  int bandTop_ = 0;
  bool started_ = false;
};

// The runs of [from, to) where `ink` holds.
template <class Ink>
void runsOf(int from, int to, const Ink& ink, std::vector<std::pair<int, int>>& runs) {
  runs.clear();
  int runStart = -1;
  for (int x = from; x <= to; ++x) {
    const bool on = x < to && ink(x);
    if (on && runStart < 0) runStart = x;
    if (!on && runStart >= 0) {
      runs.emplace_back(runStart, x);
      runStart = -1;
    }
  }
}

}  // namespace

QRegion inkRegion(const QImage& image, const QRect& pixels, int minAlpha) {
  const QRect area = pixels & image.rect();
  if (area.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return {};
  const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
  std::vector<std::pair<int, int>> runs;
  Bands bands;
  if (ratio == 1) {
    // A pixel is a point: the runs straight from each row.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      runsOf(area.left(), area.right() + 1, [&](int x) { return qAlpha(line[x]) >= minAlpha; }, runs);
      bands.row(y, runs);
    }
    return bands.finish(area.bottom() + 1);
  }
  // The point each device pixel of the area lies in (its top-left corner's), and the points the
  // area spans.
  const int left = static_cast<int>(std::floor(area.left() / ratio));
  const int right = static_cast<int>(std::ceil((area.right() + 1) / ratio));
  const int top = static_cast<int>(std::floor(area.top() / ratio));
  const int bottom = static_cast<int>(std::ceil((area.bottom() + 1) / ratio));
  std::vector<int> columnOf(static_cast<std::size_t>(area.width()));
  for (int x = 0; x < area.width(); ++x)
    columnOf[static_cast<std::size_t>(x)] = static_cast<int>(std::floor((area.left() + x) / ratio)) - left;
  std::vector<unsigned char> ink(static_cast<std::size_t>(right - left));
  for (int y = top; y < bottom; ++y) {
    std::fill(ink.begin(), ink.end(), 0);
    const int fromRow = std::max(area.top(), static_cast<int>(std::ceil(y * ratio)));
    const int toRow = std::min(area.bottom() + 1, static_cast<int>(std::ceil((y + 1) * ratio)));
    for (int row = fromRow; row < toRow; ++row) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row)) + area.left();
      for (int x = 0; x < area.width(); ++x)
        if (qAlpha(line[x]) >= minAlpha) ink[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(x)])] = 1;
    }
    runsOf(left, right, [&](int x) { return ink[static_cast<std::size_t>(x - left)] != 0; }, runs);
    bands.row(y, runs);
  }
  return bands.finish(bottom);
}

QRegion roundedRectRegion(const QRectF& rect, double radius) {
  if (rect.isEmpty()) return {};
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  const double straightTop = rect.top() + r;
  const double straightBottom = rect.bottom() - r;
  std::vector<std::pair<int, int>> runs;
  Bands bands;
  const int top = static_cast<int>(std::floor(rect.top()));
  const int bottom = static_cast<int>(std::ceil(rect.bottom()));
  for (int y = top; y < bottom; ++y) {
    // The widest the shape gets within this row: where the row comes nearest its straight sides.
    double dy = 0;
    if (y + 1.0 < straightTop) dy = straightTop - (y + 1.0);
    else if (y > straightBottom) dy = y - straightBottom;
    runs.clear();
    if (dy == 0 || dy < r) {
      const double inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
      const int from = static_cast<int>(std::floor(rect.left() + inset));
      const int to = static_cast<int>(std::ceil(rect.right() - inset));
      if (to > from) runs.emplace_back(from, to);
    }
    bands.row(y, runs);
  }
  return bands.finish(bottom);
}

}  // namespace kestro
