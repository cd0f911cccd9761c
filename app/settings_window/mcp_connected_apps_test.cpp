// The connected-apps block of the MCP servers section over the real session provisioner, the
// fake account service and the fake integration service (both on 127.0.0.1), secrets in memory
// and the configuration file in a temporary home. The registry is a recorder: which restarts ran
// and with what, each enabled server with a session address reported as connected.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/composio_test_support.h"
#include "app/settings_window/composio_connect_sheet.h"
#include "app/settings_window/composio_toolkits_sheet.h"
#include "app/settings_window/mcp_servers_model.h"
#include "app/settings_window/mcp_servers_view.h"
#include "app/settings_window/settings_controls.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

using testing::runTask;
using testing::waitUntil;
namespace P = ComposioProvisioner;

// Stands between the view and the rig: storage, secrets and provisioning go to the rig's real
// objects, while stopping and starting servers is only written down. Tests read `calls` for what
// was asked and in what order, and `bootstrapped` for what each restart received.
class RigBackend final : public MCPServersBackend {
 public:
  // The catalog cache reads from the rig's integration service with the rig's account, so
  // setToolkitItems decides what the toolkit sheet lists.
  explicit RigBackend(testing::ComposioRig& rig)
      : rig_(rig),
        cache_(ComposioCatalogCache::sourcesOf(ComposioSessionClient(rig.https, rig.integration.baseURL()),
                                               rig.account.context())) {}

  // Not a full log: load, saveToken, hasToken, toolkits and token leave no trace here, so an empty
  // list means no change, restart or provisioning was asked for, not that nothing was read.
  std::vector<std::string> calls;
  std::vector<MCPServerConfig> bootstrapped;
  int restarts() const { return static_cast<int>(bootstrapped.size()); }

  MCPServerConfig load() override { return rig_.store.loadConfig(); }
  std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change) override {
    calls.push_back("update");
    return rig_.store.update(change);
  }
  // The configuration passes through unchanged, so what bootstrap records is comparable with what
  // the model handed over.
  MCPServerConfig resolved(const MCPServerConfig& config) override { return config; }
  QCoro::Task<> shutdownAll() override {
    calls.push_back("shutdownAll");
    co_return;
  }
  QCoro::Task<> bootstrap(MCPServerConfig resolved) override {
    calls.push_back("bootstrap");
    bootstrapped.push_back(std::move(resolved));
    co_return;
  }
  // Answers from the last restart alone: before the first one there are no statuses, and a change
  // on disk shows up only after the next bootstrap.
  std::vector<MCPRegistry::StatusEntry> statusForUI() override {
    std::vector<MCPRegistry::StatusEntry> statuses;
    if (bootstrapped.empty()) return statuses;
    // A disabled entry or one without an address is left out rather than reported as failed. The 2
    // given here is what the tests later read as "2 tools".
    for (const auto& [id, entry] : bootstrapped.back().mcpServers)
      if (entry.enabled && !P::isEmptyURL(entry.url)) statuses.push_back({id, MCPRegistry::ServerStatus::connected(2), entry.scope});
    return statuses;
  }
  QCoro::Task<std::optional<std::string>> saveToken(std::string serverID, std::string token) override {
    co_return rig_.secrets.saveToken(token, serverID);
  }
  QCoro::Task<> deleteToken(std::string serverID) override {
    calls.push_back("deleteToken " + serverID);
    rig_.secrets.deleteToken(serverID);
    co_return;
  }
  QCoro::Task<bool> hasToken(std::string serverID) override { co_return rig_.secrets.token(serverID).has_value(); }
  QCoro::Task<MCPConfigImporter::SecretsMoved> moveSecrets(MCPConfigImporter::Entries entries) override {
    co_return MCPConfigImporter::SecretsMoved{std::move(entries), {}};
  }
  std::optional<std::string> firstManagedServerID(const MCPServerConfig& config) override {
    return P::firstManagedServerID(config, rig_.environment);
  }
  // No server is ever refused, so the tests never meet that branch of the model.
  std::optional<std::string> refusalReason(const MCPServerEntry&) override { return std::nullopt; }
  ComposioProvisioner::Environment& provisioning() override { return rig_.environment; }
  QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config) override {
    calls.push_back("prepare");
    MCPServerConfig prepared = co_await rig_.provisioner.prepareForBootstrap(std::move(config));
    co_return prepared;
  }
  // The key becomes part of the log entry, so a test can count "connect ck_live" and thereby check
  // both the number of calls and the exact text passed on.
  QCoro::Task<Provisioned> connectComposio(std::string apiKey, MCPServerConfig config) override {
    calls.push_back("connect " + apiKey);
    Provisioned connected = co_await rig_.provisioner.connect(std::move(apiKey), std::move(config));
    co_return connected;
  }
  QCoro::Task<Provisioned> refreshComposio(std::string serverID, MCPServerConfig config) override {
    calls.push_back("refresh " + serverID);
    Provisioned refreshed = co_await rig_.provisioner.refresh(std::move(serverID), std::move(config), true);
    co_return refreshed;
  }
  QCoro::Task<Provisioned> refreshAllComposio(MCPServerConfig config) override {
    calls.push_back("refreshAll");
    Provisioned refreshed = co_await rig_.provisioner.refreshAll(std::move(config));
    co_return refreshed;
  }
  // Goes through the cache member, which is new with each backend and therefore with each open().
  QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string> apiKey) override {
    std::vector<ComposioToolkit> listed = co_await cache_.toolkits(std::move(apiKey));
    co_return listed;
  }
  QCoro::Task<std::optional<std::string>> token(std::string serverID) override {
    co_return rig_.secrets.token(serverID);
  }

 private:
  testing::ComposioRig& rig_;
  ComposioCatalogCache cache_;
};

