/*
 * Runs the whole activation on real settings, account operations and connected-app activator, with
 * fakes beneath them for storage and for the app servers. The first test goes through the states
 * the connected apps can be in, the second through the choice of access mode, and the third
 * through a session that cannot be stored. Each case builds a fresh rig, so no setting or count
 * carries over.
 */
#include "app/account/post_auth_activation.h"

#include <gtest/gtest.h>

#include "app/account/account_test_support.h"
#include "app/account/composio_session_activator.h"
#include "app/account/settings_account_operations.h"
#include "app/settings/app_settings.h"

namespace kestro {
namespace {

using testing::AccountRig;
using testing::drainEvents;
using testing::FakeMcpConfig;
using testing::FakeMcpEntry;
using testing::McpFakes;
using testing::runTask;
using testing::waitUntil;

using Entries = std::map<std::string, FakeMcpEntry>;

// Members are built in the order written: the operations and the activator take hooks from mcp,
// and activation refers to settings, operations and activator, so it comes after them.
struct ActivationRig : AccountRig {
  ActivationRig() {
    bool loaded = false;
    auto connection = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    // The settings report their keychain load by a signal. Waiting for it here lets each test
    // begin with that load finished.
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    // The lambda holds a reference to the local variable loaded, so it must not stay connected
    // after the constructor returns.
    QObject::disconnect(connection);
  }
  AppSettings settings{defaults, keychain, clock, SettingsServices{nullptr, nullptr, &access}};
  McpFakes mcp;
  SettingsAccountOperations operations{settings, access, presence, mcp.hooks()};
  ComposioSessionActivator activator{mcp.hooks()};
  PostAuthActivation activation{store, settings, operations, activator};

