/*
 * Builds the notes about selection, gesture, elements and pointer as plain strings, each from its
 * arguments alone. regionFor yields a rectangle that header can write as a sentence and
 * receiptRegion as a compact field. elementPlace supplies the description shared by overPart and
 * focusInstead, and overPart's result is shaped to be dropped into hover's sentence.
 */
#include "core/automation/spatial_context_text.h"

#include "core/text/text.h"

namespace kestro::SpatialContextText {

namespace {
// The cast drops the fraction toward zero: 12.9 gives 12 and -3.7 gives -3.
std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }
}  // namespace

std::string selectionNote(std::string_view selected) {
  return "[Selected text: the user currently has this text highlighted — \"" + std::string(selected) +
         "\" — an ambiguous \"this\" often refers to it.]";
}

// The starting wording is that of a circled gesture. Dwelling changes both the phrase and the
// verb, since resting is a weaker sign than circling; a recalled circle changes the phrase but
// keeps "most likely refer".
std::string header(Case gestureCase, Rect region) {
  std::string phrase = "circled with the pointer";
  std::string verb = "most likely refer";
  if (gestureCase == Case::dwelling) {
    phrase = "resting the pointer on";
    verb = "may refer";
  }
  if (gestureCase == Case::recalled)
    phrase = "circled with the pointer a few moments ago (their pointer may have moved since)";
  return "[Cursor context: the user is " + phrase + " the screen region x=" + whole(region.minX()) +
         ", y=" + whole(region.minY()) + ", width=" + whole(region.width) + ", height=" + whole(region.height) +
         " (global points, top-left origin). If the request concerns something on screen, words like \"this\" or "
         "\"here\" " +
         verb + " to what is inside that region.]";
}

Rect regionFor(Case gestureCase, Rect loopBox, Point pointer) {
  // A dwell ignores loopBox and centres the square on the pointer: a pointer at (500, 300) gives x
  // 410, y 210 and sides of 180. The other two cases ignore the pointer, so a recalled circle
  // keeps its place after the pointer moves.
  if (gestureCase == Case::dwelling)
    return {pointer.x - dwellSide / 2, pointer.y - dwellSide / 2, dwellSide, dwellSide};
  return loopBox.outsetBy(circleMargin, circleMargin);
}

std::string_view receiptGesture(Case gestureCase) {
  switch (gestureCase) {
    case Case::circled: return "circled";
    case Case::dwelling: return "dwelling";
    case Case::recalled: return "circled_recalled";
  }
  // Reached only by a value outside the three enumerators; the switch has no default, which lets a
  // compiler warn when a new one is added.
  return "circled";
}

std::string receiptRegion(Rect region) {
  return whole(region.minX()) + "," + whole(region.minY()) + "," + whole(region.width) + "x" + whole(region.height);
}

std::string elementItem(std::string_view label, std::string_view role) {
  // With an empty label the role stands in for it, so a bare button reads "button" (button).
  return "\"" + text::prefix(label.empty() ? role : label, 60) + "\" (" + std::string(role) + ")";
}

std::string elementsSummary(std::string_view appName, const std::vector<std::string>& items) {
  return "[Interactive elements inside that region of " + std::string(appName) + ": " + text::join(items, ", ") +
         ". Take a fresh screen_snapshot before pressing anything.]";
}

namespace {

// `"<description, 80 characters>"` and ` in <app>` when known; empty without a description.
std::string elementPlace(std::optional<std::string_view> label, std::optional<std::string_view> role,
                         std::optional<std::string_view> appName) {
  std::string description;
  // An empty label counts as none. With role "button" and no label the text becomes "an unnamed
  // button element"; with neither, the empty result tells the callers there is nothing to
  // describe.
  if (label && !label->empty()) description = std::string(*label);
  else if (role) description = "an unnamed " + std::string(*role) + " element";
  else return {};
  std::string out = "\"" + text::prefix(description, 80) + "\"";
  if (appName) out += " in " + std::string(*appName);
  return out;
}

}  // namespace

std::string overPart(std::optional<std::string_view> label, std::optional<std::string_view> role,
                     std::optional<std::string_view> appName) {
  const std::string place = elementPlace(label, role, appName);
  // The leading comma belongs to this part, so an empty place adds no stray punctuation to the
  // sentence that takes it.
  return place.empty() ? place : ", over " + place;
}

std::string focusInstead(std::optional<std::string_view> label, std::optional<std::string_view> role,
                         std::optional<std::string_view> appName) {
  const std::string place = elementPlace(label, role, appName);
  const std::string focus = place.empty() ? std::string("the keyboard focus could not be read")
                                          : "the keyboard focus is on " + place;
  return "[Cursor context: this desktop does not let Kestro follow the pointer outside its own windows, so no "
         "pointer gesture is known; " +
         focus +
         ". \"this\"/\"here\" may mean what has the focus, what's in the focused window, or what you were just "
         "discussing — weigh all three, and ask the user when it matters.]";
}

// `over` goes in directly after the closing parenthesis with no separator, so it must be empty or
// bring its own comma, as overPart's result does.
std::string hover(Point pointer, std::string_view over) {
  return "[Cursor context: no deliberate gesture — the user's pointer is currently at x=" + whole(pointer.x) +
         ", y=" + whole(pointer.y) + " (global points, top-left origin)" + std::string(over) +
         ". If they ask what they're hovering over or pointing at, THAT spot is the answer. Otherwise "
         "\"this\"/\"here\" "
         "may mean what's under the pointer, what's in the focused window, or what you were just discussing — weigh "
         "all three.]";
}

}  // namespace kestro::SpatialContextText
