/*
 * Supplies voices from a fixed built-in list and from a JSON reply, whose "voices" array becomes
 * entries in the same order. One bad element costs only itself, not the rest of the reply. The
 * parser does not fall back to the built-in list: it returns an empty vector.
 */
#include "core/voice/voice_catalog.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/url_host.h"

namespace kestro::VoiceCatalog {

const std::vector<Voice>& knownDefaults() {
  static const std::vector<Voice> voices{
      {"21m00Tcm4TlvDq8ikWAM", "Rachel", "premade", std::nullopt},
      {"EXAVITQu4vr4xnSDxMAC", "Sarah", "premade", std::nullopt},
      {"pNInz6obpgDQGcFmaJgB", "Adam", "premade", std::nullopt},
      {"JBFqnCBsd6RMkjVDRZzb", "George", "premade", std::nullopt},
      {"Xb7hH8MSUJpSbSDYk0k2", "Alice", "premade", std::nullopt},
  };
  return voices;
}

namespace {

// A missing key, a value that is not a string and blank text all give nullopt, so one test covers
// them.
std::optional<std::string> trimmedString(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string value = text::trimmed(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<Voice> parseVoicesResponse(std::string_view data) {
  std::vector<Voice> voices;
  const std::optional<nlohmann::json> root = json::parseObject(data);
  // An unreadable reply thus looks the same to the caller as one listing no voices.
  if (!root) return voices;
  auto list = root->find("voices");
  if (list == root->end() || !list->is_array()) return voices;
  for (const nlohmann::json& element : *list) {
    if (!element.is_object()) continue;
    auto id = trimmedString(element, "voice_id");
    if (!id) continue;
    auto name = trimmedString(element, "name");
    if (!name) continue;
    std::optional<std::string> preview = trimmedString(element, "preview_url");
    // An address must at least read as one (a scheme and the rest in URL characters).
    if (preview && !urlHost(*preview)) preview.reset();
    // Only id and name are required: a category of "  " trims to nothing and becomes "premade".
    voices.push_back({std::move(*id), std::move(*name), trimmedString(element, "category").value_or("premade"),
                      std::move(preview)});
  }
  return voices;
}

}  // namespace kestro::VoiceCatalog
