/*
 * Checks that each listed enumerator and its stored text convert into each other, in picker order,
 * and that near misses give no value. The wake key, which has its own source, is held to the same
 * contract.
 */
#include "core/settings/settings_enums.h"

#include <gtest/gtest.h>

#include "core/settings/tap_wake_key.h"

namespace kestro {
namespace {

// The parser is passed in because the FromRaw functions have different names, while rawValue is
// overloaded.
template <typename E, std::size_t N, typename Parse>
void expectRawValues(const std::array<E, N>& cases, const std::array<const char*, N>& raws, Parse parse) {
  for (std::size_t i = 0; i < N; ++i) {
    // The left side is a string_view, so this compares characters, not pointers.
    EXPECT_EQ(rawValue(cases[i]), raws[i]);
    EXPECT_EQ(parse(raws[i]), cases[i]) << raws[i];
  }
}

TEST(SettingsEnums, RawValuesInPickerOrderAndExactMatching) {
  expectRawValues(kAllAnswerStyles, {"concise", "balanced", "detailed"}, answerStyleFromRaw);
  expectRawValues(kAllIslandAnimationLevels, {"full", "subtle", "off"}, islandAnimationLevelFromRaw);
  expectRawValues(kAllProactiveModes, {"off", "suggestOnly", "actWithinCaps"}, proactiveModeFromRaw);
  expectRawValues(kAllTapWakeKeys, {"eitherOption", "rightOption", "leftOption", "control"}, tapWakeKeyFromRaw);
  EXPECT_FALSE(proactiveModeFromRaw("actwithincaps"));
  EXPECT_FALSE(answerStyleFromRaw(" balanced"));
  EXPECT_FALSE(tapWakeKeyFromRaw("option"));
  EXPECT_FALSE(islandAnimationLevelFromRaw(""));
}

}  // namespace
}  // namespace kestro
