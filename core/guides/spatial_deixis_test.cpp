#include "core/guides/spatial_deixis.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SpatialDeixis, RecognisesWordsThatPointAtTheScreen) {
  const std::pair<const char*, bool> cases[] = {
      {"What is this?", true},  // the question mark becomes a space
      {"Open that", true},      // a demonstrative in a short ask
      {"can you tell me more about that article I was reading yesterday", false},  // 12 words
      {"Is it there?", false},  // "there" alone is no pointing word
      {"move it over there", true},
      {"follow my cursor", true},
      {"somewhere nowhere", false},  // whole words only
      {"what's \"this\"", true},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SpatialDeixis::isSpatialAsk(text), expected);
  }
}

}  // namespace
}  // namespace kestro
