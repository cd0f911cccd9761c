/*
 * Checks the key codes, wording and matching of each wake key choice, and that the right Control
 * key wakes nothing.
 */
#include "core/settings/tap_wake_key.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(TapWakeKey, CodesTitlesAndHintPerKey) {
  struct Row {
    TapWakeKey key;
    std::set<std::uint16_t> codes;
    const char* title;
    bool option;
  };
  // The codes are written as numbers, not as WakeKeyCode names, so a changed constant fails here.
  const Row rows[] = {
      {TapWakeKey::eitherOption, {58, 61}, "Alt \u2014 left or right", true},
      {TapWakeKey::rightOption, {61}, "Right Alt", true},
      {TapWakeKey::leftOption, {58}, "Left Alt", true},
      {TapWakeKey::control, {59}, "Ctrl", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keyCodes(row.key), row.codes) << rawValue(row.key);
    EXPECT_EQ(title(row.key), row.title);
    EXPECT_EQ(isOption(row.key), row.option);
    EXPECT_EQ(id(row.key), rawValue(row.key));
    EXPECT_EQ(tapWakeHint(row.key), "double-tap Alt to start, triple-tap to end");
    // The list mixes codes used by some choice with 54, 55, 56, 60 and 62, which no choice
    // contains, so a match that is too wide also fails.
    for (std::uint16_t code : {54, 55, 56, 58, 59, 60, 61, 62})
      EXPECT_EQ(matches(row.key, code), row.codes.contains(code)) << rawValue(row.key) << " " << code;
  }
}

TEST(TapWakeKey, ControlIsTheLeftControlKeyOnly) {
  EXPECT_TRUE(matches(TapWakeKey::control, 59));
  EXPECT_FALSE(matches(TapWakeKey::control, 62));
  EXPECT_FALSE(tapWakeKeyFromRaw("option"));
}

}  // namespace
}  // namespace kestro
