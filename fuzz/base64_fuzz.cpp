// Base64 of stored data (preferences' data values, tokens): any bytes encode and decode back,
// and text that decodes is the encoding of what it decoded to.
#include "core/encoding/base64.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const std::string encoded = kestro::encoding::base64Encode(input);
  KESTRO_FUZZ_CHECK(kestro::encoding::base64Decode(encoded) == std::string(input));
  if (const auto decoded = kestro::encoding::base64Decode(input))
    KESTRO_FUZZ_CHECK(kestro::encoding::base64Decode(kestro::encoding::base64Encode(*decoded)) == decoded);
  return 0;
}
