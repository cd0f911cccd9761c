#pragma once
// The modifier key the user picked as the wake key, as the settings model stores it. (The wake
// monitor itself listens to either Option key whatever is stored here.)

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro {

enum class TapWakeKey : std::uint8_t { eitherOption, rightOption, leftOption, control };
inline constexpr std::array<TapWakeKey, 4> kAllTapWakeKeys{TapWakeKey::eitherOption, TapWakeKey::rightOption,
                                                           TapWakeKey::leftOption, TapWakeKey::control};

// Exact: "eitherOption", "rightOption", "leftOption", "control".
std::optional<TapWakeKey> tapWakeKeyFromRaw(std::string_view raw);
std::string_view rawValue(TapWakeKey key);

}  // namespace kestro
