/*
 * Runs the usage model and its client against a fake account service with a hand-moved clock. The
 * model tests check the request sent, the one-minute and one-at-a-time limits, and that failures
 * leave the last meters in place. The client tests take each failure kind in turn, together with
 * what is printed for it, and end with a redirect to a second server. Request counts at the fake
 * service show whether a call really went out.
 */
#include "app/account/managed_usage_model.h"

#include <gtest/gtest.h>

#include "app/account/account_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::runTask;
using testing::waitUntil;

// A signed-in rig with a model and a counter for each of its two signals. The counters are
// declared before the connections whose lambdas raise them.
struct UsageRig : AccountRig {
  // Runs after the members are built, so the session reaches the store when the model already
  // exists. That is early enough, because the client asks for a token only when a fetch starts.
  UsageRig() { storeSlot(session); }
  const ManagedSession session = issued("u1", 3600);
  ManagedUsageModel model{ManagedUsageClient(context()), clock};
  int metersSignals = 0;
  int failedSignals = 0;
  QMetaObject::Connection a = QObject::connect(&model, &ManagedUsageModel::metersChanged, [this] { ++metersSignals; });
  QMetaObject::Connection b =
      QObject::connect(&model, &ManagedUsageModel::lastFetchFailedChanged, [this] { ++failedSignals; });
  std::size_t fetches() const { return service.requestCount("/api/usage"); }
};

TEST(ManagedUsageModel, FetchesWithTheBearerTokenAndNoCache) {
  UsageRig rig;
  // Before the first fetch there are no meters, and that does not count as a failure.
  EXPECT_EQ(rig.model.meters(), std::nullopt);
  EXPECT_FALSE(rig.model.lastFetchFailed());
  // No fetch has started yet, so there is no start time to compare with and refreshIfStale goes
  // straight to refresh.
  runTask(rig.model.refreshIfStale());

  const auto requests = rig.service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/usage");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + rig.session.accessToken);
  EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
  EXPECT_TRUE(requests[0].body.empty());
  ASSERT_TRUE(rig.model.meters());
  // This test scripts no answer, so 1.25 and the reset day come from the fake service's own usage
  // data.
  EXPECT_EQ(rig.model.meters()->allowanceUsedUsd, 1.25);
  EXPECT_EQ(rig.model.meters()->resetDayPhrase(), "Jul 1");
  EXPECT_FALSE(rig.model.lastFetchFailed());
  EXPECT_EQ(rig.metersSignals, 1);
  EXPECT_EQ(rig.failedSignals, 1);  // assigned on every fetch, also unchanged
}

TEST(ManagedUsageModel, FetchesAtMostOnceAMinuteAndOneAtATime) {
  UsageRig rig;
  runTask(rig.model.refreshIfStale());
  // 59 seconds is under the limit of 60, so the next call sends nothing. One more second makes
  // exactly 60, which is no longer less than the limit, and the second request goes out.
  rig.clock.advanceSeconds(59);
  runTask(rig.model.refreshIfStale());
  EXPECT_EQ(rig.fetches(), 1u);
  rig.clock.advanceSeconds(1);
  runTask(rig.model.refreshIfStale());
  EXPECT_EQ(rig.fetches(), 2u);

  // A failed fetch counts for the minute too.
  rig.clock.advanceSeconds(60);
  // The 503 is the third request. The clock stands still between the two calls below, so the
  // second sees an age of 0 seconds and sends nothing, although the fetch before it failed.
  rig.service.scriptNext("GET", "/api/usage", FakeResponse::json("{}", 503));
  runTask(rig.model.refreshIfStale());
  runTask(rig.model.refreshIfStale());
  EXPECT_EQ(rig.fetches(), 3u);

  // A second refresh while one runs sends nothing and does not wait.
  rig.service.setDelay("/api/usage", 200ms);
  // A QCoro task starts running when it is called, so the in-flight flag is set before this line
  // returns. The refresh on the next line finds it set and ends, while the 200 ms delay keeps this
  // one waiting for its answer.
  QCoro::Task<> running = rig.model.refresh();
  runTask(rig.model.refresh());
  EXPECT_FALSE(running.isReady());
  ASSERT_TRUE(waitUntil([&] { return running.isReady(); }));
  // Three requests from before plus the one delayed refresh; the overlapping call added none.
  EXPECT_EQ(rig.fetches(), 4u);
}