// Each test gets its own rig and calls open() to build a view over it. The helpers then look at
// three separate places: the widgets, the model and the file on disk.
class MCPConnectedApps : public ::testing::Test {
 protected:
  // The service accepts one key, "ck_live", and lists three apps. writeConfig gives back something
  // only on failure, hence ASSERT_FALSE; the test starts from an existing but empty configuration.
  void SetUp() override {
    rig.integration.acceptKey("ck_live");
    rig.integration.setToolkitItems(
        R"([{"slug":"gmail","name":"Gmail","meta":{"description":"Send mail"}},)"
        R"({"slug":"notion","name":"Notion","meta":{"description":"Pages"}},)"
        R"({"slug":"slack","name":"Slack","meta":{"description":"Channels"}}])");
    ASSERT_FALSE(rig.store.writeConfig(MCPServerConfig{}));
  }
  MCPServersView& open(bool signedIn) {
    auto owned = std::make_unique<RigBackend>(rig);
    // Ownership moves to the view below; the raw pointer is for reading the log and is valid only
    // as long as that view lives.
    backend = owned.get();
    MCPServersView::Options options;
    options.isSignedInToKestro = signedIn;
    options.clipboardText = [this] { return clipboard; };
    view = std::make_unique<MCPServersView>(std::move(owned), [this] { ++configChanged; }, options);
    // Loading is asynchronous, and a test that acted sooner would race with it.
    EXPECT_TRUE(waitUntil([&] { return view->model().loaded(); }));
    return *view;
  }
  MCPServersModel& model() { return view->model(); }
  // Null when the block has no such button, which is how the tests check that an action is not
  // offered.
  QPushButton* button(const char* name) { return view->connectedAppsBlock()->findChild<QPushButton*>(name); }
  bool settled() { return !model().busy(); }
  // A missing row or label gives an empty string, so it can be polled while the list is still
  // being built.
  std::string status(const char* id) {
    QWidget* row = view->findChild<QWidget*>(QString("server:") + id);
    QLabel* label = row ? row->findChild<QLabel*>("status") : nullptr;
    return label ? label->text().toStdString() : std::string();
  }
  // Goes to the file and not to the model's copy, so these checks prove that a change was written.
  nlohmann::json entry(const char* id) { return rig.fileJSON()["mcpServers"][id]; }
  // isVisibleTo asks whether the label would show if the root did, so it works although the tests
  // never show the window.
  bool showsText(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
      if (label->text() == text && label->isVisibleTo(root)) return true;
    return false;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the view
  // and its backend go before the rig, the clipboard and the counter they refer to.
  testing::ComposioRig rig;
  std::optional<std::string> clipboard;
  RigBackend* backend = nullptr;
  int configChanged = 0;
  std::unique_ptr<MCPServersView> view;
};

// Follows the whole path for a user without an account: button, sheet, paste, connect, stored key,
// minted session and restart, ending with the buttons that an own key brings.
TEST_F(MCPConnectedApps, SignedOutAPastedKeyIsStoredTrimmedAndStartsASession) {
  open(false);
  EXPECT_TRUE(showsText(view->connectedAppsBlock(),
                        "Sign in to Kestro to reach hundreds of apps, or connect your own Composio API key here. You "
                        "sign in to each app the first time you use it — no per-app setup."));
  EXPECT_FALSE(button("setUpApps"));
  ASSERT_TRUE(button("connectApps"));
  EXPECT_EQ(button("connectApps")->text(), "Connect apps (Gmail, Slack, Notion && more)");  // shown with one "&"
  button("connectApps")->click();
  auto* sheet = view->findChild<ComposioConnectSheet*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(sheet->connectButton()->isEnabled());
  // An image or nothing on the clipboard leaves the field; text replaces it, trimmed.
  sheet->keyField()->setText("typed");
  // The clipboard is still nullopt here, which stands for one holding no text.
  sheet->pasteButton()->click();
  EXPECT_EQ(sheet->keyField()->text(), "typed");
  clipboard = "  ck_live\n";
  sheet->pasteButton()->click();
  EXPECT_EQ(sheet->keyField()->text(), "ck_live");
  ASSERT_TRUE(sheet->connectButton()->isEnabled());
  sheet->connectButton()->click();
  // Both halves are needed: settled() may hold before the work has begun, and the status appears
  // only after a restart with a session address.
  ASSERT_TRUE(waitUntil([&] { return settled() && status("composio") == "2 tools"; })) << status("composio");
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "connect ck_live"), 1);
  EXPECT_EQ(rig.secrets.token("composio"), "ck_live");
  EXPECT_EQ(entry("composio")["composio"]["sessionSource"], "userKey");
  EXPECT_EQ(rig.integration.mintedURLs().size(), 1u);
  EXPECT_FALSE(model().errorText());
  ASSERT_TRUE(button("removeKey"));
  EXPECT_TRUE(button("limitApps") && button("refreshSession") && button("ownKey"));
  // A lower bound, because the exact number of notifications is not what this test fixes.
  EXPECT_GE(configChanged, 2);

  // Blanks never reach Connect; Cancel hands nothing on.
  button("ownKey")->click();
  // The first sheet may still be among the children, so the newest one is taken from the end of
  // the list.
  auto* again = view->findChildren<ComposioConnectSheet*>().back();
  again->keyField()->setText(" \n\t");
  EXPECT_FALSE(again->connectButton()->isEnabled());
  again->reject();
  // Still the one call from the first sheet, so the cancelled one added none.
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "connect ck_live"), 1);
}

