#pragma once
// Where a picture has ink, as a region: what a panel cut to its paint shows where no compositing
// manager blends its clear parts (they would show black). The views of the notch panel know what
// they draw and answer it in these terms, so the panel never renders them again to find out.

#include <QImage>
#include <QRect>
#include <QRegion>

namespace kestro {

// Pixels at least this opaque (of 255) are ink; fainter ones are left out of the window's shape.
inline constexpr int kInkAlpha = 24;

// The pixels of `image` (Format_ARGB32_Premultiplied) within `pixels` whose alpha is at least
// `minAlpha`, in the image's points (a point is ink when any of its device pixels is): rows with
// the same runs of ink are one band, so a cloud of grains is a few thousand rectangles, not one
// per pixel row and run.
QRegion inkRegion(const QImage& image, const QRect& pixels, int minAlpha = kInkAlpha);

// The pixels a filled rounded rectangle touches at all, antialiased edges included, so that
// everything it paints is inside; its corners are cut to the quarter circles of `radius`.
QRegion roundedRectRegion(const QRectF& rect, double radius);

}  // namespace kestro
