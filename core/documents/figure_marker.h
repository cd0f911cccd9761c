#pragma once
// A figure the writing model asks for in the middle of its prose, as one marker line:
//   [[FIGURE: kind=bar; title=Sales; labels=Q1,Q2; values=10,12; unit=$m]]
// Fields are separated by ";", keys are case-insensitive, lists by "," (flow steps by ">").
// There is no quoting: a ";" always ends a field. A marker that gives no valid figure is dropped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct FigureMarker {
  enum class Kind { bar, line, timeline, flow, photo };

  static constexpr std::string_view markerPrefix = "[[FIGURE:";
  static constexpr std::string_view markerSuffix = "]]";

  Kind kind = Kind::bar;
  std::string title;
  std::string caption;
  std::vector<std::string> labels;  // categories (bar, line) or dates (timeline)
  std::vector<double> values;       // bar, line
  std::vector<std::string> events;  // timeline: one phrase per label
  std::vector<std::string> steps;   // flow
  std::string query;                // photo: the encyclopedia article's title
  std::string unit;                 // bar, line

  // The figure of a marker's inner text (what stands between the prefix and the suffix), or
  // nothing when it does not make a valid one. An unknown or missing kind is inferred from the
  // fields given.
  static std::optional<FigureMarker> parse(std::string_view inner);

  friend bool operator==(const FigureMarker&, const FigureMarker&) = default;
};

// "bar", "line", "timeline", "flow", "photo"; exact and case-sensitive.
std::string_view rawValue(FigureMarker::Kind kind);
std::optional<FigureMarker::Kind> figureKindFromRaw(std::string_view raw);

}  // namespace kestro
