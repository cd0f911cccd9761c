#pragma once
// The geometry of screen pictures handed to a model: how big a region is captured, how big the
// model's JPEG may be, and the sentences that tell a model how an image pixel maps to a global
// screen point (origin at the primary display's top-left, y downward).

#include <cstdint>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro::CaptureGeometry {

inline constexpr double minimumRegionSide = 64;  // points
inline constexpr int maxModelWidth = 1568;       // pixels
inline constexpr std::size_t maxModelBytes = 4'000'000;
inline constexpr int jpegQuality = 80;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The region with its origin kept and its width and height raised to at least 64 points.
Rect captureRect(Rect region);
// The JPEG's size for an image of w × h pixels: wider than 1,568 shrinks to 1,568 wide with
// the height scaled (rounded, at least 1); a tall, narrow image keeps its size.
PixelSize modelImageSize(int width, int height);

// A value with its fraction dropped toward zero, as the sentences and receipts print it.
// Values beyond ±2^53 (and non-finite ones) are clamped; callers refuse such input earlier.
std::int64_t truncated(double v);
// "x,y,wxh" with fractions dropped: the "region" detail of capture receipts.
std::string receiptRegion(Rect r);
// Points per image pixel along each axis (pixel sizes taken as at least 1).
Point pointsPerPixel(Rect captured, PixelSize pixels);

// view_screen's sentences.
std::string viewScreenFormula(Rect captured, PixelSize pixels);
// " The user's pointer is currently at screen point ..." (inside: with its image pixel), or the
// empty text without a pointer.
std::string viewScreenPointer(std::optional<Point> pointer, Rect captured, PixelSize pixels);
// "Captured WxH screenshot of <description> (screen region ...); the image is attached to your
// next message. " + formula + pointer sentence.
std::string viewScreenMessage(std::string_view description, Rect captured, PixelSize pixels,
                              std::optional<Point> pointer);

// The bracketed block that comes with the screenshot of a spoken turn.
std::string voiceTurnLabel(Rect captured, PixelSize pixels, std::optional<Point> pointer);

}  // namespace kestro::CaptureGeometry
