#pragma once
// Small readers shared by the two event-stream assemblers, which run on every streamed line.

#include <nlohmann/json.hpp>

#include "core/text/text.h"

#include <string>
#include <string_view>

namespace kestro::stream_fields {

// The value part of an event-stream field: spaces and tabs only, without a Unicode table walk.
inline std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The payload of a data line for the JSON reader: as it is when it is valid UTF-8, else with each
// ill-formed sequence read as U+FFFD (kept in `storage`), so that a stray byte in a text delta
// costs that character, not the whole delta. JSON's own syntax is ASCII and stays as it was.
inline std::string_view validPayload(std::string_view payload, std::string& storage) {
  if (text::isValidUtf8(payload)) return payload;
  storage = text::validUtf8(payload);
  return storage;
}

// The string under `key`, or null when it is missing or not a string.
inline const std::string* stringAt(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace kestro::stream_fields
