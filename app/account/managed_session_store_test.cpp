#include "app/account/managed_session_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/account_test_support.h"
#include "core/encoding/base64.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::drainEvents;
using testing::FakeAccountService;
using testing::FakeResponse;
using testing::kSessionAccount;
using testing::runTask;
using testing::waitUntil;
using Kind = KestroAuthError::Kind;

const SessionStoreError kExpired = SessionStoreError::of(KestroAuthError::of(Kind::sessionExpired));

QCoro::Task<> collect(QCoro::Task<SessionStoreResult> task, std::optional<SessionStoreResult>* out) {
  out->emplace(co_await std::move(task));
}

// Starts `count` callers of refreshIfNeeded at once; their results land in the returned slots.
struct Callers {
  std::vector<std::optional<SessionStoreResult>> results;
  std::vector<QCoro::Task<>> tasks;

  Callers(AccountRig& rig, int count, bool force = false) : results(count) {
    for (auto& result : results)
      tasks.push_back(collect(rig.store.refreshIfNeeded(rig.base(), rig.client, force), &result));
  }
  bool done() const {
    return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
  }
  void wait() const {
    ASSERT_TRUE(waitUntil([this] { return done(); }));
  }
};

std::string refreshTokenSent(const testing::RecordedRequest& request) {
  return nlohmann::json::parse(request.body).at("refreshToken").get<std::string>();
}

TEST(ManagedSessionStore, FiveConcurrentCallersShareOneRefresh) {
  AccountRig rig;
  const ManagedSession old = rig.issued("u1", 100);  // due: within 300 seconds of expiry
  rig.storeSlot(old);
  rig.service.setDelay("/api/auth/refresh", 200ms);

  Callers callers(rig, 5);
  EXPECT_TRUE(rig.store.isRefreshInFlight());
  callers.wait();
  drainEvents();

  ASSERT_EQ(rig.service.requestCount("/api/auth/refresh"), 1u);
  EXPECT_EQ(refreshTokenSent(rig.service.requestsTo("/api/auth/refresh")[0]), *old.refreshToken);
  const SessionStoreResult& first = *callers.results[0];
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first.value());
  EXPECT_NE(first.value()->accessToken, old.accessToken);
  EXPECT_EQ(first.value()->expiresAt, rig.clock.now() + 3600s);
  for (const auto& result : callers.results) EXPECT_EQ(*result, first);
  EXPECT_EQ(ManagedSession::parse(*rig.slot()), *first.value());
  EXPECT_FALSE(rig.store.isRefreshInFlight());
  EXPECT_EQ(rig.notifications, 1);
  EXPECT_EQ(rig.presence.load()->userId, "u1");
}

TEST(ManagedSessionStore, AWriterDuringARefreshOnTheWireVoidsItWithoutStoringOrDeleting) {
  const ManagedSession signedIn{"at-new", "rt-new", "u2", "b@example.com", std::nullopt};
  struct Case {
    const char* name;
    std::function<void(AccountRig&)> writer;
    std::optional<std::string> slotAfter;  // absent: the slot is empty
    int writerRemoves;
  };
  const std::vector<Case> cases = {
      {"sign-in", [&](AccountRig& rig) { EXPECT_FALSE(rig.store.save(signedIn)); }, *signedIn.encodeKeychainString(),
       0},
      {"pasted token", [](AccountRig& rig) { EXPECT_FALSE(rig.store.saveLegacySynchronously(" pasted ")); }, "pasted",
       0},
      {"sign-out", [](AccountRig& rig) { rig.store.clear(); }, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    rig.storeSlot(rig.issued("u1", -10));
    rig.service.setDelay("/api/auth/refresh", 300ms);
    const auto epoch = rig.store.epoch();

    Callers callers(rig, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.service.requestCount("/api/auth/refresh") == 1; })) << c.name;
    c.writer(rig);
    callers.wait();
    drainEvents();

    for (const auto& result : callers.results) EXPECT_EQ(*result, kExpired) << c.name;
    EXPECT_EQ(rig.slot(), c.slotAfter) << c.name;
    EXPECT_EQ(rig.secrets.removes(kSessionAccount), c.writerRemoves) << c.name;
    EXPECT_EQ(rig.notifications, 1) << c.name;  // the writer's own
    EXPECT_EQ(rig.store.epoch(), epoch + 1) << c.name;
    EXPECT_FALSE(rig.store.isRefreshInFlight()) << c.name;
  }
}

