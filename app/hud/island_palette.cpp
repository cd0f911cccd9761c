/*
 * Keeps each colour in a function-local static, so initialisation happens once even with several
 * threads, and the returned references can be held while the program runs.
 */
#include "app/hud/island_palette.h"

namespace kestro::IslandPalette {

const QColor& listen() {
  static const QColor c = QColor::fromRgbF(0.353f, 0.663f, 1.0f);
  return c;
}

const QColor& error() {
  static const QColor c = QColor::fromRgbF(1.0f, 0.271f, 0.227f);
  return c;
}

const QColor& bodyTop() {
  static const QColor c = QColor::fromRgbF(0.075f, 0.071f, 0.090f);
  return c;
}

const QColor& bodyBottom() {
  static const QColor c = QColor::fromRgbF(0.031f, 0.031f, 0.039f);
  return c;
}

}  // namespace kestro::IslandPalette