TEST(ManagedUsageModel, KeepsTheLastMetersWhenAFetchFails) {
  UsageRig rig;
  runTask(rig.model.refresh());
  const auto first = rig.model.meters();
  ASSERT_TRUE(first);

  struct Case {
    const char* name;
    FakeResponse answer;
  };
  // The failures arise at different depths: the 503 stops at the status check, while the other
  // three are answers with a success status whose content yields no meters. The model treats them
  // alike.
  for (const Case& c : {Case{"503", FakeResponse::json("{}", 503)},
                        Case{"no cap", FakeResponse::json(R"({"success":true,"data":{"allowanceUsedUsd":1}})")},
                        Case{"success false", FakeResponse::json(R"({"success":false})")},
                        Case{"not JSON", FakeResponse::text("<html>")}}) {
    rig.service.scriptNext("GET", "/api/usage", c.answer);
    runTask(rig.model.refresh());
    // Compared with the copy taken after the first good fetch, so a failure that cleared or
    // changed the meters would show.
    EXPECT_EQ(rig.model.meters(), first) << c.name;
    EXPECT_TRUE(rig.model.lastFetchFailed()) << c.name;
  }
  // Use above the cap is kept as it comes, 12.5 of 10. The figures this answer leaves out become
  // zero, and the optional one stays empty.
  rig.service.setUsageData(R"({"allowanceUsedUsd":12.5,"allowanceCapUsd":10})");
  runTask(rig.model.refresh());
  EXPECT_EQ(rig.model.meters(), (ManagedUsageMeters{12.5, 10, 0, 0, std::nullopt}));
  // The next good fetch clears the flag that the four failures set.
  EXPECT_FALSE(rig.model.lastFetchFailed());
}

TEST(ManagedUsageClient, ReportsEachFailure) {
  using Kind = UsageFetchFailure::Kind;
  {
    AccountRig rig;  // signed out
    const auto result = runTask(ManagedUsageClient(rig.context()).fetchDecoded());
    EXPECT_EQ(result.error(), (UsageFetchFailure{Kind::notSignedIn, 0, {}}));
    // Without a token the client returns before it builds a request, so nothing reaches the
    // service.
    EXPECT_EQ(rig.service.requests().size(), 0u);
  }
  {
    AccountRig rig;
    const ManagedSession session = rig.issued("u1", 3600);
    rig.storeSlot(session);
    // A proxy that echoes the request back, and a server that answers with the session it holds:
    // the line names the failure, never a credential.
    rig.service.scriptNext(
        "GET", "/api/usage",
        FakeResponse::text("Authorization: Bearer " + session.accessToken + "\n{\"session\":{\"refresh\":\"" +
                               session.refreshToken.value_or("") + "\"}}",
                           503));
    const auto result = runTask(ManagedUsageClient(rig.context()).fetchDecoded());
    // The failure carries the status and an empty message, so the echoed body gets neither into
    // the result nor into the printed line.
    EXPECT_EQ(result.error(), (UsageFetchFailure{Kind::httpStatus, 503, {}}));
    EXPECT_EQ(rig.diagnostics, std::vector<std::string>{"Managed usage: HTTP 503"});
  }
  {
    AccountRig rig;
    rig.storeSlot(rig.issued("u1", 3600));
    rig.address = FakeAccountService::unreachableBaseURL();
    const auto result = runTask(ManagedUsageClient(rig.context()).fetchDecoded());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    ASSERT_EQ(rig.diagnostics.size(), 1u);
    // The wording of a connection error is not fixed here; the test only asks that the printed
    // line and the returned failure carry the same message.
    EXPECT_EQ(rig.diagnostics[0], "Managed usage: fetch failed: " + result.error().message);
  }
  {
    AccountRig rig;
    rig.storeSlot(rig.issued("u1", 3600));
    // 100 << 20 is 104,857,600 bytes, far above the 4.2 MB in the message. The limit makes the
    // send itself fail, so the kind is network and not badPayload, although the service did
    // answer.
    rig.service.scriptNext("GET", "/api/usage", FakeResponse::generatedBody(" ", std::uint64_t{100} << 20));
    const auto result = runTask(ManagedUsageClient(rig.context()).fetchDecoded());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_EQ(result.error().message,
              "The answer from 127.0.0.1 is larger than 4.2 MB, the most this request takes; it was not read.");
  }
}

TEST(ManagedUsageClient, ARedirectNeverCarriesTheBearerToken) {
  AccountRig rig;
  rig.storeSlot(rig.issued("u1", 3600));
  // A second server, so that the redirect leads away from the one the token was meant for.
  testing::FakeHttpServer elsewhere;
  elsewhere.on(
      "GET", "/usage",
      FakeResponse::json(FakeAccountService::envelope(true, R"({"allowanceUsedUsd":2,"allowanceCapUsd":10})")));
  rig.service.scriptNext("GET", "/api/usage", FakeResponse::redirect(elsewhere.url("/usage").toString().toStdString()));
  const auto result = runTask(ManagedUsageClient(rig.context()).fetchDecoded());
  ASSERT_TRUE(result.ok());
  // The figure 2 is served only by the second server, which proves that the redirect was followed
  // and not just refused.
  EXPECT_EQ(result->allowanceUsedUsd, 2);
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  // The client puts both headers into one list; after the redirect the token is gone while
  // Cache-Control is still sent.
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));
  EXPECT_EQ(elsewhere.requests()[0].header("Cache-Control"), "no-cache");
}

}  // namespace
}  // namespace kestro