TEST(ManagedSessionStore, ARejectedRefreshDeletesTheSessionOnceAndAnnouncesItOnce) {
  const std::vector<std::pair<const char*, std::optional<FakeResponse>>> answers = {
      {"401 session_expired from the service", std::nullopt},
      {"unauthenticated in a success status", FakeResponse::json(R"({"success":false,"error":"unauthenticated"})")},
  };
  for (const auto& [name, answer] : answers) {
    AccountRig rig;
    rig.storeSlot(ManagedSession{"at-old", "rt-unknown", "u1", "a@example.com", rig.clock.now() - 10s});
    rig.presence.record("a@example.com", "u1", rig.clock.now());
    if (answer) rig.service.scriptNext("POST", "/api/auth/refresh", *answer);
    rig.service.setDelay("/api/auth/refresh", 100ms);

    Callers callers(rig, 5);
    callers.wait();
    drainEvents();

    for (const auto& result : callers.results) EXPECT_EQ(*result, kExpired) << name;
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 1u) << name;
    EXPECT_EQ(rig.slot(), std::nullopt) << name;
    EXPECT_EQ(rig.secrets.removes(kSessionAccount), 1) << name;
    EXPECT_EQ(rig.notifications, 1) << name;
    EXPECT_TRUE(rig.presence.load()) << name;  // the hint outlives the session
    // Told once, so that the sign-in window can say why; a sign-out of the user's says nothing.
    EXPECT_TRUE(rig.store.takeRefusedByService()) << name;
    EXPECT_FALSE(rig.store.takeRefusedByService()) << name;

    // A later caller finds nothing stored and asks nobody.
    EXPECT_EQ(runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, false)), SessionStoreResult(std::nullopt));
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 1u) << name;
  }
}

// A refresh voided by a sign-in ends after the sign-in's own refresh has started. It must not
// clear the shared handle of that newer refresh: a caller arriving then has to join it, not start
// a second refresh with the same (by then spent) refresh token, whose rejection would delete the
// session the newer refresh just stored.
TEST(ManagedSessionStore, AVoidedRefreshLeavesTheNewerRefreshShared) {
  AccountRig rig;
  rig.storeSlot(rig.issued("u1", -10));
  rig.service.setDelay("/api/auth/refresh", 400ms);

  Callers voided(rig, 1);
  ASSERT_TRUE(waitUntil([&] { return rig.service.requestCount("/api/auth/refresh") == 1; }));
  const ManagedSession signedIn = rig.issued("u2", 10);  // due at once
  ASSERT_FALSE(rig.store.save(signedIn));
  Callers newer(rig, 1);
  ASSERT_TRUE(rig.store.isRefreshInFlight());

  voided.wait();
  EXPECT_EQ(*voided.results[0], kExpired);
  EXPECT_TRUE(rig.store.isRefreshInFlight());
  Callers late(rig, 1);
  newer.wait();
  late.wait();
  drainEvents();

  const auto requests = rig.service.requestsTo("/api/auth/refresh");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(refreshTokenSent(requests[1]), *signedIn.refreshToken);
  ASSERT_TRUE(newer.results[0]->ok());
  EXPECT_EQ(*late.results[0], *newer.results[0]);
  EXPECT_EQ(ManagedSession::parse(*rig.slot()), *newer.results[0]->value());
  EXPECT_EQ(rig.secrets.removes(kSessionAccount), 0);
}

TEST(ManagedSessionStore, KeepsARenewedSessionTheSecretStoreRefusedAndRetriesItsWrite) {
  AccountRig rig;
  const ManagedSession old = rig.issued("u1", -10);
  rig.storeSlot(old);
  rig.secrets.failNextWrites(2);  // the refresh's write and the first retry

  const SessionStoreResult renewed = runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, false));
  ASSERT_TRUE(renewed.ok());
  const ManagedSession fresh = *renewed.value();
  EXPECT_FALSE(rig.service.isRefreshTokenLive(*old.refreshToken));  // spent on the server

  EXPECT_EQ(rig.store.load(), fresh);  // from memory, its write refused again
  EXPECT_EQ(rig.secrets.read(std::string(KeychainStore::kService), kSessionAccount).value, *old.encodeKeychainString());
  EXPECT_EQ(rig.access.bearerAccessToken(), fresh.accessToken);
  drainEvents();
  EXPECT_EQ(rig.notifications, 1);  // the retry in bearerAccessToken landed

  // A renewal now uses the new refresh token, not the spent one.
  ASSERT_TRUE(runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, true)).ok());
  EXPECT_EQ(refreshTokenSent(rig.service.requestsTo("/api/auth/refresh").back()), *fresh.refreshToken);
}

