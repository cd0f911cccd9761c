/*
 * Runs the settings account operations against a fake service, in-memory connected-app fakes and a
 * real settings model. Each test stores a session or leaves the slot empty, runs an operation to
 * its end, and then checks the slot, the requests and the visible fields. Changes announced by the
 * store reach the fields through the event loop, so tests that rely on them call drainEvents()
 * before checking.
 */
#include "app/account/settings_account_operations.h"

#include <gtest/gtest.h>

#include "app/account/account_test_support.h"
#include "app/settings/app_settings.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::AccountRig;
using testing::drainEvents;
using testing::FakeAccountService;
using testing::FakeMcpConfig;
using testing::FakeMcpEntry;
using testing::kSessionAccount;
using testing::McpFakes;
using testing::runTask;
using testing::waitUntil;

// The settings model over the rig's stores, once its start-up secret-store read has landed.
struct SettingsRig : AccountRig {
  // The members below are already built when this body runs, so the signal has to arrive through
  // the event loop, after the connect.
  SettingsRig() {
    bool loaded = false;
    auto connection = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    // The lambda refers to the local `loaded`, so it must not stay connected once the constructor
    // returns.
    QObject::disconnect(connection);
  }
  AppSettings settings{defaults, keychain, clock, SettingsServices{nullptr, nullptr, &access}};
  McpFakes mcp;
  // Declared last because it refers to `settings` and takes its hooks from `mcp`; it is therefore
  // also destroyed first.
  SettingsAccountOperations operations{settings, access, presence, mcp.hooks()};

  void useServiceAt(const std::string& base) { settings.setKestroAPIBaseURL(base); }
};

// An unreachable service must not stop the local part of sign-out.
TEST(SettingsAccountOperations, SignsOutLocallyWhenTheServiceIsDownAndReloadsOnlyTheChangedServers) {
  SettingsRig rig;
  rig.useServiceAt(FakeAccountService::unreachableBaseURL());
  const ManagedSession session = rig.issued("u1", 3600);
  rig.storeSlot(session);
  rig.presence.record(session.email, session.userId, rig.clock.now());
  // Only notion and gmail have an address with a session in it, so only these two of the four may
  // be reloaded.
  rig.mcp.store.stored = std::make_shared<FakeMcpConfig>(std::map<std::string, FakeMcpEntry>{
      {"notion", {true, true, "https://mcp.example.com/notion?session=abc"}},
      {"gmail", {false, true, "https://mcp.example.com/gmail?session=def"}},
      {"files", {true, false, std::nullopt}},
      {"slack", {true, true, std::nullopt}},  // no managed session to clear
  });
  // Fills the account fields first, so that the false and absent values checked later show a real
  // change.
  rig.operations.syncManagedSessionFromKeychain();
  rig.settings.setKestroOTPCode("123456");
  rig.settings.setKestroOTPSent(true);
  rig.settings.setKestroSessionInput("typed");
  rig.settings.setSaveError(std::string("old error"));

  runTask(rig.operations.signOutKestroAccount());
  drainEvents();

  EXPECT_EQ(rig.slot(), std::nullopt);
  EXPECT_EQ(rig.presence.load(), std::nullopt);
  EXPECT_EQ(rig.mcp.store.writes, 1);
  // The written configuration is the one returned by the clearing step, and the reloads below must
  // use it too.
  EXPECT_EQ(testing::fakeOf(rig.mcp.store.stored).origin, "cleared");
  ASSERT_EQ(rig.mcp.registry.ids(), (std::vector<std::string>{"gmail", "notion"}));
  for (const auto& reload : rig.mcp.registry.reloads) {
    EXPECT_EQ(reload.origin, "cleared");
    EXPECT_EQ(reload.resolvedWith, "/opt/kestro/resources");
    EXPECT_FALSE(reload.trustAll);
    EXPECT_EQ(reload.roots, 0u);
  }
  EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(rig.settings.kestroSignedInEmail(), std::nullopt);
  EXPECT_EQ(rig.settings.kestroSessionInput(), "");
  EXPECT_EQ(rig.settings.kestroOTPCode(), "");
  EXPECT_FALSE(rig.settings.kestroOTPSent());
  EXPECT_EQ(rig.settings.lastSaveMessage(), "Signed out of Kestro.");
  // The old error goes at the start of sign-out, and the failed call to the service puts no new
  // one in its place.
  EXPECT_EQ(rig.settings.saveError(), std::nullopt);
  EXPECT_FALSE(rig.settings.kestroAuthBusy());
}

// With a token stored there is exactly one request; with an empty slot there is none, yet the
// local steps still run.
TEST(SettingsAccountOperations, TellsTheServiceOnlyWhenATokenIsStored) {
  {
    SettingsRig rig;
    rig.useServiceAt(rig.base());
    const ManagedSession session = rig.issued("u1", 3600);
    rig.storeSlot(session);
    runTask(rig.operations.signOutKestroAccount());
    const auto requests = rig.service.requestsTo("/api/auth/signout");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + session.accessToken);
    EXPECT_EQ(requests[0].body, R"({"scope":"local"})");
    // Signing out ends both tokens at the service, not just the access token that was sent.
    EXPECT_FALSE(rig.service.isAccessTokenLive(session.accessToken));
    EXPECT_FALSE(rig.service.isRefreshTokenLive(*session.refreshToken));
  }
  SettingsRig rig;
  rig.useServiceAt(rig.base());
  runTask(rig.operations.signOutKestroAccount());
  drainEvents();
  EXPECT_EQ(rig.service.requests().size(), 0u);
  // The store is cleared even when the slot is empty, which gives one removal and one change
  // announcement.
  EXPECT_EQ(rig.secrets.removes(kSessionAccount), 1);
  EXPECT_EQ(rig.notifications, 1);
  EXPECT_EQ(rig.mcp.store.writes, 0);  // nothing carried a managed session
  EXPECT_TRUE(rig.mcp.registry.reloads.empty());
  EXPECT_EQ(rig.settings.lastSaveMessage(), "Signed out of Kestro.");
}

