#include "core/account/managed_usage_meters.h"

#include <gtest/gtest.h>

#include "core/account/managed_session.h"

namespace kestro {
namespace {

std::optional<ManagedUsageMeters> metersOf(const std::string& body) {
  std::optional<ManagedUsageResponse> response = ManagedUsageResponse::parse(body);
  if (!response) return std::nullopt;
  return ManagedUsageMeters::from(*response);
}

TEST(ManagedUsageMeters, ComeOnlyFromASuccessWithBothAllowanceFigures) {
  const auto july = ManagedUsageMeters::parseInternetDateTime("2026-07-01T00:00:00Z");
  struct Case {
    const char* body;
    std::optional<ManagedUsageMeters> expected;
  };
  const std::vector<Case> cases = {
      {R"({"success":true,"data":{"allowanceUsedUsd":1.25,"allowanceCapUsd":10,"jobsUsed":3,"jobsCap":50,)"
       R"("resetsAt":"2026-07-01T00:00:00Z"}})",
       ManagedUsageMeters{1.25, 10, 3, 50, july}},
      {R"({"success":true,"data":{"allowanceUsedUsd":12.5,"allowanceCapUsd":10}})",
       ManagedUsageMeters{12.5, 10, 0, 0, {}}},
      {R"({"success":true,"data":{"allowanceUsedUsd":0,"allowanceCapUsd":0,"resetsAt":"soon"}})",
       ManagedUsageMeters{0, 0, 0, 0, {}}},
      {R"({"success":true,"data":{"allowanceUsedUsd":1}})", std::nullopt},
      {R"({"success":true,"data":{"allowanceUsedUsd":-1,"allowanceCapUsd":10}})", std::nullopt},
      {R"({"success":false,"data":{"allowanceUsedUsd":1,"allowanceCapUsd":10}})", std::nullopt},
      {R"({"success":true,"data":null})", std::nullopt},
      {R"({"success":true,"data":{"allowanceUsedUsd":1,"allowanceCapUsd":10,"jobsUsed":2.5}})", std::nullopt},
      {R"({"success":true,"data":{"allowanceUsedUsd":"1","allowanceCapUsd":10}})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(metersOf(c.body), c.expected) << c.body;
  EXPECT_EQ(ManagedUsageResponse::parse(R"({"success":true,"data":{"jobsUsed":2.5}})"), std::nullopt);
}

// What counts as more time granted since a refusal was read: a cap raised, an amount used that
// went down, the allowance's next month; the same figures, or only more used, are not.
TEST(ManagedUsageMeters, MoreIsGrantedByAHigherCapLessUsedOrALaterMonth) {
  const auto july = ManagedUsageMeters::parseInternetDateTime("2026-07-01T00:00:00Z");
  const auto august = ManagedUsageMeters::parseInternetDateTime("2026-08-01T00:00:00Z");
  const ManagedUsageMeters refused{10, 10, 3, 50, july};
  struct Case {
    const char* name;
    ManagedUsageMeters now;
    bool more;
  };
  const Case cases[] = {
      {"the same figures", refused, false},
      {"more used since", {10.5, 10, 4, 50, july}, false},
      {"more jobs allowed, the allowance as it was", {10, 10, 3, 80, july}, false},
      {"the cap raised", {10, 20, 3, 50, july}, true},
      {"a new month, nothing used yet", {0, 10, 0, 50, august}, true},
      {"time given back", {8, 10, 3, 50, july}, true},
      {"a later reset date alone", {10, 10, 3, 50, august}, true},
      {"no reset date now", {10, 10, 3, 50, std::nullopt}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.now.grantsMoreThan(refused), c.more) << c.name;
}

TEST(ManagedUsageMeters, ReadsResetDatesAndWordsTheDayInUtc) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
    std::optional<std::string> phrase;
  };
  const std::vector<Case> cases = {
      {"2026-07-01T00:00:00.000Z", 1'782'864'000, "Jul 1"},
      {"2026-07-01T00:00:00Z", 1'782'864'000, "Jul 1"},
      {"2026-07-01T03:00:00+05:00", 1'782'864'000 - 7200, "Jun 30"},
      {"2026-12-09T23:59:59.5-01:00", 1'796'864'399.5, "Dec 10"},
      {"2026-07-01", std::nullopt, std::nullopt},
      {"2026-07-01T00:00:00", std::nullopt, std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt, std::nullopt},
      {"2026-07-01T00:00:00.Z", std::nullopt, std::nullopt},
      {"next month", std::nullopt, std::nullopt},
      // Outside what the clock can hold (about 1678 to 2261): absent, never a wrong day.
      {"0001-01-01T00:00:00Z", std::nullopt, std::nullopt},
      {"1677-01-01T00:00:00Z", std::nullopt, std::nullopt},
      {"2262-06-01T00:00:00Z", std::nullopt, std::nullopt},
      {"9999-12-31T23:59:59.999999999-23:59", std::nullopt, std::nullopt},
      {"2261-12-31T00:00:00Z", 9'214'560'000, "Dec 31"},
      {"1680-01-01T00:00:00Z", -9'151'488'000, "Jan 1"},
  };
  for (const Case& c : cases) {
    const auto instant = ManagedUsageMeters::parseInternetDateTime(c.text);
    ASSERT_EQ(instant.has_value(), c.seconds.has_value()) << c.text;
    if (instant) EXPECT_EQ(*instant, sessionInstantFromSeconds(*c.seconds)) << c.text;
    EXPECT_EQ((ManagedUsageMeters{0, 0, 0, 0, instant}.resetDayPhrase()), c.phrase) << c.text;
  }
}

}  // namespace
}  // namespace kestro