  const ManagedSession session{"at-new", "rt-new", "u1", "ann@example.com", std::nullopt};
};

TEST(PostAuthActivation, MakesTheSessionTheOneInUseAndActivatesConnectedApps) {
  // Written out instead of taken from the constant, so a change to the sentence users see makes
  // this test fail.
  const std::string sentence =
      "Connect apps is temporarily unavailable. Everything else is ready \u2014 try connecting again from Settings.";
  const PostAuthActivationOutcome ready{true, std::nullopt};
  const PostAuthActivationOutcome unavailable{false, sentence};
  struct Case {
    const char* name;
    Entries entries;
    std::function<void(testing::FakeProvisioner&)> script;
    PostAuthActivationOutcome expected;
    int renewals;
    std::vector<std::string> reloads;
    // Compared only inside the loop over reloads, so the case without reloads can leave it empty.
    const char* reloadedFrom;
  };
  // An entry is renewed and reloaded only if both its flags are true: files {true, false} and off
  // {false, true} are left out. One renewal covers all entries, hence 1 even for two. Servers are
  // reloaded after a failed renewal too, but then from the stored file, and the outcome carries
  // the sentence.
  const std::vector<Case> cases = {
      {"no managed entry, the default one disabled", {{"files", {true, false, std::nullopt}}}, {}, ready, 0, {}, ""},
      {"no managed entry, the default one enabled",
       {},
       [](auto& p) { p.defaultEntryEnabled = true; },
       ready,
       1,
       {"composio"},
       "renewed"},
      {"two enabled entries, renewed together, reloaded in id order",
       {{"zeta", {true, true, std::nullopt}},
        {"alpha", {true, true, std::nullopt}},
        {"off", {false, true, std::nullopt}}},
       {},
       ready,
       1,
       {"alpha", "zeta"},
       "renewed"},
      {"a renewed address of spaces",
       {{"zeta", {true, true, std::nullopt}}, {"alpha", {true, true, std::nullopt}}},
       [](auto& p) { p.renewedUrls["alpha"] = "  \n"; },
       unavailable,
       1,
       {"alpha", "zeta"},
       "renewed"},
      {"renewal fails: the servers restart from the file",
       {{"notion", {true, true, "https://old"}}},
       [](auto& p) { p.failure = "the service refused"; },
       unavailable,
       1,
       {"notion"},
       "disk"},
  };
  for (const Case& c : cases) {
    ActivationRig rig;
    // Set before activate, because the connected apps are looked up during the activation.
    rig.mcp.store.stored = std::make_shared<FakeMcpConfig>(c.entries);
    if (c.script) c.script(rig.mcp.provisioner);
    const auto result = runTask(rig.activation.activate(rig.session));
    ASSERT_TRUE(result.ok()) << c.name;
    // The result is ok in every case, also where the apps are unavailable; only the outcome inside
    // it differs.
    EXPECT_EQ(result.value(), c.expected) << c.name;
    EXPECT_EQ(rig.mcp.provisioner.renewals, c.renewals) << c.name;
    // zeta is listed before alpha in some cases, but the reloads must come in id order.
    EXPECT_EQ(rig.mcp.registry.ids(), c.reloads) << c.name;
    for (const auto& reload : rig.mcp.registry.reloads) {
      EXPECT_EQ(reload.origin, c.reloadedFrom) << c.name;
      EXPECT_EQ(reload.resolvedWith, "/opt/kestro/resources") << c.name;
    }
    EXPECT_EQ(rig.mcp.store.writes, 0) << c.name;  // the default entry is not saved here
    // The session must agree in three places: the secret slot, the sign-in hint and the settings
    // fields. This holds for the cases with failing apps too, since the session is stored before
    // the apps are tried.
    EXPECT_EQ(ManagedSession::parse(*rig.slot()), rig.session) << c.name;
    EXPECT_EQ(rig.presence.load()->email, "ann@example.com") << c.name;
    EXPECT_TRUE(rig.settings.hasKestroSessionSaved()) << c.name;
    EXPECT_EQ(rig.settings.kestroSignedInEmail(), "ann@example.com") << c.name;
  }
}

// Own-key mode survives only together with a saved key. Without the key it turns to managed, and a
// user already on managed stays there even with a key saved.
TEST(PostAuthActivation, ChoosesTheManagedAccountUnlessTheUserRunsOnTheirOwnKey) {
  struct Case {
    LLMAccessMode before;
    bool claudeKeySaved;
    LLMAccessMode after;
  };
  for (const Case& c : {Case{LLMAccessMode::bringYourOwnKey, true, LLMAccessMode::bringYourOwnKey},
                        Case{LLMAccessMode::bringYourOwnKey, false, LLMAccessMode::kestroManaged},
                        Case{LLMAccessMode::kestroManaged, true, LLMAccessMode::kestroManaged}}) {
    ActivationRig rig;
    rig.settings.setLlmAccessMode(c.before);
    rig.settings.setHasClaudeKeySaved(c.claudeKeySaved);
    ASSERT_TRUE(runTask(rig.activation.activate(rig.session)).ok());
    EXPECT_EQ(rig.settings.llmAccessMode(), c.after);
    // The choice must also reach the stored defaults, not just the settings object in memory.
    EXPECT_EQ(rig.defaults.stringValue(AppSettings::Keys::llmAccessMode), std::string(rawValue(c.after)));
  }
}

TEST(PostAuthActivation, FailsOnlyWhenTheSessionCannotBeStored) {
  ActivationRig rig;
  // Differs from the managed mode, so a switch made after the failed save would show below.
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  // An entry with both flags true, which a completed activation would renew and reload; the zero
  // counts at the end therefore show that the apps were not reached.
  rig.mcp.store.stored = std::make_shared<FakeMcpConfig>(Entries{{"notion", {true, true, std::nullopt}}});
  rig.secrets.failNextWrites(1);
  const auto result = runTask(rig.activation.activate(rig.session));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), SessionStoreError::of(SessionStoreError::Kind::keychainSaveFailed));
  // Lets events still in the queue be delivered first, so that a count of zero means no change was
  // announced and not that one is still on its way.
  drainEvents();
  EXPECT_EQ(rig.notifications, 0);
  EXPECT_EQ(rig.presence.load(), std::nullopt);
  EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::bringYourOwnKey);
  EXPECT_EQ(rig.mcp.provisioner.renewals, 0);
  EXPECT_TRUE(rig.mcp.registry.reloads.empty());
}

}  // namespace
}  // namespace kestro
