/*
 * Compares the fast cluster count with ICU's iterator, first on hand-picked texts, then on 20000
 * short random sequences. The first test demands an answer from the fast path and ties the public
 * characterCount to the same number. The second accepts an absent answer and compares only when
 * there is one.
 */
#include "core/text/grapheme_count.h"

#include <gtest/gtest.h>

#include <random>

#include "core/text/text.h"

namespace kestro::text {
namespace {

std::string utf8(std::u32string_view s) { return fromUtf32(s); }

TEST(GraphemeCount, AgreesWithIcuOnEveryKindOfCluster) {
  const std::vector<std::string> texts = {
      "",
      "plain ASCII, with punctuation!\r\nand\rlines\n\ttabs\x7f\x01",
      utf8(U"e\u0301\u0302 cafe\u0301 \u00e9"),                              // combining marks
      utf8(U"\u1100\u1161\u11a8 \u1100\u1100\u1161 \uac00\u11a8 \uac01"),   // Hangul L V T, LV, LVT
      utf8(U"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD \u2764\uFE0F"),  // emoji
      utf8(U"\U0001F1EB\U0001F1F7\U0001F1E9 \U0001F1EA\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"),  // flags
      utf8(U"\u0600123 \u0915\u0903 a\u200Db \u200D\U0001F600 x\u0308\u200D\U0001F600"),  // prepend, spacing mark, ZWJ
      utf8(U"\u0e01\u0e33 \u0e40\u0e01 \u0644\u0627 \u05e9\u05c1 \u3042\u3099"),  // Thai, Arabic, Hebrew, kana
      "bad \xff bytes \xe2\x82 and \xf0\x9f\x98",                             // ill-formed UTF-8
  };
  for (const std::string& text : texts) {
    const auto fast = detail::fastGraphemeCount(text);
    // Stops the test here on an absent count, since the next line dereferences it. It also shows
    // that these texts, ill-formed bytes included, do not need the ICU fallback.
    ASSERT_TRUE(fast) << text;
    EXPECT_EQ(*fast, detail::icuGraphemeCount(text)) << text;
    EXPECT_EQ(characterCount(text), *fast) << text;
  }
  // A virama is left to ICU, which joins consonants across it ("क्ष" is one character).
  const std::string conjunct = utf8(U"\u0915\u094D\u0937");
  EXPECT_FALSE(detail::fastGraphemeCount(conjunct));
  EXPECT_EQ(characterCount(conjunct), detail::icuGraphemeCount(conjunct));
}

TEST(GraphemeCount, AgreesWithIcuOnRandomSequences) {
  // Representatives of every break class, and their neighbours in the code space.
  const std::u32string pool =
      U"aZ 0\r\n\t\x7f\u00ad\u0300\u0301\u036f\u0483\u0600\u0605\u06dd\u070f\u0903\u093e\u094d\u0915"
      U"\u0e33\u1100\u115f\u1160\u11a7\u11a8\u11ff\uac00\uac01\ud7a3\u200b\u200c\u200d\u2028\u2764"
      U"\ufe0f\ufeff\uffff\U0001F1E6\U0001F1FF\U0001F3FB\U0001F3FF\U0001F468\U0001F600\U0001F9D1"
      U"\U000E0020\U000E007F\U0001D165\U0001D16D\U00011000\U00011001\U0001F004\U00010FFFD";
  // The fixed seed repeats the same sequences on each run with a given standard library, so the
  // round number in a failure message is enough to find the text again.
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_int_distribution<char32_t> any(0x80, 0x2FFFF);
  for (int round = 0; round < 20000; ++round) {
    std::u32string text;
    for (int i = length(random); i > 0; --i) {
      // Every fourth round mixes in code points from outside the pool wherever i is a multiple of
      // 3: a text of length 7 gets them at i = 6 and i = 3, and the rest still comes from the
      // pool.
      char32_t c = round % 4 == 3 && i % 3 == 0 ? any(random) : pool[pick(random)];
      // Surrogates are not characters that UTF-8 can encode, so they are replaced before the
      // conversion.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      text.push_back(c);
    }
    const std::string bytes = utf8(text);
    const auto fast = detail::fastGraphemeCount(bytes);
    // An absent count is an expected outcome here, as the pool holds the virama U+094D.
    if (fast) ASSERT_EQ(*fast, detail::icuGraphemeCount(bytes)) << "round " << round;
  }
}

}  // namespace
}  // namespace kestro::text