TEST(ManagedSessionStore, RetriesARefusedWriteOnItsOwnSchedule) {
  AccountRig rig;
  rig.storeSlot(rig.issued("u1", -10));
  rig.secrets.failNextWrites(1);
  const SessionStoreResult renewed = runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, false));
  ASSERT_TRUE(renewed.ok());
  drainEvents();
  EXPECT_EQ(rig.notifications, 0);

  rig.scheduler.advance(29);
  EXPECT_NE(ManagedSession::parse(rig.secrets.read(std::string(KeychainStore::kService), kSessionAccount).value),
            *renewed.value());
  rig.scheduler.advance(1);
  drainEvents();
  EXPECT_EQ(ManagedSession::parse(*rig.slot()), *renewed.value());
  EXPECT_EQ(rig.notifications, 1);
  EXPECT_EQ(rig.presence.load()->userId, "u1");
  EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
}

TEST(ManagedSessionStore, RefreshesOnlyWhenDue) {
  struct Case {
    const char* name;
    std::optional<std::string> slotText;  // absent: nothing stored
    bool force;
    int requests;
    std::optional<SessionStoreError> error;
  };
  const ManualClock probe;  // starts where every rig's clock starts
  const auto withExpiry = [&](int ahead) {
    return *ManagedSession{"at", "rt", "u", {}, probe.now() + std::chrono::seconds(ahead)}.encodeKeychainString();
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, false, 0, {}},
      {"nothing stored, forced", std::nullopt, true, 0, {}},
      {"301 seconds ahead", withExpiry(301), false, 0, {}},
      {"301 seconds ahead, forced", withExpiry(301), true, 1, {}},
      {"300 seconds ahead", withExpiry(300), false, 1, {}},
      {"already past", withExpiry(-5), false, 1, {}},
      {"no expiry", R"({"v":1,"accessToken":"at","refreshToken":"rt"})", false, 1, {}},
      {"pasted token", "bare-token", false, 0, {}},
      {"pasted token, forced", "bare-token", true, 0, SessionStoreError::of(KestroAuthError::of(Kind::cannotRefresh))},
      {"empty refresh token, forced", R"({"v":1,"accessToken":"at","refreshToken":""})", true, 0,
       SessionStoreError::of(KestroAuthError::of(Kind::cannotRefresh))},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    // Every refresh is answered with a new session, whatever token it carries.
    rig.service.server().handle("POST", "/api/auth/refresh", [](const testing::RecordedRequest&) {
      return FakeResponse::json(FakeAccountService::envelope(
          true, R"({"accessToken":"at2","refreshToken":"rt2","userId":"u","expiresIn":3600})"));
    });
    if (c.slotText) rig.keychain.save(KeychainStore::Slot::kestroSession, *c.slotText);
    const SessionStoreResult result = runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, c.force));
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), static_cast<std::size_t>(c.requests)) << c.name;
    if (c.error) {
      EXPECT_EQ(result, SessionStoreResult(*c.error)) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name;
    if (!c.slotText)
      EXPECT_EQ(result.value(), std::nullopt) << c.name;
    else if (c.requests == 0)
      EXPECT_EQ(result.value(), ManagedSession::parse(*c.slotText)) << c.name;
    else
      EXPECT_EQ(result.value()->accessToken, "at2") << c.name;
  }

  // Without expiry, every call renews.
  AccountRig rig;
  rig.service.setExpiresIn(std::nullopt);
  rig.storeSlot(rig.issued("u1", 0));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runTask(rig.store.refreshIfNeeded(rig.base(), rig.client, false)).ok());
  EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), 3u);
}

TEST(ManagedSessionStore, ANetworkFailureLeavesTheSessionAndTheEpochAlone) {
  AccountRig rig;
  const ManagedSession stored = rig.issued("u1", -10);
  rig.storeSlot(stored);
  const auto epoch = rig.store.epoch();
  const SessionStoreResult result =
      runTask(rig.store.refreshIfNeeded(FakeAccountService::unreachableBaseURL(), rig.client, false));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isAuth(Kind::network));
  EXPECT_EQ(ManagedSession::parse(*rig.slot()), stored);
  EXPECT_EQ(rig.store.epoch(), epoch);
  EXPECT_EQ(rig.secrets.removes(kSessionAccount), 0);
}

