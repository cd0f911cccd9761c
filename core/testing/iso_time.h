#pragma once
// A moment a test names as "yyyy-MM-ddTHH:mm:ssZ" (header only). Text the reader refuses is the
// test's own mistake: it throws, and the test fails saying which text, instead of running at a
// time nobody meant.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text/iso_timestamp.h"

namespace kestro::testing {

inline std::chrono::sys_seconds isoTime(std::string_view text) {
  const std::optional<std::chrono::sys_seconds> time = parseIsoTimestamp(text);
  if (!time)
    throw std::invalid_argument("not a time \"yyyy-MM-ddTHH:mm:ssZ\" the system clock holds: \"" + std::string(text) + "\"");
  return *time;
}

}  // namespace kestro::testing
