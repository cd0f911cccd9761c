#pragma once
// The hot loop of both event streams is one small JSON event per text fragment. Their readers
// recognise the exact form the services write for those events and read the fragment straight
// from the line; anything else, or anything a strict JSON parser would reject, goes to the
// general JSON parser, so both ways read the same events the same way.

#include <string>
#include <string_view>

namespace kestro::SseJsonFastPath {

// Decodes the JSON string whose body starts at `at` (just after its opening quote) into `out`;
// answers the offset just past the closing quote, or npos for anything a strict JSON parser
// rejects (raw control characters, unknown escapes, lone surrogates). Ill-formed UTF-8 is read
// as U+FFFD per bad sequence, as the general reader reads it after validPayload.
std::size_t decodeString(std::string_view s, std::size_t at, std::string& out);

}  // namespace kestro::SseJsonFastPath
