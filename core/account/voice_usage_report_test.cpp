#include "core/account/voice_usage_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro {
namespace {

TEST(VoiceUsageReport, RoundsUpToMicroDollarsAndCapsAtTwentyDollars) {
  const std::vector<std::pair<double, std::optional<std::int64_t>>> cases = {
      {1.5, 1'500'000},
      {0.0123456, 12'346},
      {0.0000001, 1},
      {19.9999991, 20'000'000},
      {20.0, 20'000'000},
      {25.0, 20'000'000},
      {1e300, 20'000'000},
      {0.0, std::nullopt},
      {-0.0, std::nullopt},
      {-3.0, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& [usd, micros] : cases) EXPECT_EQ(VoiceUsageReport::usdMicros(usd), micros) << usd;
}

TEST(VoiceUsageReport, WritesTheBodyWithoutWhiteSpace) {
  EXPECT_EQ(VoiceUsageReport::requestBodyJSON(12'346), R"({"usdMicros":12346})");
  EXPECT_EQ(VoiceUsageReport::requestBodyJSON(0), R"({"usdMicros":0})");
  EXPECT_EQ(VoiceUsageReport::requestBodyJSON(-5), R"({"usdMicros":0})");
}

}  // namespace
}  // namespace kestro
