/*
 * Pins the date readers and writers, the collator and the byte-count text to expected results.
 * Zone and locale are passed explicitly wherever the result depends on them, so the machine's
 * settings cannot change the outcome. The parsing cases share one reference instant, 19:00 UTC on
 * 25 April 2026, and measure each reading against it; the relative phrases take a fixed `now` for
 * the same reason.
 */
#include "core/text/collation.h"
#include "core/text/date_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestro::text {
namespace {

using namespace std::chrono;

TEST(InternetDateTime, ReadsZonesAndFractions) {
  const auto at1900 = sys_days{2026y / April / 25} + 19h;
  struct Case {
    const char* text;
    std::optional<milliseconds> sinceAt1900;  // absent: refused
  };
  // The offset is taken off to reach UTC: 15:00 at -04:00 and 20:30 at +0130 are both 19:00, so
  // both expect a difference of 0 ms.
  const Case cases[] = {
      {"2026-04-25T15:00:00-04:00", 0ms},
      {"2026-04-25T19:00:00Z", 0ms},
      {"2026-04-25T19:00:00.250Z", 250ms},
      {"2026-04-25T20:30:00+0130", 0ms},
      {"2026-04-25T15:00:00", std::nullopt},      // no zone
      {"tomorrow 3pm", std::nullopt},
      {"2026-04-25 19:00:00Z", std::nullopt},
      {"2026-02-30T19:00:00Z", std::nullopt},     // no such day
      {"2026-04-25T19:00:00.Z", std::nullopt},
      {"2026-04-25T19:00:00Z ", std::nullopt},
      {"2026-04-25T19:00Z", std::nullopt},        // seconds are required
  };
  for (const auto& c : cases) {
    const auto parsed = parseInternetDateTime(c.text);
    // Presence is asserted first, so a parsed value guarantees that `sinceAt1900` holds one to
    // dereference below.
    ASSERT_EQ(parsed.has_value(), c.sinceAt1900.has_value()) << c.text;
    if (parsed) EXPECT_EQ(*parsed - at1900, *c.sinceAt1900) << c.text;
  }
}

TEST(InternetDateTime, TheStrictFormTakesOnlyACapitalZOrAnOffsetWithItsColon) {
  const auto at1900 = sys_days{2026y / April / 25} + 19h;
  struct Case {
    const char* text;
    bool strict;  // read by the strict form too (the lenient form reads every one)
  };
  // The rows name one moment in different zones: 20:00 at +01:00 and 14:30 at -0430 are both 19:00
  // UTC.
  const Case cases[] = {
      {"2026-04-25T19:00:00Z", true},
      {"2026-04-25T20:00:00+01:00", true},
      {"2026-04-25T19:00:00.000-00:00", true},
      {"2026-04-25T20:00:00+0100", false},
      {"2026-04-25T14:30:00-0430", false},
      {"2026-04-25t19:00:00Z", false},
      {"2026-04-25T19:00:00z", false},
  };
  for (const auto& c : cases) {
    const auto lenient = parseInternetDateTime(c.text);
    ASSERT_TRUE(lenient) << c.text;
    EXPECT_EQ(*lenient, at1900) << c.text;
    const auto strict = parseInternetDateTime(c.text, InternetDateTimeForm::strict);
    EXPECT_EQ(strict.has_value(), c.strict) << c.text;
    if (strict) EXPECT_EQ(*strict, at1900) << c.text;
  }
}

TEST(DateText, MediumStylesInAPinnedZoneAndLocale) {
  const auto instant = sys_days{2026y / April / 25} + 19h;
  const std::string both = mediumDateShortTime(instant, "America/New_York", "en_US");
  // The parts are looked for one by one because the joining text and the kind of space before PM
  // vary with ICU's locale data.
  EXPECT_NE(both.find("Apr 25, 2026"), std::string::npos) << both;
  EXPECT_NE(both.find("3:00"), std::string::npos) << both;
  EXPECT_NE(both.find("PM"), std::string::npos) << both;
  // 19:00 UTC is already 04:00 the next day in Tokyo (+09:00), so the zone decides the date.
  EXPECT_EQ(mediumDate(instant, "Asia/Tokyo", "en_US"), "Apr 26, 2026");
}

TEST(DateText, RelativePhraseByAge) {
  const auto now = sys_days{2026y / April / 25} + 12h;
  EXPECT_EQ(relativeDatePhrase(now - 59s, now, "UTC", "en_US"), "just now");
  EXPECT_EQ(relativeDatePhrase(now + 3h, now, "UTC", "en_US"), "just now");  // dated in the future
  EXPECT_EQ(relativeDatePhrase(now - 5min, now, "UTC", "en_US"), "5 minutes ago");
  // Only whole units that have passed count: 150 minutes are two and a half hours and give 2, as
  // 26 hours give 1 day.
  EXPECT_EQ(relativeDatePhrase(now - 150min, now, "UTC", "en_US"), "2 hours ago");
  EXPECT_EQ(relativeDatePhrase(now - 26h, now, "UTC", "en_US"), "1 day ago");
  const std::string old = relativeDatePhrase(now - days{8}, now, "UTC", "en_US");
  EXPECT_EQ(old, mediumDateShortTime(now - days{8}, "UTC", "en_US"));
  EXPECT_NE(old.find("Apr 17, 2026"), std::string::npos) << old;
}

TEST(DateText, LocalFieldsBackToAnInstant) {
  const auto instant = instantFromLocalFields(2026, 4, 25, 15, 0, "America/New_York");
  ASSERT_TRUE(instant);
  EXPECT_EQ(*instant, sys_days{2026y / April / 25} + 19h);
  EXPECT_FALSE(instantFromLocalFields(2026, 13, 1, 0, 0, "UTC"));
  // A day its month lacks is refused, not rolled over into March.
  EXPECT_FALSE(instantFromLocalFields(2026, 2, 30, 0, 0, "UTC"));
}

TEST(StandardCollator, NumbersByValueAndCaseIgnored) {
  StandardCollator collator("en_US");
  std::vector<std::string> names{"img10.png", "Img2.png", "b.txt", "A.txt", "img1.png"};
  std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return collator.less(a, b); });
  // Digit runs compare as numbers, 1 < 2 < 10; byte order would put "img10" before "img2".
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "img1.png", "Img2.png", "img10.png"}));
  EXPECT_NE(collator.compare("a", "A"), 0);  // total order: bytes break the tie
}

TEST(ByteCount, FileStyleDecimalUnits) {
  // Units step by 1000 and are rounded: 999,600 would round to 1000 KB, so it moves up to 1 MB. In
  // these rows megabytes show at most one decimal and gigabytes two.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Zero KB"},       {1, "1 byte"},          {532, "532 bytes"},      {1000, "1 KB"},
      {1499, "1 KB"},       {12'345, "12 KB"},      {999'600, "1 MB"},       {1'234'567, "1.2 MB"},
      {2'000'000, "2 MB"},  {3'456'789'012, "3.46 GB"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(byteCountFileStyle(bytes), expected) << bytes;
}

}  // namespace
}  // namespace kestro::text