// Each block has its own rig, so requests and messages from one case cannot affect the next.
TEST(SettingsAccountOperations, RenewsFromTheSettingsScreen) {
  {  // no session saved: nothing asked
    SettingsRig rig;
    rig.useServiceAt(rig.base());
    runTask(rig.operations.refreshKestroSessionIfNeeded());
    EXPECT_EQ(rig.service.requests().size(), 0u);
  }
  {  // the service rejects the refresh token
    SettingsRig rig;
    rig.useServiceAt(rig.base());
    // The expiry lies one second in the past, so a renewal is due, and the service never issued
    // this refresh token, so it refuses.
    rig.storeSlot(ManagedSession{"at", "rt-unknown", "u1", "a@example.com", rig.clock.now() - 1s});
    rig.operations.syncManagedSessionFromKeychain();
    EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
    EXPECT_EQ(rig.settings.kestroSignedInEmail(), "a@example.com");
    runTask(rig.operations.refreshKestroSessionIfNeeded());
    EXPECT_EQ(rig.slot(), std::nullopt);
    EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
    EXPECT_EQ(rig.settings.kestroSignedInEmail(), std::nullopt);
    // Shown because the renewal was refused and the slot is empty afterwards; both are required.
    EXPECT_EQ(rig.settings.saveError(), "Your Kestro session expired. Sign in again.");
  }
  {  // a pasted token: nothing asked, fields re-synced, no message
    SettingsRig rig;
    rig.useServiceAt(rig.base());
    // An empty result means the token was saved.
    ASSERT_FALSE(rig.store.saveLegacySynchronously("bare-token"));
    drainEvents();  // the change announcement syncs the fields
    EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
    runTask(rig.operations.refreshKestroSessionIfNeeded());
    // A bare token comes with no refresh token, so there is nothing to send to the service.
    EXPECT_EQ(rig.service.requests().size(), 0u);
    EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
    EXPECT_EQ(rig.settings.kestroSignedInEmail(), std::nullopt);
    EXPECT_EQ(rig.settings.saveError(), std::nullopt);
  }
  {  // a network failure: silent, session kept
    SettingsRig rig;
    rig.useServiceAt(FakeAccountService::unreachableBaseURL());
    // Already expired, so a renewal is tried and fails to connect.
    rig.storeSlot(rig.issued("u1", -1));
    rig.operations.syncManagedSessionFromKeychain();
    runTask(rig.operations.refreshKestroSessionIfNeeded());
    EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
    // A network error is not one of the two refusals that lead to the expiry message.
    EXPECT_EQ(rig.settings.saveError(), std::nullopt);
  }
}

// Never calls the sync itself: the fields can change only through the connection made in the
// constructor of `operations`.
TEST(SettingsAccountOperations, FollowsEveryChangeOfTheStoredSession) {
  SettingsRig rig;
  EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
  ASSERT_FALSE(rig.store.save(ManagedSession{"at", "rt", "u1", "ann@example.com", std::nullopt}));
  drainEvents();
  EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(rig.settings.kestroSignedInEmail(), "ann@example.com");
  rig.store.clear();
  drainEvents();
  EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(rig.settings.kestroSignedInEmail(), std::nullopt);
}

// What the settings screens said of a signed-out or expired account is gone once the user signs in
// again; any other line stays.
TEST(SettingsAccountOperations, ASignInTakesAwayTheLinesThatSaidTheAccountWasSignedOut) {
  SettingsRig rig;
  rig.useServiceAt(rig.base());
  rig.storeSlot(rig.issued("u1", 3600));
  rig.operations.syncManagedSessionFromKeychain();
  runTask(rig.operations.signOutKestroAccount());
  drainEvents();
  ASSERT_EQ(rig.settings.lastSaveMessage(), SettingsAccountOperations::kSignedOut);
  // Set by hand so that a single sign-in has both lines to take away.
  rig.settings.setSaveError(std::string(SettingsAccountOperations::kSessionExpired));
  // Signed in again (the sign-in window stores the session and announces it).
  ASSERT_FALSE(rig.store.save(rig.issued("u1", 3600)));
  // Delivers the announcement; the flag goes from false to true, which is what removes the two
  // lines.
  drainEvents();
  EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
  EXPECT_EQ(rig.settings.lastSaveMessage(), std::nullopt);
  EXPECT_EQ(rig.settings.saveError(), std::nullopt);

  // Already signed in, a renewed session changes no line.
  rig.settings.setLastSaveMessage(std::string(SettingsAccountOperations::kSignedOut));
  rig.settings.setSaveError(std::string("Could not save the Claude (brain) key to the keyring."));
  // The flag was already true, so the sync returns before it looks at the messages, and even the
  // sign-out text stays.
  rig.operations.syncManagedSessionFromKeychain();
  EXPECT_EQ(rig.settings.lastSaveMessage(), SettingsAccountOperations::kSignedOut);
  // A line about something else stays through a sign-in.
  rig.store.clear();
  // Lets the sync record the signed-out state first, so that the next save counts as a sign-in and
  // not as a renewal.
  drainEvents();
  ASSERT_FALSE(rig.store.save(rig.issued("u1", 3600)));
  drainEvents();
  // The sign-in does reach the message check this time, but the text differs from kSessionExpired
  // and is kept.
  EXPECT_EQ(rig.settings.saveError(), "Could not save the Claude (brain) key to the keyring.");
}

}  // namespace
}  // namespace kestro
