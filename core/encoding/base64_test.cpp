/*
 * Checks both directions against known pairs, with no, one and two padding characters, and the
 * refusal of malformed text.
 */
#include "core/encoding/base64.h"

#include <gtest/gtest.h>

namespace kestro::encoding {
namespace {

TEST(Base64, RoundTripsTheStandardVectors) {
  // The last case starts with a zero byte, so its length is given explicitly.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain);
  }
}

TEST(Base64, RejectsMalformedText) {
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v!A==", "Zm 9"}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace kestro::encoding
