/*
 * Runs the servers model, and then the whole view, against an in-memory backend that logs its
 * calls, so the tests can check order and overlap without processes or a keyring. A change made in
 * the model goes through the backend's update, then through any token call, then through a restart
 * made of shutdownAll and bootstrap. The model tests hold that chain at a gate or make a step
 * refuse; the view tests drive the add, import and catalog sheets by their widgets and read the
 * results from the fake's public fields. Work is asynchronous, so tests either run a task to its
 * end or poll until the model is idle.
 */
#include "app/settings_window/mcp_servers_model.h"

#include <QCoroSignal>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "app/base/user_defaults.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/settings_window/mcp_browse_catalog_sheet.h"
#include "app/settings_window/mcp_import_sheet.h"
#include "app/settings_window/mcp_server_form_sheet.h"
#include "app/settings_window/mcp_servers_view.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestro {
namespace {

using testing::runTask;
using Status = MCPRegistry::ServerStatus;

// Opens once; a waiter before that waits for the signal.
class Gate : public QObject {
  Q_OBJECT
 public:
  bool isOpen = true;
  void open() {
    // The flag is set before the signal goes out, so a bootstrap that begins later passes straight
    // through. Were it left false, that bootstrap would wait for a signal that nobody emits again.
    isOpen = true;
    emit opened();
  }
 signals:
  void opened();
};

// Records every call in order; the file is in memory; bootstrap can be held at a gate.
class RecordingBackend final : public MCPServersBackend {
 public:
  MCPServerConfig file;
  std::optional<std::string> refuseWrite;
  std::optional<std::string> refuseSecrets;
  // Filled by saveToken and emptied by deleteToken, keyed by server id, so a test can tell a kept
  // secret from a removed one.
  std::map<std::string, std::string> tokens;
  std::vector<std::string> calls;
  std::vector<MCPServerConfig> bootstrapped;
  Gate gate;
  // Restarts under way: shutdownAll adds one and bootstrap takes it away at its end. Two
  // overlapping restarts would bring maxRunning to 2, so a maximum of 1 proves that they ran one
  // after another.
  int running = 0;
  int maxRunning = 0;

