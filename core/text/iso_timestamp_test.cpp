#include "core/text/iso_timestamp.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(IsoTimestamp, FormatsUtcWholeSecondsAndReadsOnlyThatForm) {
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(milliseconds(1740820502999))), "2025-03-01T09:15:02Z");
  // Before 1970 the fraction still rounds down.
  EXPECT_EQ(kestro::isoTimestamp(system_clock::time_point(milliseconds(-500))), "1969-12-31T23:59:59Z");

  EXPECT_EQ(kestro::parseIsoTimestamp("2025-03-01T09:15:02Z"), sys_seconds(seconds(1740820502)));
  EXPECT_EQ(kestro::parseIsoTimestamp("2024-02-29T23:59:59Z"), sys_days(2024y / 2 / 29) + 86399s);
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

  const kestro::MillisecondTime times[] = {
      kestro::MillisecondTime(milliseconds(-1)), kestro::MillisecondTime(milliseconds(0)),
      kestro::MillisecondTime(milliseconds(999)), kestro::MillisecondTime(milliseconds(1000)),
      kestro::MillisecondTime(milliseconds(1740820502047)), kestro::MillisecondTime(milliseconds(4102444799999))};
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const std::string text = kestro::isoTimestampMilliseconds(times[i]);
    EXPECT_EQ(kestro::parseIsoTimestampMilliseconds(text), times[i]) << text;
    if (i > 0) EXPECT_LT(kestro::isoTimestampMilliseconds(times[i - 1]), text);
  }

  for (const char* bad : {"2025-03-01T09:15:02Z", "2025-03-01T09:15:02.04Z", "2025-03-01T09:15:02.0470Z",
                          "2025-03-01T09:15:02,047Z", "2025-03-01T09:15:02.047+00:00", "2025-03-01T09:15:02.04aZ",
                          "2025-02-29T09:15:02.047Z", "2025-03-01T09:60:02.047Z", "2025-03-01 09:15:02.047Z", ""})
    EXPECT_FALSE(kestro::parseIsoTimestampMilliseconds(bad)) << bad;
}

}  // namespace
