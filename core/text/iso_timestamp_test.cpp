/*
 * Pins both text forms and the behaviour near the clock's limits. Several instants are written as
 * epoch counts, so the formatter and the parser are checked against numbers and not just against
 * each other. The tests share no state and may run in any order.
 */
#include "core/text/iso_timestamp.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(IsoTimestamp, FormatsUtcWholeSecondsAndReadsOnlyThatForm) {
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
  // The 999 ms are dropped; rounding to nearest would give 09:15:03.
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(milliseconds(1740820502999))), "2025-03-01T09:15:02Z");
  // Before 1970 the fraction still rounds down.
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(milliseconds(-500))), "1969-12-31T23:59:59Z");

  EXPECT_EQ(kestro::parseIsoTimestamp("2025-03-01T09:15:02Z"), sys_seconds(seconds(1740820502)));
  // A leap day at its last second: 86399 is 24 * 3600 - 1.
  EXPECT_EQ(kestro::parseIsoTimestamp("2024-02-29T23:59:59Z"), sys_days(2024y / 2 / 29) + 86399s);
  // Some of these fail on length alone, such as the fraction, the offset and the one-digit month.
  // The space in place of "T", 30 February, month 13 and hour 24 have the right length and must be
  // caught by readSeconds.
  for (const char* bad : {"2025-03-01T09:15:02.5Z", "2025-03-01T09:15:02+00:00", "2025-03-01 09:15:02Z",
                          "2025-02-30T00:00:00Z", "2025-13-01T00:00:00Z", "2025-03-01T24:00:00Z",
                          "2025-03-01T09:15:02z", "", "2025-3-01T09:15:02Z"})
    EXPECT_FALSE(kestro::parseIsoTimestamp(bad)) << bad;
}

}  // namespace

namespace {

using namespace std::chrono;

TEST(IsoTimestamp, MillisecondFormRoundTripsAndOrdersAsText) {
  EXPECT_EQ(kestro::isoTimestampMilliseconds(system_clock::time_point(milliseconds(1740820502047))),
            "2025-03-01T09:15:02.047Z");
  // Finer fractions round down, also before 1970.
  EXPECT_EQ(kestro::isoTimestampMilliseconds(system_clock::time_point(microseconds(1999))), "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(kestro::isoTimestampMilliseconds(system_clock::time_point(microseconds(-1))), "1969-12-31T23:59:59.999Z");

  // Must stay in ascending order, because the loop compares each text with the one before it. The
  // neighbours cross the epoch (-1 to 0) and a whole second (999 to 1000), where several fields of
  // the text change at once.
  const kestro::MillisecondTime times[] = {
      kestro::MillisecondTime(milliseconds(-1)), kestro::MillisecondTime(milliseconds(0)),
      kestro::MillisecondTime(milliseconds(999)), kestro::MillisecondTime(milliseconds(1000)),
      kestro::MillisecondTime(milliseconds(1740820502047)), kestro::MillisecondTime(milliseconds(4102444799999))};
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const std::string text = kestro::isoTimestampMilliseconds(times[i]);
    EXPECT_EQ(kestro::parseIsoTimestampMilliseconds(text), times[i]) << text;
    // Text order equals time order because each field has a fixed width and the largest unit comes
    // first.
    if (i > 0) EXPECT_LT(kestro::isoTimestampMilliseconds(times[i - 1]), text);
  }

  // "02.04aZ" and "02,047Z" have the full 24 characters, so they test the digit and separator
  // checks and not the length. 2025 is not a leap year, which rules out its 29 February.
  for (const char* bad : {"2025-03-01T09:15:02Z", "2025-03-01T09:15:02.04Z", "2025-03-01T09:15:02.0470Z",
                          "2025-03-01T09:15:02,047Z", "2025-03-01T09:15:02.047+00:00", "2025-03-01T09:15:02.04aZ",
                          "2025-02-29T09:15:02.047Z", "2025-03-01T09:60:02.047Z", "2025-03-01 09:15:02.047Z", ""})
    EXPECT_FALSE(kestro::parseIsoTimestampMilliseconds(bad)) << bad;
}

}  // namespace

namespace {

using namespace std::chrono;

// The clock counts nanoseconds in 64 bits (about 1678 to 2261): a stored date outside that reads
// as absent instead of overflowing it, and ages between far-apart dates stay right.
TEST(IsoTimestamp, DatesTheClockCannotHoldAreAbsent) {
  for (const char* outside : {"1677-01-01T00:00:00Z", "2262-06-01T00:00:00Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(kestro::parseIsoTimestamp(outside)) << outside;
    EXPECT_TRUE(kestro::isIsoTimestampShape(outside)) << outside;
    // The first 19 characters are common to both forms; replacing the "Z" with ".000Z" gives the
    // 24 that the millisecond parser expects.
    const std::string millis = std::string(outside).substr(0, 19) + ".000Z";
    EXPECT_FALSE(kestro::parseIsoTimestampMilliseconds(millis)) << millis;
  }
  EXPECT_TRUE(kestro::parseIsoTimestamp("1700-01-01T00:00:00Z"));
  EXPECT_TRUE(kestro::parseIsoTimestamp("2261-12-31T23:59:59Z"));
  EXPECT_FALSE(kestro::isIsoTimestampShape("2025-02-30T00:00:00Z"));

  // Assigning the parsed seconds to a clock time converts them to the clock's finer unit, which is
  // why the parser has to refuse dates that would not fit.
  const system_clock::time_point early = *kestro::parseIsoTimestamp("1700-01-01T00:00:00Z");
  const system_clock::time_point late = *kestro::parseIsoTimestamp("2261-01-01T00:00:00Z");
  // The 561 years between these dates are about 1.77e19 ns, beyond a signed 64-bit count of about
  // 9.22e18. Whole seconds of this size are exact in a double, so the comparisons below can demand
  // equality.
  const double expected = static_cast<double>((sys_days(2261y / 1 / 1) - sys_days(1700y / 1 / 1)).count()) * 86400;
  EXPECT_EQ(kestro::elapsedSeconds(early, late), expected);
  EXPECT_EQ(kestro::elapsedSeconds(late, early), -expected);
  // Both times have a fraction and they lie on opposite sides of 1970, so the two remainders have
  // to be combined correctly.
  EXPECT_DOUBLE_EQ(kestro::elapsedSeconds(system_clock::time_point(milliseconds(-1500)), system_clock::time_point(milliseconds(250))), 1.75);
}

}  // namespace