  MCPServerConfig load() override {
    calls.push_back("load");
    return file;
  }
  // The change is applied to a copy of the file as it is now, which then replaces it. A refusal
  // returns before the change is even called, so the file stays as it was, though the call is
  // still logged.
  std::variant<MCPServerConfig, std::string> update(const std::function<void(MCPServerConfig&)>& change) override {
    calls.push_back("update");
    if (refuseWrite) return *refuseWrite;
    MCPServerConfig changed = file;
    change(changed);
    file = changed;
    return changed;
  }
  // Hands the configuration back as it is, which lets a test compare what was bootstrapped
  // directly with the file.
  MCPServerConfig resolved(const MCPServerConfig& config) override { return config; }
  QCoro::Task<> shutdownAll() override {
    calls.push_back("shutdownAll");
    maxRunning = std::max(maxRunning, ++running);
    co_return;
  }
  // The configuration comes by value, so a call held at the gate records what it was given, not
  // what the file has become meanwhile. The gate is looked at once, on entry.
  QCoro::Task<> bootstrap(MCPServerConfig resolved) override {
    calls.push_back("bootstrap");
    if (!gate.isOpen) co_await qCoro(&gate, &Gate::opened);
    bootstrapped.push_back(resolved);
    --running;
  }
  // Reports on the last bootstrapped configuration, not on the file: each enabled server is
  // connected with 2 tools, hence the "2 tools" the view tests expect. A server that is off gets
  // no entry at all.
  std::vector<MCPRegistry::StatusEntry> statusForUI() override {
    std::vector<MCPRegistry::StatusEntry> statuses;
    if (bootstrapped.empty()) return statuses;
    for (const auto& [id, entry] : bootstrapped.back().mcpServers) {
      if (entry.enabled) statuses.push_back({id, Status::connected(2), entry.scope});
    }
    return statuses;
  }
  // The call is logged before the refusal is looked at, so the log shows the attempt even when no
  // token was stored.
  QCoro::Task<std::optional<std::string>> saveToken(std::string serverID, std::string token) override {
    calls.push_back("saveToken " + serverID);
    if (refuseSecrets) co_return refuseSecrets;
    tokens[serverID] = token;
    co_return std::nullopt;
  }
  QCoro::Task<> deleteToken(std::string serverID) override {
    calls.push_back("deleteToken " + serverID);
    tokens.erase(serverID);
    co_return;
  }
  QCoro::Task<bool> hasToken(std::string serverID) override { co_return tokens.contains(serverID); }
  std::vector<std::string> refusedCredentials;
  // Gives the entries back unchanged, credentials included, together with the refusals a test has
  // set. What is checked through this fake is the order of calls and the message, not the removal
  // of secrets.
  QCoro::Task<MCPConfigImporter::SecretsMoved> moveSecrets(MCPConfigImporter::Entries entries) override {
    calls.push_back("moveSecrets");
    co_return MCPConfigImporter::SecretsMoved{std::move(entries), refusedCredentials};
  }
  std::optional<std::string> firstManagedServerID(const MCPServerConfig&) override { return std::nullopt; }
  // Local commands go to the registry's own check, so the reasons the form shows in these tests
  // are the real texts. An entry with an address is accepted without a look at it.
  std::optional<std::string> refusalReason(const MCPServerEntry& entry) override {
    if (entry.url) return std::nullopt;
    return MCPRegistry::localRefusal(entry, MCPRegistry::defaultCommandDirectories(), "", {});
  }
  // The order of these three matters: the defaults live in a file inside the temporary home, and
  // the environment is built on the defaults.
  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  UserDefaultsProvisioningEnvironment environment{defaults, "composio.dev"};
  ComposioProvisioner::Environment& provisioning() override { return environment; }
  QCoro::Task<MCPServerConfig> prepareForBootstrap(MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> connectComposio(std::string, MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> refreshComposio(std::string, MCPServerConfig config) override { co_return config; }
  QCoro::Task<Provisioned> refreshAllComposio(MCPServerConfig config) override { co_return config; }
  QCoro::Task<std::vector<ComposioToolkit>> toolkits(std::optional<std::string>) override { co_return {}; }
  QCoro::Task<std::optional<std::string>> token(std::string) override { co_return std::nullopt; }
};

class MCPServersModelTest : public ::testing::Test {
 protected:
  // Puts two local servers, x and y, in the file, loads the model, and then resets the log and the
  // counters so that a test sees only its own effects. The list of bootstraps is not reset: the
  // tests that count them rely on loading alone starting none.
  void SetUp() override {
    testing::ensureCoreApplication();
    backend.file.mcpServers["x"] = MCPServerEntry::local("/usr/bin/true");
    backend.file.mcpServers["y"] = MCPServerEntry::local("/usr/bin/true");
    QObject::connect(&model, &MCPServersModel::changed, [this] { busyTrail.push_back(model.busy()); });
    runTask(model.loadIfNeeded());
    backend.calls.clear();
    configChanged = 0;
    busyTrail.clear();
  }
  // Counts the steps from busy to idle in the recorded trail: true, true, false gives 1, while
  // true, false, true, false gives 2. An empty trail, or one of a single value, gives 0.
  int busyFalls() const {
    int falls = 0;
    for (std::size_t i = 1; i < busyTrail.size(); ++i) falls += busyTrail[i - 1] && !busyTrail[i];
    return falls;
  }

  RecordingBackend backend;
  int configChanged = 0;
  std::vector<bool> busyTrail;
  // Declared last because it is built on the backend and its callback writes to the counter; being
  // destroyed first, it never outlives either.
  MCPServersModel model{backend, [this] { ++configChanged; }};
};

// The shut gate leaves the first restart hanging in bootstrap while the second change arrives. The
// rule checked is that changes made during a restart are joined into one further restart, which
// reads the file afresh.
TEST_F(MCPServersModelTest, AChangeDuringARestartAsksForOneMoreOnTheFileAsItThenStands) {
  backend.gate.isOpen = false;
  // Tasks start at once and run to their first wait.
  QCoro::Task<> first = model.setEnabled("x", false);
  EXPECT_TRUE(model.busy());
  QCoro::Task<> second = model.setEnabled("y", false);
  // The second change is written at once, without a restart of its own.
  EXPECT_FALSE(backend.file.mcpServers.at("y").enabled);
  EXPECT_EQ(std::count(backend.calls.begin(), backend.calls.end(), "shutdownAll"), 1);
  EXPECT_TRUE(model.busy());
  backend.gate.open();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(backend.maxRunning, 1);
  // Two in all: the one held at the gate, and one more for the change that came meanwhile. The
  // last must equal the file, with both servers off.
  ASSERT_EQ(backend.bootstrapped.size(), 2u);
  EXPECT_EQ(backend.bootstrapped.back(), backend.file);
  EXPECT_FALSE(model.busy());
  // The model must not look idle between the two restarts, or the view would flicker and a waiting
  // caller would go on too early.
  EXPECT_EQ(busyFalls(), 1);
  EXPECT_TRUE(model.statuses().empty());  // both switched off: no status, shown as "Disabled"
  EXPECT_EQ(configChanged, 2);
}

// The file is altered behind the model's back, which still holds x as a local server. If the model
// wrote its own copy back, x would lose the new address; the change to y has to be made inside
// update.
TEST_F(MCPServersModelTest, EachChangeStartsFromTheFileNotFromWhatTheViewLoaded) {
  // Another writer (a session renewed by the connected-app service) changed x since the load.
  backend.file.mcpServers["x"] = MCPServerEntry::remote("https://renewed.test/mcp");
  runTask(model.setEnabled("y", false));
  EXPECT_EQ(backend.file.mcpServers.at("x").url, "https://renewed.test/mcp");
  EXPECT_EQ(model.config(), backend.file);
}

TEST_F(MCPServersModelTest, TheWriteComesBeforeTheSecretAndARefusedWriteTouchesNoSecret) {
  // The name is trimmed, so " remote\n" is stored as "remote", while the token reaches the backend
  // with its spaces untouched.
  runTask(model.addServer(" remote\n", MCPServerEntry::remote("https://r.test"), std::string(" tok-123 ")));
  // Only the first two calls are compared, since the calls of the restart follow them in the log.
  EXPECT_EQ((std::vector<std::string>(backend.calls.begin(), backend.calls.begin() + 2)),
            (std::vector<std::string>{"update", "saveToken remote"}));
  EXPECT_EQ(backend.tokens.at("remote"), " tok-123 ");

  backend.calls.clear();
  backend.refuseWrite = "the disk is full";
  runTask(model.removeServer("remote"));
  EXPECT_EQ(model.errorText(), "Couldn't save config: the disk is full");
  EXPECT_TRUE(backend.tokens.contains("remote"));  // the server stays, so does its secret
  // After a refused write the model reads the file again and stops there: no deleteToken, no
  // shutdownAll. Deleting the secret first would have left a server in the file without its token.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"update", "load"}));
  EXPECT_TRUE(model.config().mcpServers.contains("remote"));
  EXPECT_FALSE(model.busy());
  EXPECT_EQ(configChanged, 2);

  backend.refuseWrite.reset();
  runTask(model.removeServer("remote"));
  // A change that succeeds also clears the error left by the one before.
  EXPECT_FALSE(model.errorText());
  EXPECT_FALSE(backend.tokens.contains("remote"));
}

// The write comes first, so a locked keyring doesn't undo it: the new address stays in the file
// and the one restart still takes place, with the error left standing after it.
TEST_F(MCPServersModelTest, ARefusedSecretIsSaid) {
  backend.refuseSecrets = "the keyring is locked";
  runTask(model.updateServer("x", MCPServerEntry::remote("https://x.test"), std::string("tok")));
  EXPECT_EQ(model.errorText(), "Couldn't store the token for x: the keyring is locked");
  EXPECT_EQ(backend.file.mcpServers.at("x").url, "https://x.test");
  EXPECT_EQ(backend.bootstrapped.size(), 1u);
}

// " \n " is empty once trimmed and gives a message. For an unknown id the model does nothing at
// all; the empty log shows that neither call reached even update or load.
TEST_F(MCPServersModelTest, NothingHappensForAnEmptyNameOrAnUnknownServer) {
  runTask(model.addServer(" \n ", MCPServerEntry::local("/bin/true"), std::nullopt));
  EXPECT_EQ(model.errorText(), "Server name can't be empty.");
  runTask(model.setEnabled("nobody", true));
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(configChanged, 0);
}

TEST(MCPServersView, TheFormRefusesWhatTheRegistryWouldAndAnAddedServerShowsItsStatus) {
  testing::ensureCoreApplication();
  auto owned = std::make_unique<RecordingBackend>();
  // The view takes over the backend, so this reference is good only while the view lives.
  RecordingBackend& backend = *owned;
  int configChanged = 0;
  MCPServersView view(std::move(owned), [&] { ++configChanged; }, {});
  testing::waitUntil([&] { return view.model().loaded(); });
  EXPECT_EQ(configChanged, 1);

  // One case for each kind of refusal: a shell given inline code, a full path outside the allowed
  // folders, and a bare name that the search doesn't find.
  const struct {
    std::string command, args, reason;
  } refused[] = {
      {"/bin/sh", "-c node x.js", "shell '-c'/'-e' style args are refused for safety: '-c'"},
      {"/home/me/srv", "", "command not in allowlisted root (system bin or app bundle): '/home/me/srv'"},
      {"nosuchprog", "", "command not found on the search path or in the system's program folders: 'nosuchprog'"},
  };
  for (const auto& c : refused) {
    auto* sheet = static_cast<MCPServerFormSheet*>(view.openAddSheet());
    sheet->findChild<QLineEdit*>("name")->setText(" x ");
    sheet->findChild<QLineEdit*>("command")->setText(QString::fromStdString(c.command));
    sheet->findChild<QLineEdit*>("args")->setText(QString::fromStdString(c.args));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << c.command;
    // isVisibleTo asks whether the label would show once the sheet does, so the check holds even
    // if the sheet itself is not on the screen.
    EXPECT_TRUE(sheet->refusalLabel()->isVisibleTo(sheet)) << c.command;
    EXPECT_EQ(sheet->refusalLabel()->text().toStdString(), c.reason);
    sheet->confirmButton()->click();  // disabled: nothing happens
    sheet->close();
  }
  // At most the first load may have been logged; an update here would mean that a refused form had
  // been saved.
  EXPECT_TRUE(backend.calls.empty() || backend.calls == std::vector<std::string>{"load"});
  EXPECT_TRUE(backend.file.mcpServers.empty());

  auto* sheet = static_cast<MCPServerFormSheet*>(view.openAddSheet());
  sheet->findChild<QLineEdit*>("name")->setText(" everything ");
  sheet->findChild<QLineEdit*>("command")->setText("/usr/bin/node");
  // Two spaces between the words, to check that splitting yields "a.js" and "stdio" with no empty
  // argument between them.
  sheet->findChild<QLineEdit*>("args")->setText("a.js  stdio");
  auto* trust = sheet->findChild<QComboBox*>("trust");
  trust->setCurrentIndex(trust->findText("Read-only (auto-run)"));
  ASSERT_TRUE(sheet->confirmButton()->isEnabled());
  sheet->confirmButton()->click();
  testing::waitUntil([&] { return !view.model().busy() && view.findChild<QWidget*>("server:everything"); });
  QWidget* row = view.findChild<QWidget*>("server:everything");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->findChild<QLabel*>("transport")->text(), "local");
  EXPECT_EQ(row->findChild<QLabel*>("status")->text(), "2 tools");
  EXPECT_EQ(row->findChild<QLabel*>("scope")->text(), "Read-only · runs automatically");
  EXPECT_EQ(backend.file.mcpServers.at("everything").args, (std::vector<std::string>{"a.js", "stdio"}));

  row->findChild<QCheckBox*>("enabled")->click();
  testing::waitUntil([&] {
    // Looked up anew at each poll, because a row may be replaced when the model changes and the
    // earlier pointer would then be stale.
    QWidget* now = view.findChild<QWidget*>("server:everything");
    return !view.model().busy() && now && now->findChild<QLabel*>("status")->text() == "Disabled";
  });
  EXPECT_FALSE(backend.file.mcpServers.at("everything").enabled);
}

// Cursor's file offers a server with a header secret, one with an environment secret, one that is
// already added and one with a line break in its name; Claude Desktop's offers two plain ones.
// Just the two checked servers may end up in the file.
TEST(MCPServersView, ImportMovesCredentialsFirstAndAddsTheCheckedServersSwitchedOff) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  const auto xdg = home.path() / "xdg";
  std::filesystem::create_directories(home.path() / ".cursor");
  std::filesystem::create_directories(xdg / "Claude");
  using nlohmann::json;
  // In nlohmann's brace lists a list of pairs that each begin with a string becomes an object, and
  // any other list an array. Keep the pairs' braces when adding a server.
  const json cursor = {{"mcpServers",
                        {{"github", {{"url", "https://api.github.test/mcp"}, {"headers", {{"Authorization", "Bearer gh-1"}}}}},
                         {"local-a", {{"command", "/usr/bin/true"}, {"env", {{"API_TOKEN", "la-2"}}}}},
                         {"everything", {{"command", "/usr/bin/node"}, {"args", {"x.js"}}}},
                         {"two\nlines", {{"command", "/usr/bin/two"}}}}}};
  const json claude = {{"mcpServers", {{"b-tool", {{"command", "/usr/bin/b"}}}, {"a-tool", {{"command", "/usr/bin/a"}}}}}};
  ASSERT_FALSE(fs::writeAtomically(home.path() / ".cursor" / "mcp.json", cursor.dump()));
  ASSERT_FALSE(fs::writeAtomically(xdg / "Claude" / "claude_desktop_config.json", claude.dump()));
  auto owned = std::make_unique<RecordingBackend>();
  RecordingBackend& backend = *owned;
  backend.file.mcpServers["everything"] = MCPServerEntry::local("/usr/bin/node", {"x.js"});
  backend.refusedCredentials = {"local-a: API_TOKEN"};
  MCPServersView::Options options;
  // Both folders point into the temporary home, so the scan doesn't depend on what the machine
  // running the test has installed.
  options.home = home.path();
  options.xdgConfigHome = xdg;
  MCPServersView view(std::move(owned), {}, options);
  testing::waitUntil([&] { return view.model().loaded(); });

