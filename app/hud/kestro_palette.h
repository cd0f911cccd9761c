#pragma once
// The assistant's brand colours, shared by the notch display, the satellites, the sign-in screens
// and the first-run walkthrough, each made once on first use. Two of them adapt to the appearance
// they are drawn in; Kestro draws itself dark, but the rule is kept whole so that a light surface
// gets the deeper brass.

#include <QColor>
#include <QLinearGradient>

#include <optional>

namespace kestro::KestroPalette {

const QColor& brass();      // (0.831, 0.722, 0.416)
const QColor& brassMark();  // (0.604, 0.482, 0.176)
const QColor& brassDeep();  // (0.357, 0.278, 0.082)
const QColor& onBrass();    // labels on brassFill
const QColor& fault();      // errors: the hint line's tag, the sign-in screens
const QColor& ink();        // text
const QColor& inkDim();     // secondary text
const QColor& room();       // the sign-in screens' background
// Top to bottom: (0.886, 0.788, 0.494), then brass.
const QLinearGradient& brassFill();

// The closer of the two appearances a surface is drawn in.
enum class Appearance { light, dark };
// No match counts as light.
bool isDark(std::optional<Appearance> bestMatch);
// Kestro's own surfaces: always dark.
std::optional<Appearance> currentAppearance();

// The application's own look, dark whatever the desktop's: the Fusion style with a dark palette
// (windows, fields, buttons, tips), set on the QApplication. Nothing without a QApplication.
void applyDarkAppearance();

// brass when dark, brassDeep when light.
QColor signal(std::optional<Appearance> appearance = currentAppearance());
// brass when dark, brassMark when light.
QColor signalMark(std::optional<Appearance> appearance = currentAppearance());

}  // namespace kestro::KestroPalette