TEST(ManagedSessionStore, StoresAPastedToken) {
  AccountRig rig;
  const auto epoch = rig.store.epoch();
  EXPECT_EQ(rig.store.saveLegacySynchronously(" \n "), SessionStoreError::of(SessionStoreError::Kind::emptyToken));
  EXPECT_EQ(rig.store.epoch(), epoch);
  EXPECT_EQ(rig.secrets.writes(kSessionAccount), 0);

  EXPECT_TRUE(rig.access.saveLegacySynchronously("  pasted-token  "));
  EXPECT_EQ(rig.store.epoch(), epoch + 1);
  EXPECT_EQ(rig.slot(), "pasted-token");
  EXPECT_EQ(rig.access.bearerAccessToken(), "pasted-token");
  drainEvents();
  EXPECT_EQ(rig.notifications, 1);
  EXPECT_EQ(rig.presence.load(), std::nullopt);  // no hint for a pasted token

  rig.secrets.failNextWrites(1);
  EXPECT_EQ(rig.store.saveLegacySynchronously("other"),
            SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed));
  drainEvents();
  EXPECT_EQ(rig.notifications, 1);
}

// A JSON Web Token that expired `ago` seconds before the rig's clock.
std::string expiredJwt(AccountRig& rig, int ago) {
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(rig.clock.now().time_since_epoch()).count() - ago;
  std::string claims = encoding::base64Encode("{\"exp\":" + std::to_string(exp) + "}");
  while (claims.back() == '=') claims.pop_back();
  return "eyJhbGciOiJub25lIn0." + claims + ".c2ln";
}

TEST(ManagedSessionAccess, AnswersTheBearerTokenAfterARefreshWhenOneIsDue) {
  struct Case {
    const char* name;
    std::function<std::string(AccountRig&)> slot;  // empty text: nothing stored
    bool serviceUp;
    std::function<std::optional<std::string>(AccountRig&, const std::string&)> expected;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"refresh due and done", [](AccountRig& rig) { return *rig.issued("u1", 10).encodeKeychainString(); }, true,
       [](AccountRig& rig, const std::string&) { return ManagedSession::parse(*rig.slot())->accessToken; }, 1},
      {"refresh failed on the network: the old token",
       [](AccountRig& rig) {
         return *ManagedSession{"at-old", "rt", {}, {}, rig.clock.now() - 3600s}.encodeKeychainString();
       },
       false, [](AccountRig&, const std::string&) { return std::optional<std::string>("at-old"); }, 0},
      {"pasted JWT expired 2 minutes ago", [](AccountRig& rig) { return expiredJwt(rig, 120); }, true,
       [](AccountRig&, const std::string&) { return std::optional<std::string>(); }, 0},
      {"pasted JWT expired 30 seconds ago", [](AccountRig& rig) { return expiredJwt(rig, 30); }, true,
       [](AccountRig&, const std::string& slot) { return std::optional(slot); }, 0},
      {"nothing stored", [](AccountRig&) { return std::string(); }, true,
       [](AccountRig&, const std::string&) { return std::optional<std::string>(); }, 0},
      // A damaged session is never sent whole (refresh token included) as a bearer token.
      {"damaged JSON", [](AccountRig&) { return std::string(R"({"accessToken":"at","refreshToken":"rt-secret"})"); },
       true, [](AccountRig&, const std::string&) { return std::optional<std::string>(); }, 0},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    const std::string slot = c.slot(rig);
    if (!slot.empty()) rig.keychain.save(KeychainStore::Slot::kestroSession, slot);
    const std::string base = c.serviceUp ? rig.base() : FakeAccountService::unreachableBaseURL();
    const std::optional<std::string> token = runTask(rig.access.bearerAccessTokenRefreshing(base));
    EXPECT_EQ(token, c.expected(rig, slot)) << c.name;
    EXPECT_EQ(rig.service.requestCount("/api/auth/refresh"), c.requests) << c.name;
  }
  AccountRig rig;
  rig.keychain.save(KeychainStore::Slot::kestroSession, R"({"v":0,"accessToken":"at","refreshToken":"rt-secret"})");
  EXPECT_EQ(rig.access.bearerAccessToken(), std::nullopt);
}

}  // namespace
}  // namespace kestro