  auto* sheet = static_cast<MCPImportSheet*>(view.openImportSheet());
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scanned(); }));
  std::vector<std::string> rows;
  for (QCheckBox* row : sheet->rows()) rows.push_back(row->text().toStdString());
  // "everything" is missing as it is in the file already. Within Claude Desktop a-tool comes
  // before b-tool although it was written second, because nlohmann's objects keep their keys
  // sorted.
  EXPECT_EQ(rows, (std::vector<std::string>{"github\nCursor \u00B7 remote", "local-a\nCursor \u00B7 local",
                                            "a-tool\nClaude Desktop \u00B7 local",
                                            "b-tool\nClaude Desktop \u00B7 local"}));
  // A name that would break the sheet's lines is not offered; a line says so.
  const std::string skipped =
      "Not imported from Cursor: \u201Ctwolines\u201D \u2014 its name holds control or direction characters.";
  EXPECT_EQ(sheet->skipped(), std::vector<std::string>{skipped});
  bool shown = false;
  for (QLabel* label : sheet->findChildren<QLabel*>("skipped")) shown = shown || label->text().toStdString() == skipped;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(sheet->addButton()->isEnabled());
  sheet->rows()[0]->click();
  sheet->rows()[1]->click();
  ASSERT_TRUE(sheet->addButton()->isEnabled());
  // Emptied here so that the first two entries checked below belong to the import.
  backend.calls.clear();
  sheet->addButton()->click();
  testing::waitUntil([&] { return !view.model().busy() && view.findChild<QWidget*>("server:github"); });
  ASSERT_GE(backend.calls.size(), 2u);
  EXPECT_EQ(backend.calls[0], "moveSecrets");
  EXPECT_EQ(backend.calls[1], "update");
  EXPECT_FALSE(backend.file.mcpServers.at("github").enabled);
  EXPECT_FALSE(backend.file.mcpServers.at("local-a").enabled);
  EXPECT_FALSE(backend.file.mcpServers.contains("a-tool"));
  // A credential the keyring refused doesn't stop its server: local-a is in the file all the same,
  // and the message names what was left out.
  EXPECT_EQ(view.model().errorText(),
            "Couldn't store these credentials in your desktop\u2019s keyring, so they were left out: local-a: API_TOKEN");

  // Everything found is added already: the sheet says so.
  backend.file.mcpServers["a-tool"] = MCPServerEntry::local("/usr/bin/a");
  backend.file.mcpServers["b-tool"] = MCPServerEntry::local("/usr/bin/b");
  // The server is off already, so this changes nothing in the file; it makes the model take in the
  // two entries that were just put there behind its back.
  runTask(view.model().setEnabled("github", false));
  sheet = static_cast<MCPImportSheet*>(view.openImportSheet());
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scanned(); }));
  EXPECT_TRUE(sheet->rows().empty());
  bool said = false;
  for (QLabel* label : sheet->findChildren<QLabel*>())
    said = said || label->text() == "Nothing new to import \u2014 either none found, or everything is already added.";
  EXPECT_TRUE(said);
  sheet->close();
}

