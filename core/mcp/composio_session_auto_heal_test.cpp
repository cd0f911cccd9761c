/*
 * Pins the healing path's texts, its 401 detection and the budget that limits retries. The first
 * three tests call free functions on plain strings. The last walks one budget value through a
 * window with made-up time points, so nothing sleeps or reads a clock.
 */
#include "core/mcp/composio_heal_budget.h"
#include "core/mcp/composio_session_auto_heal.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;
namespace Heal = ComposioSessionAutoHeal;

TEST(ComposioSessionAutoHeal, Texts) {
  // The arrows are written as UTF-8 bytes here but as universal character names in the header, so
  // this also fails if literals are not compiled as UTF-8.
  EXPECT_EQ(Heal::refreshHint, "Try Settings \xE2\x86\x92 Integrations \xE2\x86\x92 Refresh Composio session.");
  EXPECT_EQ(Heal::missingAPIKeyMessage, "No Composio API key found. Add one in Settings \xE2\x86\x92 Integrations.");
  EXPECT_EQ(Heal::noSessionMessage,
            "Connected apps aren't set up yet. Sign in to Kestro, or use \xE2\x80\x9CRefresh Composio "
            "session\xE2\x80\x9D in Settings.");
  EXPECT_EQ(Heal::healExhaustedMessage,
            "Connected apps kept refusing a fresh session. Kestro stopped retrying so it doesn't use up your "
            "monthly allowance.");
}

TEST(ComposioSessionAutoHeal, AuthFailures) {
  EXPECT_TRUE(Heal::isAuthFailure("transport error: HTTP 401 Unauthorized"));
  EXPECT_FALSE(Heal::isAuthFailure("transport error: http 401 unauthorized"));
  EXPECT_FALSE(Heal::isAuthFailure(" \n\t"));
  EXPECT_FALSE(Heal::isAuthFailure("HTTP 403"));
  EXPECT_TRUE(Heal::isRpcAuthFailure(MCPRpcError{401, ""}));
  // The code is not 401, so the message alone decides.
  EXPECT_TRUE(Heal::isRpcAuthFailure(MCPRpcError{-32000, "upstream said HTTP 401"}));
  EXPECT_FALSE(Heal::isRpcAuthFailure(MCPRpcError{-32000, "rate limited"}));
}

TEST(ComposioSessionAutoHeal, AppendRefreshHint) {
  const std::string hint(Heal::refreshHint);
  EXPECT_EQ(Heal::appendRefreshHint(""), hint);
  EXPECT_EQ(Heal::appendRefreshHint("  \n"), hint);
  EXPECT_EQ(Heal::appendRefreshHint("  Session refused.\n"), "Session refused. " + hint);
  // Only the outer white space goes when the hint is already there.
  EXPECT_EQ(Heal::appendRefreshHint("  Refused. " + hint + "  "), "Refused. " + hint);
}

TEST(ComposioHealBudget, ThreeAttemptsPerWindow) {
  const ComposioHealBudget::TimePoint t0{std::chrono::seconds(1'800'000'000)};
  // first(t0) counts as one attempt already, so two recordings make 3, and the window still starts
  // at t0.
  auto budget = ComposioHealBudget::first(t0).recordingAttempt(t0 + 10s).recordingAttempt(t0 + 20s);
  EXPECT_EQ(budget, (ComposioHealBudget{t0, 3}));
  EXPECT_FALSE(budget.allowsAttempt(t0 + 599s));
  // One millisecond short of the window's end; at exactly 600 s a new attempt is allowed.
  EXPECT_FALSE(budget.allowsAttempt(t0 + 599'999ms));
  EXPECT_TRUE(budget.allowsAttempt(t0 + 600s));
  // Recording after the lapse opens a new window with count 1 instead of raising 3 to 4.
  EXPECT_EQ(budget.recordingAttempt(t0 + 600s), (ComposioHealBudget{t0 + 600s, 1}));
  // A clock set back does not lapse the window.
  EXPECT_FALSE(budget.windowLapsed(t0 - 3600s));
  EXPECT_FALSE(budget.allowsAttempt(t0 - 3600s));
  // A negative count is raised to zero on construction.
  EXPECT_EQ(ComposioHealBudget(t0, -5).attempts, 0);
  EXPECT_TRUE(ComposioHealBudget(t0, 2).allowsAttempt(t0 + 1s));
}

}  // namespace
}  // namespace kestro
