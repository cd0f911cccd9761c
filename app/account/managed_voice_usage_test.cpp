/*
 * Sends voice costs to a fake account service and checks the amounts, the request and the printed
 * lines. The first test covers rounding, the upper limit and amounts that send nothing; the second
 * covers reports that are lost.
 */
#include "app/account/managed_voice_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/account/account_test_support.h"

namespace kestro {
namespace {

using testing::AccountRig;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::runTask;

TEST(ManagedVoiceUsage, ReportsTheAmountInMicroDollars) {
  AccountRig rig;
  const ManagedSession session = rig.issued("u1", 3600);
  rig.storeSlot(session);
  const ManagedVoiceUsage usage(rig.context());

  runTask(usage.report(0.0123456));
  runTask(usage.report(25));
  // 0.0123456 dollars are 12,345.6 micro-dollars, rounded up to 12,346. 25 dollars are cut to the
  // limit of 20, which is 20,000,000.
  EXPECT_EQ(rig.service.reportedUsdMicros(), (std::vector<std::int64_t>{12'346, 20'000'000}));
  const auto request = rig.service.requestsTo("/api/voice/realtime/usage").at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, R"({"usdMicros":12346})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + session.accessToken);
  EXPECT_TRUE(rig.diagnostics.empty());

  for (double nothing : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    runTask(usage.report(nothing));
  // Still the two requests from above: zero, a negative amount, infinity and NaN yield no
  // micro-dollar value, so report returns before send.
  EXPECT_EQ(rig.service.requestCount("/api/voice/realtime/usage"), 2u);
  EXPECT_TRUE(rig.diagnostics.empty());
}

TEST(ManagedVoiceUsage, LosesAFailedReportWithOneLine) {
  {
    AccountRig rig;  // signed out: nothing sent, nothing printed
    runTask(ManagedVoiceUsage(rig.context()).report(1.5));
    EXPECT_EQ(rig.service.requests().size(), 0u);
    EXPECT_TRUE(rig.diagnostics.empty());
  }
  AccountRig rig;
  rig.storeSlot(rig.issued("u1", 3600));
  rig.service.scriptNext("POST", "/api/voice/realtime/usage", FakeResponse::json("{}", 401));
  runTask(ManagedVoiceUsage(rig.context()).report(1.5));
  EXPECT_EQ(rig.diagnostics, (std::vector<std::string>{"VoiceUsage: report returned HTTP 401."}));
  EXPECT_EQ(rig.service.requestCount("/api/voice/realtime/usage"), 1u);  // not retried

  // The same rig goes on, so its one earlier line stays first and the connection failure adds a
  // second.
  rig.address = FakeAccountService::unreachableBaseURL();
  runTask(ManagedVoiceUsage(rig.context()).report(1.5));
  ASSERT_EQ(rig.diagnostics.size(), 2u);
  // rfind with position 0 tests for a prefix; the rest is the connection error's own text.
  EXPECT_EQ(rig.diagnostics[1].rfind("VoiceUsage: report failed: ", 0), 0u);
}

}  // namespace
}  // namespace kestro