// The key has to be stored before anything else happens: when that write fails, no entry reaches
// the file, no server restarts and the model does not claim to have a key.
TEST_F(MCPConnectedApps, AKeyTheKeyringRefusesIsNotCalledSaved) {
  open(false);
  rig.keyring.failNextWrites(1);
  runTask(model().connectComposio("ck_live"));
  EXPECT_EQ(model().errorText(), "Couldn't store the Composio API key: the keyring is locked");
  EXPECT_FALSE(rig.secrets.token("composio"));
  EXPECT_TRUE(rig.onDisk().mcpServers.empty());
  EXPECT_EQ(backend->restarts(), 0);
  EXPECT_FALSE(model().hasOwnComposioKey());
}

// Here the write succeeds and the service says no. The key is kept so that a retry does not need
// it typed again, and the message names the button for that.
TEST_F(MCPConnectedApps, ARefusedKeyStaysStoredAndRestartsNothing) {
  open(false);
  rig.integration.refuseKeys(401, "bad key");
  runTask(model().connectComposio("ck_live"));
  EXPECT_EQ(model().errorText(),
            "Saved your key, but couldn\u2019t start a Composio session: Composio returned HTTP 401: bad key. Use "
            "\u201cRefresh Composio session\u201d to retry.");
  EXPECT_EQ(backend->restarts(), 0);
  // The running servers are not even stopped, as a failed connect gives them nothing new to start
  // on.
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "shutdownAll"), 0);
  EXPECT_EQ(rig.secrets.token("composio"), "ck_live");
  EXPECT_TRUE(model().config().mcpServers.contains("composio"));  // the file as the provisioner left it
  EXPECT_TRUE(model().hasOwnComposioKey());
  EXPECT_FALSE(model().busy());
}

