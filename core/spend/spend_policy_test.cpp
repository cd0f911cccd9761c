/*
 * Runs SpendPolicy::verdict over a table of spends and caps at a warn ratio of 0.8, comparing
 * whole verdicts with the defaulted operator==.
 */
#include "core/spend/spend_policy.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestro {
namespace {

TEST(SpendPolicy, Verdicts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double spent, cap;
    SpendVerdict expected;
  };
  // The rows sit on the edges: 4 of 5 meets the line exactly (5 * 0.8 = 4) and warns, while 3 of 3
  // is already capped.
  const Row rows[] = {
      {100, 0, SpendVerdict::ok()},
      {100, -1, SpendVerdict::ok()},
      {100, nan, SpendVerdict::ok()},
      {2.4, 3, SpendVerdict::ok()},  // the line is 3 * 0.8 = 2.4000000000000004
      {2.41, 3, SpendVerdict::softWarn(2.41, 3)},
      {3, 3, SpendVerdict::capped(3, 3)},
      {7, 3, SpendVerdict::capped(7, 3)},
      {4, 5, SpendVerdict::softWarn(4, 5)},
      {0, 5, SpendVerdict::ok()},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SpendPolicy::verdict(row.spent, row.cap, 0.8), row.expected) << row.spent << " of " << row.cap;
}

}  // namespace
}  // namespace kestro
