#include "core/tools/search_limit.h"

#include "core/text/text.h"

#include <charconv>
#include <string>

namespace kestro::SearchLimit {

std::int64_t parse(std::string_view text) {
  const std::string trimmed = kestro::text::trimmed(text);
  std::string_view digits = trimmed;
  // from_chars takes a minus sign but not a plus sign.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-') || digits.starts_with('+')) return fallback;
  }
  if (digits.empty()) return fallback;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

}  // namespace kestro::SearchLimit
