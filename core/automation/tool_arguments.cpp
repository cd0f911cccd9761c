/*
 * Reads tool arguments from text, with absence as the answer for input that does not parse. The
 * repeat counts build on parseWholeDecimal and turn absence into 1, and parseClickKind builds on
 * clickKindFromRaw and turns it into a left click.
 */
#include "core/automation/tool_arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text/text.h"

namespace kestro {

std::optional<std::string_view> argumentText(const ToolCall& call, std::string_view key) {
  const auto it = call.arguments.find(std::string(key));
  if (it == call.arguments.end()) return std::nullopt;
  // The view points into the call's own argument, so it must not outlive the call or a change to
  // that entry.
  return std::string_view(it->second);
}

std::optional<long long> parseWholeDecimal(std::optional<std::string_view> text) {
  const std::string s = text::trimmed(text.value_or(""));
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // One sign has been removed by now, so a second one, as in "+-3", fails here, as does a sign
  // alone.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr unsigned long long maxPositive = 9223372036854775807ULL;
  // The negative range reaches one further than the positive, so a magnitude of
  // 9223372036854775808 passes only with a minus sign.
  if (magnitude > maxPositive + (negative ? 1 : 0)) return std::nullopt;
  // That magnitude does not fit in a long long before negation, so the minimum is returned
  // directly.
  if (negative) return magnitude == maxPositive + 1 ? std::numeric_limits<long long>::min() : -(long long)magnitude;
  return (long long)magnitude;
}

std::optional<double> parseFiniteNumber(std::optional<std::string_view> text) {
  const std::string s = text::trimmed(text.value_or(""));
  const auto v = text::posixNumber(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

namespace {
int clampedTimes(std::optional<std::string_view> text, int highest) {
  const auto v = parseWholeDecimal(text);
  // A number too large for 64 bits also counts as absent, so it gives 1 and not `highest`.
  if (!v) return 1;
  return int(std::clamp<long long>(*v, 1, highest));
}
}  // namespace

int scrollSweepTimes(std::optional<std::string_view> text) { return clampedTimes(text, 12); }
int pressKeyTimes(std::optional<std::string_view> text) { return clampedTimes(text, 10); }

std::string_view rawValue(ClickKind kind) {
  switch (kind) {
    case ClickKind::Left: return "left";
    case ClickKind::Right: return "right";
    case ClickKind::Double: return "double";
  }
  return "left";
}

std::optional<ClickKind> clickKindFromRaw(std::string_view raw) {
  for (ClickKind k : {ClickKind::Left, ClickKind::Right, ClickKind::Double})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

ClickKind parseClickKind(std::optional<std::string_view> text) {
  return clickKindFromRaw(text::lowercased(text::trimmed(text.value_or("")))).value_or(ClickKind::Left);
}

}  // namespace kestro
