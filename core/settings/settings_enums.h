#pragma once
// The enumerations of the settings model, each stored in preferences by its raw text and listed
// in the order the settings pickers show them. A raw text is matched exactly (case-sensitive, no
// trimming); anything else gives no value.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro {

// The answer-length paragraph of the chat system prompt.
enum class AnswerStyle : std::uint8_t { concise, balanced, detailed };
inline constexpr std::array<AnswerStyle, 3> kAllAnswerStyles{AnswerStyle::concise, AnswerStyle::balanced,
                                                             AnswerStyle::detailed};
std::optional<AnswerStyle> answerStyleFromRaw(std::string_view raw);
std::string_view rawValue(AnswerStyle style);

// How much the notch display animates.
enum class IslandAnimationLevel : std::uint8_t { full, subtle, off };
inline constexpr std::array<IslandAnimationLevel, 3> kAllIslandAnimationLevels{
    IslandAnimationLevel::full, IslandAnimationLevel::subtle, IslandAnimationLevel::off};
std::optional<IslandAnimationLevel> islandAnimationLevelFromRaw(std::string_view raw);
std::string_view rawValue(IslandAnimationLevel level);

// How far the proactive assistant may act.
enum class ProactiveMode : std::uint8_t { off, suggestOnly, actWithinCaps };
inline constexpr std::array<ProactiveMode, 3> kAllProactiveModes{ProactiveMode::off, ProactiveMode::suggestOnly,
                                                                 ProactiveMode::actWithinCaps};
std::optional<ProactiveMode> proactiveModeFromRaw(std::string_view raw);
std::string_view rawValue(ProactiveMode mode);

}  // namespace kestro
