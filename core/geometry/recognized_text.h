#pragma once
// A line of text read from a picture by text recognition: what it says and where each of its
// characters stands. Boxes are in the picture's pixels, origin at its top-left corner, y
// growing downward.

#include <string>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro {

struct RecognizedTextLine {
  // Words joined by single spaces.
  std::string text;
  // The whole line.
  Rect box;
  // One box per code point of `text`, in order; a space between words has an empty box.
  std::vector<Rect> characterBoxes;
  friend bool operator==(const RecognizedTextLine&, const RecognizedTextLine&) = default;
};

}  // namespace kestro
