/*
 * Hands string decoding to json::readString, so this path keeps no escape rules of its own.
 */
#include "core/llm/sse_json_fast_path.h"

#include "core/json/json.h"

namespace kestro::SseJsonFastPath {

std::size_t decodeString(std::string_view s, std::size_t at, std::string& out) { return json::readString(s, at, out); }

}  // namespace kestro::SseJsonFastPath