// Signed in, the session comes from the account service and no key is involved, so the source is
// "managed" and there is no key to remove.
TEST_F(MCPConnectedApps, SignedInSetUpMintsThroughTheAccountAndSaysWhenItCannot) {
  rig.signIn();
  open(true);
  EXPECT_FALSE(button("connectApps"));
  ASSERT_TRUE(button("setUpApps"));
  button("setUpApps")->click();
  ASSERT_TRUE(waitUntil([&] { return settled() && status("composio") == "2 tools"; })) << status("composio");
  EXPECT_EQ(entry("composio")["composio"]["sessionSource"], "managed");
  // One click costs one request to the account service.
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 1u);
  EXPECT_FALSE(model().errorText());
  EXPECT_FALSE(button("removeKey"));

  // The account down: the entry is written all the same, without a session, and the block then
  // offers the refresh.
  ASSERT_FALSE(rig.store.writeConfig(MCPServerConfig{}));
  rig.account.address = testing::FakeAccountService::unreachableBaseURL();
  // Assigning a new view would build it while the old one still existed; resetting first keeps two
  // views from working on the same file.
  view.reset();
  open(true);
  runTask(model().setUpManagedComposio());
  EXPECT_EQ(model().errorText(),
            "Couldn\u2019t set up app connections just now. Use \u201cRefresh Composio session\u201d to retry.");
  EXPECT_TRUE(rig.onDisk().mcpServers.contains("composio"));
  // A missing address and an empty one both count as having no session.
  EXPECT_FALSE(entry("composio").contains("url") && !entry("composio")["url"].get<std::string>().empty());
  // Counted on the new backend, so this is the one restart of the failed set-up; unlike a refused
  // key, it does restart the servers.
  EXPECT_EQ(backend->restarts(), 1);
  EXPECT_TRUE(button("refreshSession") && button("limitApps"));
}

TEST_F(MCPConnectedApps, RemovingTheOwnKeyRemintsThroughTheAccount) {
  // The view's signed-in option and the rig's account are separate: the account itself signs in
  // further down, just before the key is connected.
  open(true);
  // Without a connected-apps server nothing happens at all.
  configChanged = 0;
  runTask(model().removeOwnComposioKey());
  // Not even an "update" is logged, so the model turns back before it touches the file.
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_EQ(configChanged, 0);

  // From here the account can mint, which removing the key relies on to replace the session.
  rig.signIn();
  runTask(model().connectComposio("ck_live"));
  ASSERT_EQ(entry("composio")["composio"]["sessionSource"], "userKey");
  ASSERT_TRUE(button("removeKey"));
  button("removeKey")->click();
  // The button's disappearance marks the end, since it is offered only while an own key is in use.
  ASSERT_TRUE(waitUntil([&] { return settled() && !button("removeKey"); }));
  EXPECT_FALSE(rig.secrets.token("composio"));
  EXPECT_EQ(entry("composio")["composio"]["sessionSource"], "managed");
  EXPECT_FALSE(model().hasOwnComposioKey());
  EXPECT_FALSE(model().errorText());
  // One restart for connecting the key and one for removing it.
  EXPECT_EQ(backend->restarts(), 2);

  // A failed refresh names the service's answer; the servers restart on what the file holds.
  rig.account.address = testing::FakeAccountService::unreachableBaseURL();
  runTask(model().refreshComposioSession());
  ASSERT_TRUE(model().errorText());
  // Only the beginning is compared, because the rest is the text of a failed connection.
  EXPECT_TRUE(model().errorText()->starts_with("Couldn\u2019t refresh Composio session: ")) << *model().errorText();
  EXPECT_EQ(backend->restarts(), 3);
}

