#pragma once
// The free words of the scroll and zoom tools turned into a validated plan, or into a refusal
// that names what is accepted and echoes what was given.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestro {

struct ScrollPlan {
  enum class Axis { Vertical, Horizontal };
  enum class Direction { Up, Down, Left, Right };
  enum class Amount { Line, Half, Page };

  Axis axis = Axis::Vertical;
  int lines = 0;  // negative up and left, positive down and right
  int ticks = 1;  // wheel steps that carry them
  friend bool operator==(const ScrollPlan&, const ScrollPlan&) = default;

  // lines / ticks, truncated toward zero (the sign stays).
  int linesPerTick() const { return lines / ticks; }

  static ScrollPlan make(Direction direction, Amount amount);
  // A plan, or the failure text for the model. The direction is checked first; an absent or
  // empty amount is a page.
  static std::variant<ScrollPlan, std::string> parse(std::optional<std::string_view> direction,
                                                     std::optional<std::string_view> amount);
};

std::string_view rawValue(ScrollPlan::Axis axis);
std::string_view rawValue(ScrollPlan::Direction direction);
std::string_view rawValue(ScrollPlan::Amount amount);

enum class ZoomCommand { Out, In, Reset };
std::string_view rawValue(ZoomCommand command);
// "out", "in" or "reset" (trimmed, any case); an absent or blank word is out; anything else none.
std::optional<ZoomCommand> parseZoomCommand(std::optional<std::string_view> word);

}  // namespace kestro
