/*
 * Writes the humanizer request and reads its reply. Parsing goes from the simplest layout to the
 * deepest: a bare JSON string, then the output keys of the top-level object, then the same keys
 * inside each envelope. Blank text counts as missing at every step, so the search moves on to the
 * next candidate, and the first usable text ends it.
 */
#include "core/llm/humanizer_provider.h"

#include "core/json/json.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro {

// Compares against rawValue, so both directions share one spelling; a new strength must also join
// kAllHumanizerIntensities or it can be written but not read back.
std::optional<HumanizerIntensity> humanizerIntensityFromRaw(std::string_view raw) {
  for (HumanizerIntensity intensity : kAllHumanizerIntensities)
    if (rawValue(intensity) == raw) return intensity;
  return std::nullopt;
}

std::string_view rawValue(HumanizerIntensity intensity) {
  switch (intensity) {
    case HumanizerIntensity::low: return "low";
    case HumanizerIntensity::medium: return "medium";
    case HumanizerIntensity::high: return "high";
  }
  // Reached only by a value outside the enumerators, which is then treated as medium.
  return "medium";
}

namespace HumanizerProvider {
namespace {

std::optional<std::string> trimmedNonEmpty(const std::string& s) {
  std::string t = text::trimmed(s);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> firstOutput(const nlohmann::json& object) {
  for (std::string_view key : outputKeys) {
    auto it = object.find(key);
    // A value of the wrong type or a blank string does not end the search: {"output":"
    // ","text":"from text"} gives "from text".
    if (it != object.end() && it->is_string())
      if (auto text = trimmedNonEmpty(it->get_ref<const std::string&>())) return text;
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, std::string> requestObject(std::string_view text, HumanizerIntensity intensity) {
  return {{"text", std::string(text)}, {"intensity", std::string(rawValue(intensity))}};
}

std::string requestData(std::string_view text, HumanizerIntensity intensity) {
  return json::canonical(nlohmann::json(requestObject(text, intensity)));
}

std::optional<std::string> parseHumanizedText(std::string_view body) {
  std::optional<nlohmann::json> parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  if (parsed->is_string()) return trimmedNonEmpty(parsed->get_ref<const std::string&>());
  if (!parsed->is_object()) return std::nullopt;
  if (auto text = firstOutput(*parsed)) return text;
  // "result" is both an output key and an envelope: as a string it was already taken above, as an
  // object it is opened here. Envelopes are opened one level deep only.
  for (std::string_view key : envelopeKeys) {
    auto it = parsed->find(key);
    if (it != parsed->end() && it->is_object())
      if (auto text = firstOutput(*it)) return text;
  }
  return std::nullopt;
}

}  // namespace HumanizerProvider
}  // namespace kestro
