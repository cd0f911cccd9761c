/*
 * Checks the outcome of asking for a voice secret, together with the requests that reach the fake
 * account service and the diagnostics printed on the way. Each case starts from a fresh rig, puts
 * a session in its slot or leaves it empty, and runs one call to its end. Request counts tell a
 * call that stopped early from one that was refused, and the state of the slot afterwards shows
 * whether a renewal was stored or the session removed.
 */
#include "app/account/managed_realtime_voice.h"

#include <gtest/gtest.h>

#include "app/account/account_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::runTask;

TEST(ManagedRealtimeVoice, MintsASecretWithTheSessionsBearerToken) {
  AccountRig rig;
  const ManagedSession session = rig.issued("u1", 3600);
  rig.storeSlot(session);
  rig.service.setRealtimeSecret("ek_live_1", "gpt-realtime", 1'800'000'600);
  // Spaces and a trailing slash around the address must not change the path checked below.
  rig.address = "  " + rig.base() + "/ ";
  const ManagedRealtimeVoice voice(rig.context());

  EXPECT_EQ(runTask(voice.mintClientSecret()), MintOutcome::minted({"ek_live_1", "gpt-realtime", 1'800'000'600}));
  const auto requests = rig.service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/voice/realtime");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + session.accessToken);
  EXPECT_TRUE(rig.diagnostics.empty());
}

TEST(ManagedRealtimeVoice, GivesOneOutcomePerFailure) {
  struct Case {
    const char* name;
    bool signedIn;
    std::string address;  // empty: the fake service
    std::optional<FakeResponse> answer;
    MintOutcome expected;
    std::size_t requests;
    const char* line;  // expected diagnostic prefix, or nullptr for none
  };
  // A count of 0 means the fake saw no request: without a session or with a refused address none
  // is sent, and "service down" points elsewhere. A line is expected only when the exchange or the
  // reading of a success fails; refusals and the 500 stay silent. An empty code gives unavailable,
  // since there is nothing to quote.
  const std::vector<Case> cases = {
      {"no session", false, "", std::nullopt, MintOutcome::notSignedIn(), 0, nullptr},
      {"refused with a code", true, "", FakeResponse::json(R"({"success":false,"error":"voice_not_included"})", 403),
       MintOutcome::refused("voice_not_included"), 1, nullptr},
      {"refused with an empty code", true, "", FakeResponse::json(R"({"success":false,"error":""})", 403),
       MintOutcome::unavailable(), 1, nullptr},
      {"500 that is not JSON", true, "", FakeResponse::text("oops", 500), MintOutcome::unavailable(), 1, nullptr},
      {"200 without expiresAt", true, "", FakeResponse::json(R"({"success":true,"data":{"value":"ek","model":"m"}})"),
       MintOutcome::unavailable(), 1, "Realtime: managed voice proxy failed: "},
      {"service down", true, FakeAccountService::unreachableBaseURL(), std::nullopt, MintOutcome::unavailable(), 0,
       "Realtime: managed voice proxy failed: "},
      {"an answer far larger than a secret", true, "", FakeResponse::generatedBody(" ", std::nullopt, false),
       MintOutcome::unavailable(), 1, "Realtime: managed voice proxy failed: The answer from 127.0.0.1 is larger than"},
      {"http to another machine", true, "http://voice.example.com", std::nullopt, MintOutcome::unavailable(), 0,
       nullptr},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    if (c.signedIn) rig.storeSlot(rig.issued("u1", 3600));
    rig.address = c.address;
    if (c.answer) rig.service.scriptNext("POST", "/api/voice/realtime", *c.answer);
    EXPECT_EQ(runTask(ManagedRealtimeVoice(rig.context()).mintClientSecret()), c.expected) << c.name;
    EXPECT_EQ(rig.service.requestCount("/api/voice/realtime"), c.requests) << c.name;
    if (c.line == nullptr) {
      EXPECT_TRUE(rig.diagnostics.empty()) << c.name;
    } else {
      ASSERT_EQ(rig.diagnostics.size(), 1u) << c.name;
      // rfind with position 0 looks only at the start, so a result of 0 means the line begins with
      // the prefix.
      EXPECT_EQ(rig.diagnostics[0].rfind(c.line, 0), 0u) << rig.diagnostics[0];
      // Strictly longer, so that a reason has to follow the prefix.
      EXPECT_GT(rig.diagnostics[0].size(), std::string(c.line).size()) << c.name;
    }
  }
}

// A session the service no longer takes ("unauthenticated") is renewed once and the secret asked
// for again; when the renewal is refused too, the stored session goes (which signs Kestro out)
// and the outcome says to sign in, not that voice is unavailable for this account.
TEST(ManagedRealtimeVoice, ASessionTheServiceRefusesIsRenewedOnceOrSignedOut) {
  {
    AccountRig rig;
    ManagedSession session = rig.issued("u1", 3600);
    // Only the access token is spoiled; the refresh token is still the one the service issued, so
    // the renewal succeeds.
    session.accessToken = "a-token-the-service-forgot";
    rig.storeSlot(session);
    EXPECT_EQ(runTask(ManagedRealtimeVoice(rig.context()).mintClientSecret()).kind, MintOutcome::Kind::secret);
    const auto asks = rig.service.requestsTo("/api/voice/realtime");
    ASSERT_EQ(asks.size(), 2u);
    // The second request carries the token now in the slot, which shows that the renewed session
    // was both stored and used.
    EXPECT_EQ(asks[1].header("Authorization"), "Bearer " + ManagedSession::parse(*rig.slot())->accessToken);
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 1u);
  }
  {
    AccountRig rig;
    // The service issued neither token, so the request and the renewal are both refused. The
    // expiry is a day away, so the single refresh counted below comes from the refusal and not
    // from an ageing session.
    rig.storeSlot(ManagedSession{"access-token", "refresh-token", "u1", "ann@example.com",
                                 rig.clock.now() + std::chrono::hours(24)});
    EXPECT_EQ(runTask(ManagedRealtimeVoice(rig.context()).mintClientSecret()), MintOutcome::notSignedIn());
    EXPECT_EQ(rig.service.requestCount("/api/voice/realtime"), 1u);
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 1u);
    EXPECT_FALSE(rig.slot()) << "the refused session stays stored";
    // The change is announced through the event loop, so pending events must run before the
    // notifications are counted.
    testing::drainEvents();
    EXPECT_GE(rig.notifications, 1) << "no change was announced, so nothing signs out";
  }
  {
    // Another refusal is the account's answer, kept as it is.
    AccountRig rig;
    rig.storeSlot(rig.issued("u1", 3600));
    rig.service.scriptNext("POST", "/api/voice/realtime",
                           FakeResponse::json(R"({"success":false,"error":"voice_not_included"})", 403));
    EXPECT_EQ(runTask(ManagedRealtimeVoice(rig.context()).mintClientSecret()), MintOutcome::refused("voice_not_included"));
    // Only "unauthenticated" leads to a renewal; for this code a new token would not change the
    // answer.
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 0u);
  }
}

}  // namespace
}  // namespace kestro
