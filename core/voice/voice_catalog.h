#pragma once
// The text-to-speech service's voices: one voice value, the reader of the service's voice-list
// answer, and five stock voices offered when no list has been fetched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct Voice {
  std::string id;
  std::string name;
  std::string category;                   // the service's category, as "premade"
  std::optional<std::string> previewURL;  // a short sample of the voice

  friend bool operator==(const Voice&, const Voice&) = default;
};

namespace VoiceCatalog {

// Rachel, Sarah, Adam, George, Alice: category "premade", no preview.
const std::vector<Voice>& knownDefaults();

// The voices of a "voices" array in the order given; elements without a non-blank "voice_id"
// and "name" are skipped; category defaults to "premade"; a blank or unusable preview address
// is none. Anything that is not such an object gives an empty list. Never throws.
std::vector<Voice> parseVoicesResponse(std::string_view data);

}  // namespace VoiceCatalog

}  // namespace kestro
