#pragma once
// Fonts of the display, sized in points of the panel's own coordinates (one point is one logical
// pixel), whatever DPI the font system reports.

#include <QFont>

namespace kestro {

QFont hudFont(double points, QFont::Weight weight, bool monospaced = false);

}  // namespace kestro
