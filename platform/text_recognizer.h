#pragma once
// Reading structure out of screen pictures. Contours: the outlines of shapes in an image (edges
// of buttons, fields and panels), as a tree of nested outlines, for snapping rectangles to real
// interface edges. Text: the lines of text a picture shows, in reading order, each with a box
// per character.

#include <optional>
#include <vector>

#include "core/geometry/recognized_text.h"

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
  // The picture's lines of text in reading order, boxes in the picture's pixels; empty when
  // nothing can be read or recognition fails. Blocking: callers run it off the main thread; safe
  // to call from several threads.
  virtual std::vector<RecognizedTextLine> recognizeText(const QImage& image) = 0;
};

}  // namespace kestro::platform

#include <memory>

namespace kestro::platform {
// The system recognizer: contours come from Kestro's own edge pass (contour_pass.h), text from
// tesseract (its LSTM engine and English model).
std::unique_ptr<TextRecognizer> makeSystemTextRecognizer();
}  // namespace kestro::platform
