/*
 * Converts the settings enumerations to and from their stored texts. Each rawValue switch is the
 * single place where a text is spelled, and parsing searches the enumeration's case list for the
 * value whose rawValue equals the input, so both directions agree.
 */
#include "core/settings/settings_enums.h"

namespace kestro {

namespace {
// The call to rawValue picks its overload by E. A new enumerator must also be added to its kAll
// array, or its text will be written but not read back.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& cases, std::string_view raw) {
  for (E e : cases)
    if (rawValue(e) == raw) return e;
  return std::nullopt;
}
}  // namespace

std::optional<AnswerStyle> answerStyleFromRaw(std::string_view raw) { return fromRaw(kAllAnswerStyles, raw); }

std::string_view rawValue(AnswerStyle style) {
  switch (style) {
    case AnswerStyle::concise: return "concise";
    case AnswerStyle::balanced: return "balanced";
    case AnswerStyle::detailed: return "detailed";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "balanced";
}

std::optional<IslandAnimationLevel> islandAnimationLevelFromRaw(std::string_view raw) {
  return fromRaw(kAllIslandAnimationLevels, raw);
}

std::string_view rawValue(IslandAnimationLevel level) {
  switch (level) {
    case IslandAnimationLevel::full: return "full";
    case IslandAnimationLevel::subtle: return "subtle";
    case IslandAnimationLevel::off: return "off";
  }
  return "full";
}

std::optional<ProactiveMode> proactiveModeFromRaw(std::string_view raw) { return fromRaw(kAllProactiveModes, raw); }

std::string_view rawValue(ProactiveMode mode) {
  switch (mode) {
    case ProactiveMode::off: return "off";
    case ProactiveMode::suggestOnly: return "suggestOnly";
    case ProactiveMode::actWithinCaps: return "actWithinCaps";
  }
  return "suggestOnly";
}

}  // namespace kestro
