#pragma once
// The bracketed blocks that tell the language model what the user's pointer and selection point
// at: the selected text, a gesture's screen region, the interactive elements inside it, the
// pointer's spot when there is no gesture, and the receipt's region field. Coordinates are global
// top-left points, written as whole numbers (the fraction dropped).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::SpatialContextText {

// The gesture cases: how the header words the region and how sure it is.
enum class Case { circled, dwelling, recalled };

// Points grown on every side of a loop's box; the side of the square around a dwell.
inline constexpr double circleMargin = 24;
inline constexpr double dwellSide = 180;

// [Selected text: … "<text>" — an ambiguous "this" often refers to it.]
std::string selectionNote(std::string_view selected);
// [Cursor context: the user is <phrase> the screen region x=…, y=…, width=…, height=… …]
std::string header(Case gestureCase, Rect region);
// The region a gesture points at, before clamping to the screens.
Rect regionFor(Case gestureCase, Rect loopBox, Point pointer);
// What the receipt calls the gesture: "circled", "dwelling", "circled_recalled".
std::string_view receiptGesture(Case gestureCase);
// "X,Y,WxH".
std::string receiptRegion(Rect region);
// `"<label or role, 60 characters>" (<role>)`.
std::string elementItem(std::string_view label, std::string_view role);
// [Interactive elements inside that region of <app>: <items>. Take a fresh screen_snapshot …]
std::string elementsSummary(std::string_view appName, const std::vector<std::string>& items);
// `, over "<description, 80 characters>"` and ` in <app>` when known; empty without a description.
// The description is the label, else "an unnamed <role> element".
std::string overPart(std::optional<std::string_view> label, std::optional<std::string_view> role,
                     std::optional<std::string_view> appName);
// [Cursor context: no deliberate gesture — the user's pointer is currently at x=…, y=… …]
std::string hover(Point pointer, std::string_view overPart);
// Where the desktop does not let Kestro see the pointer (a Wayland desktop shows a client the
// pointer only over its own windows): the keyboard focus in its place, the focused element
// described as `overPart` describes the one under the pointer.
// [Cursor context: this desktop does not let Kestro follow the pointer outside its own windows …]
std::string focusInstead(std::optional<std::string_view> label, std::optional<std::string_view> role,
                         std::optional<std::string_view> appName);
inline constexpr std::string_view screenshotNote =
    "[The first message of this task includes a screenshot of that region.]";

}  // namespace kestro::SpatialContextText
