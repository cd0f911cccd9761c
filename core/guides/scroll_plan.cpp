#include "core/guides/scroll_plan.h"

#include "core/text/text.h"

namespace kestro {

namespace {
std::string normalized(std::optional<std::string_view> word) {
  return text::lowercased(text::trimmed(word.value_or(std::string_view())));
}
}  // namespace

std::string_view rawValue(ScrollPlan::Axis axis) {
  return axis == ScrollPlan::Axis::Vertical ? "vertical" : "horizontal";
}

std::string_view rawValue(ScrollPlan::Direction d) {
  switch (d) {
    case ScrollPlan::Direction::Up: return "up";
    case ScrollPlan::Direction::Down: return "down";
    case ScrollPlan::Direction::Left: return "left";
    case ScrollPlan::Direction::Right: return "right";
  }
  return "";
}

std::string_view rawValue(ScrollPlan::Amount a) {
  switch (a) {
    case ScrollPlan::Amount::Line: return "line";
    case ScrollPlan::Amount::Half: return "half";
    case ScrollPlan::Amount::Page: return "page";
  }
  return "";
}

ScrollPlan ScrollPlan::make(Direction direction, Amount amount) {
  const bool horizontal = direction == Direction::Left || direction == Direction::Right;
  const int sign = direction == Direction::Down || direction == Direction::Right ? 1 : -1;
  int lines = 20, ticks = 4;
  if (amount == Amount::Line) lines = 3, ticks = 1;
  else if (amount == Amount::Half) lines = 10, ticks = 2;
  return {horizontal ? Axis::Horizontal : Axis::Vertical, lines * sign, ticks};
}

std::variant<ScrollPlan, std::string> ScrollPlan::parse(std::optional<std::string_view> directionWord,
                                                        std::optional<std::string_view> amountWord) {
  const std::string d = normalized(directionWord);
  std::optional<Direction> direction;
  for (Direction candidate : {Direction::Up, Direction::Down, Direction::Left, Direction::Right})
    if (rawValue(candidate) == d) direction = candidate;
  if (!direction) return "screen_scroll needs a 'direction' of up, down, left, or right (got '" + d + "').";

  const std::string a = normalized(amountWord);
  Amount amount = Amount::Page;
  if (!a.empty()) {
    std::optional<Amount> found;
    for (Amount candidate : {Amount::Line, Amount::Half, Amount::Page})
      if (rawValue(candidate) == a) found = candidate;
    if (!found) return "screen_scroll 'amount' must be line, half, or page (got '" + a + "').";
    amount = *found;
  }
  return make(*direction, amount);
}

std::string_view rawValue(ZoomCommand c) {
  switch (c) {
    case ZoomCommand::Out: return "out";
    case ZoomCommand::In: return "in";
    case ZoomCommand::Reset: return "reset";
  }
  return "";
}

std::optional<ZoomCommand> parseZoomCommand(std::optional<std::string_view> word) {
  const std::string w = normalized(word);
  if (w.empty()) return ZoomCommand::Out;
  for (ZoomCommand c : {ZoomCommand::Out, ZoomCommand::In, ZoomCommand::Reset})
    if (rawValue(c) == w) return c;
  return std::nullopt;
}

}  // namespace kestro