// Runs the sheet against a limit that names an app the catalog lacks, then widens the limit by
// hand and finally lifts it.
TEST_F(MCPConnectedApps, TheToolkitSheetLimitsTheServerToTheCheckedApps) {
  open(false);
  runTask(model().connectComposio("ck_live"));
  runTask(model().applyComposioToolkits("composio", {" Linear "}));
  // The slug was passed as " Linear ", so it is trimmed and put in lower case before it is stored.
  ASSERT_EQ(entry("composio")["composio"]["toolkits"], nlohmann::json({"linear"}));

  auto* sheet = qobject_cast<ComposioToolkitsSheet*>(view->openToolkitsSheet());
  ASSERT_TRUE(sheet);
  // Segment 1 is the limited mode and is preselected because a limit exists; segment 0 stands for
  // all apps.
  EXPECT_EQ(sheet->modePicker()->selected(), 1);
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
  // "linear" is not among the three listed apps, yet it gets a row because it is checked, ahead of
  // those from the catalog.
  EXPECT_EQ(sheet->rowSlugs(), (std::vector<std::string>{"linear", "gmail", "notion", "slack"}));
  EXPECT_TRUE(showsText(sheet, "Added manually"));
  EXPECT_TRUE(static_cast<QCheckBox*>(sheet->row("linear"))->isChecked());
  sheet->searchField()->setText(" GMail ");
  // The search ignores case and outer blanks, so " GMail " finds "gmail".
  EXPECT_EQ(sheet->rowSlugs(), (std::vector<std::string>{"gmail"}));
  sheet->searchField()->setText("send");  // a word of a description only
  EXPECT_TRUE(sheet->rowSlugs().empty());
  // The manual field is still empty, and an empty slug cannot be added.
  EXPECT_FALSE(sheet->addButton()->isEnabled());
  sheet->manualField()->setText(" Notion ");
  ASSERT_TRUE(sheet->addButton()->isEnabled());
  sheet->addButton()->click();
  // The typed " Notion " checks the existing catalog row. The search text is cleared as well;
  // "send" would otherwise keep that row hidden.
  EXPECT_TRUE(static_cast<QCheckBox*>(sheet->row("notion"))->isChecked());
  EXPECT_TRUE(sheet->manualField()->text().isEmpty());
  EXPECT_TRUE(sheet->searchField()->text().isEmpty());
  EXPECT_EQ(sheet->countLabel()->text(), "2 selected");
  // Connecting and limiting have already minted and restarted, so the save is measured against
  // these counts and must add exactly one of each.
  const std::size_t minted = rig.integration.mintedURLs().size();
  const int restarts = backend->restarts();
  sheet->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return settled() && backend->restarts() > restarts; }));
  EXPECT_EQ(entry("composio")["composio"]["toolkits"], nlohmann::json({"linear", "notion"}));
  EXPECT_EQ(rig.integration.mintedURLs().size(), minted + 1);
  EXPECT_EQ(backend->restarts(), restarts + 1);

  // Every app: the limit goes.
  sheet = qobject_cast<ComposioToolkitsSheet*>(view->openToolkitsSheet());
  sheet->modePicker()->segment(0)->click();
  EXPECT_FALSE(sheet->countLabel()->isVisibleTo(sheet));
  sheet->saveButton()->click();
  // In this JSON library empty() is true for null as well as for an empty list, so either form on
  // disk passes.
  ASSERT_TRUE(waitUntil([&] { return settled() && entry("composio")["composio"]["toolkits"].empty(); }));
  EXPECT_FALSE(model().errorText());
}

TEST_F(MCPConnectedApps, WithoutACatalogTheCheckedAppsStillShowAndSave) {
  open(false);
  runTask(model().connectComposio("ck_live"));
  runTask(model().applyComposioToolkits("composio", {"notion", "linear"}));
  // Changed before the sheet first asks for the list. An empty catalog is treated like one that
  // could not be loaded.
  rig.integration.setToolkitItems("[]");
  auto* sheet = qobject_cast<ComposioToolkitsSheet*>(view->openToolkitsSheet());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
  EXPECT_EQ(sheet->errorLabel()->text(),
            "Couldn\u2019t load the app catalog just now. You can still add apps by slug below.");
  // Applied as "notion", "linear" but shown in alphabetical order.
  EXPECT_EQ(sheet->rowSlugs(), (std::vector<std::string>{"linear", "notion"}));
  static_cast<QCheckBox*>(sheet->row("linear"))->click();  // unchecked: the row goes
  EXPECT_EQ(sheet->rowSlugs(), (std::vector<std::string>{"notion"}));
  static_cast<QCheckBox*>(sheet->row("notion"))->click();
  // With the last app unchecked there is nothing to limit to, so saving is blocked; the way to
  // allow all apps is the other mode.
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  EXPECT_EQ(sheet->countLabel()->text(), "0 selected");
  sheet->reject();
}

// openToolkitsSheet returns one of two widgets, and the cast tells which: without a connected-apps
// entry it is a plain notice, and closing it asks nothing of the backend.
TEST_F(MCPConnectedApps, WithoutAServerTheLimitOpensANotice) {
  open(false);
  QWidget* panel = view->openToolkitsSheet();
  ASSERT_TRUE(qobject_cast<NoComposioServerPanel*>(panel));
  EXPECT_TRUE(showsText(panel, "No Composio server found."));
  panel->findChild<QPushButton*>("close")->click();
  EXPECT_TRUE(backend->calls.empty());
}

}  // namespace
}  // namespace kestro
