/*
 * Holds the brand colours as constants built on first call, picks between brass tones by
 * appearance, and puts a dark look on the whole application. The colour functions touch no
 * application state, while applyDarkAppearance changes the style and palette that widgets inherit.
 */
#include "app/hud/kestro_palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kestro::KestroPalette {
namespace {

QColor rgb(double r, double g, double b) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

}  // namespace

// A function-local static is built once, thread-safely, at the first call, so other static
// initialisers may use it in any order. The reference stays valid until static destruction at
// exit; the colours below work the same way.
const QColor& brass() {
  static const QColor c = rgb(0.831, 0.722, 0.416);
  return c;
}
const QColor& brassMark() {
  static const QColor c = rgb(0.604, 0.482, 0.176);
  return c;
}
const QColor& brassDeep() {
  static const QColor c = rgb(0.357, 0.278, 0.082);
  return c;
}
const QColor& onBrass() {
  static const QColor c = rgb(0.118, 0.098, 0.055);
  return c;
}
const QColor& fault() {
  static const QColor c = rgb(0.769, 0.337, 0.29);
  return c;
}
const QColor& ink() {
  static const QColor c = rgb(0.969, 0.965, 0.953);
  return c;
}
const QColor& inkDim() {
  static const QColor c = rgb(0.616, 0.608, 0.588);
  return c;
}
const QColor& room() {
  static const QColor c = rgb(0.043, 0.039, 0.043);
  return c;
}

const QLinearGradient& brassFill() {
  static const QLinearGradient g = [] {
    QLinearGradient fill(0, 0, 0, 1);
    // In ObjectMode the coordinates are fractions of the painted shape's bounding box, so 0 to 1
    // spans top to bottom at any size and one shared gradient serves all shapes.
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, rgb(0.886, 0.788, 0.494));
    fill.setColorAt(1, brass());
    return fill;
  }();
  return g;
}

// An empty optional never equals a value, so no match gives false without a separate test.
bool isDark(std::optional<Appearance> bestMatch) { return bestMatch == Appearance::dark; }

std::optional<Appearance> currentAppearance() { return Appearance::dark; }

QColor signal(std::optional<Appearance> appearance) { return isDark(appearance) ? brass() : brassDeep(); }

QColor signalMark(std::optional<Appearance> appearance) { return isDark(appearance) ? brass() : brassMark(); }

void applyDarkAppearance() {
  // The cast fails both when there is no application object and when it is a plain
  // QCoreApplication, which has no style or palette to set.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // The application takes ownership of the style. If Fusion can't be created the current style
  // stays, and the palette is still applied.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
  dark.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
  dark.setColor(QPalette::Base, QColor(0x16, 0x17, 0x19));
  dark.setColor(QPalette::AlternateBase, QColor(0x25, 0x26, 0x2a));
  dark.setColor(QPalette::Text, QColor(0xec, 0xec, 0xee));
  dark.setColor(QPalette::Button, QColor(0x2b, 0x2c, 0x30));
  dark.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xee));
  dark.setColor(QPalette::ToolTipBase, QColor(0x2b, 0x2c, 0x30));
  dark.setColor(QPalette::ToolTipText, QColor(0xec, 0xec, 0xee));
  dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xe0));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8c, 0x92));
  // setColor without a group writes the active, inactive and disabled groups alike, so these two
  // must follow the general Text and ButtonText calls: Disabled Text is first 0xececee, then
  // 0x707278. In the other order the grey would be overwritten.
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x72, 0x78));
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x72, 0x78));
  QApplication::setPalette(dark);
}

}  // namespace kestro::KestroPalette
