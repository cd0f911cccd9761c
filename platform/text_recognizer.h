#pragma once
// Reading structure out of screen pictures. Contours: the outlines of shapes in an image (edges
// of buttons, fields and panels), as a tree of nested outlines, for snapping rectangles to real
// interface edges.

#include <optional>
#include <vector>

class QImage;

namespace kestro::platform {

struct Contour {
  // The outline's bounding box in image pixels, top-left origin.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Outlines found inside this one, in the order found.
  std::vector<Contour> children;
  friend bool operator==(const Contour&, const Contour&) = default;
};

struct ContourOptions {
  // Contrast boost applied to the grey image before edges are looked for (1 leaves it).
  double contrastAdjustment = 2.0;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The outermost contours, each with its nested ones; absent when the image cannot be read.
  virtual std::optional<std::vector<Contour>> contours(const QImage& image,
                                                       const ContourOptions& options) = 0;
};

}  // namespace kestro::platform

#include <memory>

namespace kestro::platform {
// The system recognizer: contours come from Kestro's own edge pass (contour_pass.h).
std::unique_ptr<TextRecognizer> makeSystemTextRecognizer();
}  // namespace kestro::platform
