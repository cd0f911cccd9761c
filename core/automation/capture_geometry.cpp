/*
 * Turns a captured screen region and the size of its image into the text that lets a model get
 * from image pixels back to screen points. The functions hold no state. pointsPerPixel supplies
 * the scale for both the conversion formula and the pointer's image pixel, so the two agree within
 * one message. Region and pointer coordinates are cut to whole numbers only when printed; the
 * divisions before that use the full doubles.
 */
#include "core/automation/capture_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/text/text.h"

namespace kestro::CaptureGeometry {

Rect captureRect(Rect region) {
  return {region.x, region.y, std::max(region.width, minimumRegionSide), std::max(region.height, minimumRegionSide)};
}

PixelSize modelImageSize(int width, int height) {
  // A width of zero also leaves here unchanged, so the division below never sees it.
  if (width <= maxModelWidth) return {width, height};
  // 3024 x 1964 gives 1568 / 3024 * 1964 = 1018.4, so 1018 rows.
  const double h = std::round(double(maxModelWidth) / double(width) * double(height));
  // A very flat image would round to no rows: 100000 x 1 scales to 0.016, which becomes 0 and is
  // raised to 1.
  return {maxModelWidth, std::max(1, int(h))};
}

std::int64_t truncated(double v) {
  constexpr double limit = 9007199254740992.0;  // 2^53
  // This must come before the clamp: comparisons with NaN are false, so std::clamp would hand it
  // through, and casting NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Clamping first keeps the cast in range and turns an infinity into 2^53 with its sign. The cut
  // is toward zero, so -1512.7 prints as -1512, not -1513.
  return std::int64_t(std::trunc(std::clamp(v, -limit, limit)));
}

namespace {
std::string n(double v) { return std::to_string(truncated(v)); }

// "screen_x = X + image_x * SX, screen_y = Y + image_y * SY." with the scales to three places,
// written with a point in every locale.
std::string mapping(Rect captured, Point scale) {
  return "screen_x = " + std::to_string(truncated(captured.x)) + " + image_x * " + text::fixedDecimals(scale.x, 3) +
         ", screen_y = " + std::to_string(truncated(captured.y)) + " + image_y * " + text::fixedDecimals(scale.y, 3) + ".";
}
}  // namespace

std::string receiptRegion(Rect r) { return n(r.x) + "," + n(r.y) + "," + n(r.width) + "x" + n(r.height); }

Point pointsPerPixel(Rect captured, PixelSize pixels) {
  // Raising the divisor to 1 keeps a default 0 x 0 size from dividing by zero. For 1512 points
  // over 1568 pixels the scale is 0.964.
  return {captured.width / double(std::max(pixels.width, 1)), captured.height / double(std::max(pixels.height, 1))};
}

std::string viewScreenFormula(Rect captured, PixelSize pixels) {
  const Point s = pointsPerPixel(captured, pixels);
  return "To convert a spot in the image to screen points for screen_click_at or point_at_rect: " + mapping(captured, s);
}

std::string viewScreenPointer(std::optional<Point> pointer, Rect captured, PixelSize pixels) {
  // The empty text lets viewScreenMessage append the result without a check of its own.
  if (!pointer) return {};
  const Point s = pointsPerPixel(captured, pixels);
  const std::string at = " The user's pointer is currently at screen point " + n(pointer->x) + "," + n(pointer->y);
  // A region of zero width or height has a scale of 0, so the scale checks guard the divisions
  // below.
  if (captured.contains(*pointer) && s.x > 0 && s.y > 0) {
    const double ix = (pointer->x - captured.x) / s.x, iy = (pointer->y - captured.y) / s.y;
    return at + " — image pixel " + n(ix) + "," + n(iy) +
           " in this capture (the cursor itself is not drawn; look at that spot for what they're hovering over).";
  }
  return at + ", outside this capture.";
}

std::string viewScreenMessage(std::string_view description, Rect captured, PixelSize pixels,
                              std::optional<Point> pointer) {
  return "Captured " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height) + " screenshot of " +
         std::string(description) + " (screen region " + n(captured.x) + "," + n(captured.y) + " " +
         n(captured.width) + "x" + n(captured.height) + " points); the image is attached to your next message. " +
         viewScreenFormula(captured, pixels) + viewScreenPointer(pointer, captured, pixels);
}

std::string voiceTurnLabel(Rect captured, PixelSize pixels, std::optional<Point> pointer) {
  const Point s = pointsPerPixel(captured, pixels);
  std::string out =
      "[Attached: a screenshot of the user's active screen (the one with their pointer — prioritize it when they "
      "say \"this\" or \"here\"), taken as they spoke. ";
  out += "It is " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height) +
         " pixels covering screen region " + n(captured.x) + "," + n(captured.y) + " " + n(captured.width) + "x" +
         n(captured.height) + " points. ";
  if (pointer) {
    out += "The user's pointer was at screen point " + n(pointer->x) + "," + n(pointer->y) + " when this was captured";
    if (s.x > 0 && s.y > 0 && captured.contains(*pointer)) {
      // The wording differs from viewScreenPointer on purpose of content: here the model is told
      // that the cursor is visible in the picture, there that it is not. Keep each in step with
      // how its picture is taken.
      out += " — the cursor is drawn in the image at image pixel " + n((pointer->x - captured.x) / s.x) + "," +
             n((pointer->y - captured.y) / s.y) + "; whatever sits under it is what the user is hovering over";
    }
    // Ends the sentence for a pointer inside or outside the region; one outside simply gets no
    // image pixel.
    out += " (it may have moved since). ";
  }
  out += "To convert a spot in the image to screen points (for screen_click_at, point_at_rect, or a [POINT:x,y] reply "
         "tag): " +
         mapping(captured, s);
  out += "]";
  return out;
}

}  // namespace kestro::CaptureGeometry
