#pragma once
// The user wants to watch text typed into an open online document as if a person typed it: the
// live-typing lane owns such an ask from start to delivery.

#include <optional>
#include <string_view>

namespace kestro::NaturalTypingIntent {

bool isNaturalTypingAsk(std::string_view ask);
// The ask means the document already open ("this doc", "where my cursor is") rather than a new one.
bool refersToOpenDocument(std::string_view ask);
// How long the typing should take, in whole minutes ("for 45 minutes", "for half an hour").
std::optional<int> requestedMinutes(std::string_view ask);

// "THIS IS A LIVE-TYPING ASK: ..."
extern const std::string_view guidance;

}  // namespace kestro::NaturalTypingIntent