// The three entries stand for the cases the sheet tells apart: one that asks for a token, one that
// needs none, and one of the http kind that has no address and so can't be turned into a server.
TEST(MCPServersView, ACatalogServerIsInstalledSwitchedOffAndShowsAsAdded) {
  testing::ensureCoreApplication();
  MCPCatalogServer github{.id = "github", .name = "GitHub", .description = "Issues and PRs.", .transport = "http",
                          .url = "https://api.github.test/mcp", .scope = "network", .requiresSecret = true};
  MCPCatalogServer fetch{.id = "fetch", .name = "Fetch", .description = "Pages.", .transport = "stdio",
                         .command = "uvx", .args = std::vector<std::string>{"mcp-server-fetch"}, .scope = "network"};
  MCPCatalogServer broken{.id = "broken", .name = "Broken", .description = "No address.", .transport = "http"};
  const MCPCatalog catalog{{MCPPack{"dev", "Developer", "Tools for coding workflows.", {github, fetch, broken}}}};
  auto owned = std::make_unique<RecordingBackend>();
  RecordingBackend& backend = *owned;
  MCPServersView::Options options;
  options.catalog = [catalog] { return catalog; };
  MCPServersView view(std::move(owned), {}, options);
  testing::waitUntil([&] { return view.model().loaded(); });

  auto* sheet = static_cast<MCPBrowseCatalogSheet*>(view.openCatalogSheet());
  ASSERT_TRUE(sheet->tokenField("github"));
  EXPECT_EQ(sheet->tokenField("github")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(sheet->tokenField("fetch"));
  sheet->installButton("github")->click();  // the token field untouched: no token
  testing::waitUntil([&] { return !view.model().busy() && view.findChild<QWidget*>("server:github"); });
  EXPECT_FALSE(backend.file.mcpServers.at("github").enabled);
  EXPECT_TRUE(backend.tokens.empty());

  sheet = static_cast<MCPBrowseCatalogSheet*>(view.openCatalogSheet());
  // An installed server has neither button nor token field, and both lookups give null.
  EXPECT_FALSE(sheet->installButton("github"));  // "Added"
  EXPECT_FALSE(sheet->tokenField("github"));
  // A copy from before the click, so the comparison covers the whole file: a failed install must
  // leave only a message behind.
  const auto before = backend.file;
  sheet->installButton("broken")->click();
  testing::waitUntil([&] { return view.model().errorText().has_value(); });
  EXPECT_EQ(view.model().errorText(), "Couldn't install Broken.");
  EXPECT_EQ(backend.file, before);
}

}  // namespace
}  // namespace kestro

#include "mcp_servers_model_test.moc"
