#pragma once
// Words that point at the screen: "what is this", "open that", "move it over there". Such an ask
// needs the pointer's recent path (what the user circled or rested on) to be understood.

#include <string_view>

namespace kestro::SpatialDeixis {

bool isSpatialAsk(std::string_view text);

}  // namespace kestro::SpatialDeixis
