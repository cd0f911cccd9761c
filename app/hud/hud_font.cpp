#include "app/hud/hud_font.h"

namespace kestro {

QFont hudFont(double points, QFont::Weight weight, bool monospaced) {
  QFont font = monospaced ? QFont(QStringLiteral("monospace")) : QFont();
  if (monospaced) font.setStyleHint(QFont::Monospace);
  // Qt turns points into pixels at 96 logical DPI; the display's sizes are pixels already.
  font.setPointSizeF(points * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

}  // namespace kestro
