#pragma once
// The platform-free half of the text-humanizer service the user configures: the strengths, the
// request body, and a tolerant reading of the reply (services answer in several layouts).

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

enum class HumanizerIntensity : std::uint8_t { low, medium, high };
inline constexpr std::array<HumanizerIntensity, 3> kAllHumanizerIntensities{
    HumanizerIntensity::low, HumanizerIntensity::medium, HumanizerIntensity::high};
// Exactly "low", "medium", "high".
std::optional<HumanizerIntensity> humanizerIntensityFromRaw(std::string_view raw);
std::string_view rawValue(HumanizerIntensity intensity);

namespace HumanizerProvider {

// Said when the configured endpoint cannot be used, by the client and by the setting that
// refuses such an address.
inline constexpr std::string_view invalidEndpointMessage =
    "The humanizer endpoint isn't a valid https URL. Fix it in Settings \u2192 Brain & Search \u2192 Humanizer "
    "(shown after choosing \u201cBring your own key\u201d).";

// Tried in this order, first at the top level, then inside each envelope.
inline constexpr std::array<std::string_view, 5> outputKeys{"output", "humanized_text", "humanized", "result", "text"};
inline constexpr std::array<std::string_view, 3> envelopeKeys{"data", "result", "response"};

// {"text": text, "intensity": raw value}
std::map<std::string, std::string> requestObject(std::string_view text, HumanizerIntensity intensity);
// The same object as compact JSON text.
std::string requestData(std::string_view text, HumanizerIntensity intensity);
// The humanized text (trimmed, never blank), or nothing when the body holds no usable text.
std::optional<std::string> parseHumanizedText(std::string_view body);

}  // namespace HumanizerProvider
}  // namespace kestro
