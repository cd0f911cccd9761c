// JSON from outside: parsing never crashes nor nests past the limit, what parses writes back
// to text that parses to the same value, and the string reader agrees with the parser.
#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const std::optional<nlohmann::json> value = kestro::json::parse(input);
  if (value) {
    KESTRO_FUZZ_CHECK(kestro::json::nestingWithin(input));
    const std::string written = kestro::json::canonical(*value);
    const std::optional<nlohmann::json> again = kestro::json::parse(written);
    KESTRO_FUZZ_CHECK(again.has_value());
    KESTRO_FUZZ_CHECK(kestro::json::canonical(*again) == written);
    KESTRO_FUZZ_CHECK(kestro::json::parse(kestro::json::canonicalEscapingSlash(*value)) == again);
  }
  // The input as the body of a string literal: the fast reader and the parser agree.
  std::string read;
  bool wellFormed = true;
  const std::size_t end = kestro::json::readString(input, 0, read, &wellFormed);
  if (end != std::string_view::npos && wellFormed) {
    const std::string literal = "\"" + std::string(input.substr(0, end));
    const std::optional<nlohmann::json> parsed = kestro::json::parse(literal);
    KESTRO_FUZZ_CHECK(parsed && parsed->is_string() && parsed->get<std::string>() == read);
  }
  return 0;
}
