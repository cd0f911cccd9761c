// The MCP servers section for real on the private desktop (the mcp_settings_x11 CTest entry): the
// settings window over a real registry, the configuration file in a temporary home and secrets in
// a throwaway gnome-keyring; XTest fills the add form and starts npm's reference "everything"
// server, then switches it off and removes it. Pictures are saved for a look
// ($KESTRO_SETTINGS_SNAPSHOT_DIR).

#include <gtest/gtest.h>

// Before Xlib, whose Status macro would rename the answer's enum.
#include "platform/file_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QScrollArea>
#include <QToolButton>
#include <QWindow>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/account/account_test_support.h"
#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/composio_session_client.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/composio_connect_sheet.h"
#include "app/settings_window/composio_toolkits_sheet.h"
#include "app/settings_window/mcp_browse_catalog_sheet.h"
#include "app/settings_window/mcp_import_sheet.h"
#include "app/settings_window/mcp_server_form_sheet.h"
#include "app/settings_window/mcp_servers_model.h"
#include "app/settings_window/mcp_servers_view.h"
#include "app/settings_window/registry_servers_backend.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/system/update_controller.h"
#include "app/settings_window/settings_controls.h"
#include "app/settings_window/settings_desktop_test_support.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_file_manager.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/fake_integration_service.h"
#include "app/testing/temp_home.h"
#include "app/testing/x11_input.h"
#include "app/testing/x11_session.h"
#include "core/fs/atomic_file.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/clipboard.h"
#include "platform/sim/sim_workspace.h"
#include "platform/secret_store.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Gives an empty path when the variable is not set. SetUp checks the variable itself and then that
// the file exists, so the tests can use the result without asking again.
std::filesystem::path everythingScript() {
  const char* peers = std::getenv("KESTRO_MCP_PEERS_DIR");
  if (!peers) return {};
  return std::filesystem::path(peers) / "node_modules" / "@modelcontextprotocol" / "server-everything" / "dist" /
         "index.js";
}

// Whether any process runs the script.
bool scriptRuns(const std::string& script) {
  // Entries that are no process, and processes that ended meanwhile, have no readable cmdline and
  // are passed over. The arguments in it are parted by zero bytes, but the script's path is a
  // single argument and so is found in one piece. The whole path is looked for, so other node
  // programs don't match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto cmdline = fs::readFile(entry.path() / "cmdline");
    if (cmdline && cmdline->find(script) != std::string::npos) return true;
  }
  return false;
}

// Looks the secret up with the test helper and not through mcpSecrets_, so a check doesn't depend
// on the class that stored it.
std::string secretToolLookup(const std::string& account) {
  // Accounts of the MCP secret store: "mcp_token_<id>", "mcp_header_<id>/<name>", "mcp_env_<id>/<name>".
  return testing::secretToolLookup(QStringLiteral("com.kestro.app.mcp"), account);
}

class MCPServersOnX11 : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT returns from here at once. The test body is then not run, but
  // TearDown is, possibly with most members still null.
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION_AND_BUS();
    testing::ensureCoreApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
      GTEST_SKIP() << "secret-tool (libsecret-tools) is not installed";
    // The variable has to be checked before a path is made from it, as a path can't be built from
    // a null pointer.
    const char* peers = std::getenv("KESTRO_MCP_PEERS_DIR");
    if (!peers) GTEST_SKIP() << "KESTRO_MCP_PEERS_DIR is not set (run the test through ctest)";
    // The folder may hold a file that says why the packages are not there; its text becomes the
    // reason for the skip.
    if (auto reason = fs::readFile(std::filesystem::path(peers) / "skip-reason")) GTEST_SKIP() << *reason;
    if (!std::filesystem::exists(everythingScript())) GTEST_SKIP() << "the npm peers are not installed";
    // The test types this very path into the form, so a node found elsewhere on the search path
    // wouldn't do.
    if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "node is not installed at /usr/bin/node";
    scheduler_ = std::make_unique<QtScheduler>();
    // The fake services are reached over https with a test certificate, which the client would
    // refuse without this extra authority.
    http_ = std::make_unique<HttpClient>(HttpClient::Options{.extraCaCertificates = testing::FakeHttpServer::testCaCertificates()});
    secretBackend_ = platform::makeSecretServiceStore();
    keychain_ = std::make_unique<KeychainStore>(*secretBackend_);
    defaults_ = std::make_unique<UserDefaults>(home_.path() / "defaults.json");
    settings_ = std::make_unique<AppSettings>(*defaults_, *keychain_, clock_);
    // The settings read the keyring in the background, so SetUp waits for that to end before it
    // goes on.
    ASSERT_TRUE(waitUntil([&] { return settings_->isKeychainLoaded(); }, 20s));
    ledger_ = std::make_unique<SpendLedgerStore>(home_.path() / "spend-ledger.json", clock_);
    clipboard_ = platform::makeQtClipboard();
    mcpSecrets_ = std::make_unique<MCPSecretStore>(*secretBackend_);
    store_ = std::make_unique<MCPConfigStore>(configFile(), [] { return std::string("device-user"); });
    // A configuration with no servers is written first, and its bytes are kept in emptyBytes_. A
    // later comparison with them shows that the file was not rewritten, even with equal meaning.
    // These calls return an error or nothing, so false is success.
    ASSERT_FALSE(store_->writeConfig(MCPServerConfig{}));
    emptyBytes_ = *fs::readFile(configFile());
    registry_ = std::make_unique<MCPRegistry>(MCPRegistry::Dependencies{
        .runtime = runtime_, .scheduler = *scheduler_, .http = *http_, .secrets = *mcpSecrets_, .bundleRoot = ""});
    environment_ = std::make_unique<UserDefaultsProvisioningEnvironment>(*defaults_, "composio.dev");
    // Sessions that the account service hands out lead to the fake integration service, which also
    // counts them; the last step of the connected-apps test relies on that count.
    account_.service.setComposioSessionMinter([this] { return integration_.mintSessionURL(); });
    const ComposioSessionClient client(*http_, integration_.baseURL());
    provisioner_ = std::make_unique<ComposioSessionProvisioner>(ComposioSessionProvisioner::Dependencies{
        .store = *store_, .secrets = *mcpSecrets_, .client = client, .account = account_.context(),
        .environment = *environment_});
    toolkits_ = std::make_unique<ComposioCatalogCache>(ComposioCatalogCache::sourcesOf(client, account_.context()));

    SettingsWindowServices s{.settings = *settings_,
                             .spendLedger = *ledger_,
                             .updateStatus = updates_,
                             .defaults = *defaults_,
                             .clock = clock_,
                             .clipboard = *clipboard_};
    MCPConfigStore* store = store_.get();
    // Reads the file at each call instead of keeping a number, so the pane's subtitle follows what
    // was really saved. Servers that are switched off are not counted.
    s.enabledMCPServerCount = [store] {
      int count = 0;
      for (const auto& [id, entry] : store->loadConfig().mcpServers) count += entry.enabled;
      return count;
    };
    // The window calls this to build the section. The widget is given its parent, which then owns
    // it; the backend refers to the fixture's members, so the window has to go before they do.
    s.mcpServersSection = [this](QWidget* parent, bool, std::function<void()> onConfigChanged) -> QWidget* {
      auto backend = std::make_unique<RegistryServersBackend>(RegistryServersBackend::Services{
          *registry_, *store_, *mcpSecrets_, *environment_, *provisioner_, *toolkits_, ""});
      MCPServersView::Options options;
      options.clipboardText = [this] { return clipboard_->text(); };
      options.showConfigFile = [this] {
        // The reveal is a task of its own that nobody waits for here: the empty callback only
        // gives it somewhere to finish. Its fallback is the simulated workspace, which records
        // addresses.
        QCoro::connect(MCPServersView::revealFile(configFile(), platform::makeFreedesktopFileManager(), workspace_),
                       qApp, [] {});
      };
      // The import sheet looks for other programs' files below these two folders, so it finds just
      // what a test has written there.
      options.home = home_.path();
      options.xdgConfigHome = home_.path() / "xdg";
      return new MCPServersView(std::move(backend), std::move(onConfigChanged), std::move(options), parent);
    };
    window_ = std::make_unique<SettingsWindowController>(std::move(s), SettingsPane::mcp);
    window_->present();
    // Active as well as visible, since XTest sends keys to whatever has the keyboard; typing
    // before that would be lost or go to another window.
    ASSERT_TRUE(waitUntil([&] {
      return window_->isVisible() && window_->windowHandle()->isExposed() && window_->isActiveWindow();
    }, 20s));
    settle(window_.get());
    // Owned by the window. The pointer is not reset in TearDown, so it must not be used once the
    // window is gone.
    section_ = window_->findChild<MCPServersView*>();
    ASSERT_TRUE(section_);
    ASSERT_TRUE(waitUntil([&] { return section_->model().loaded(); }, 20s));
  }
  void TearDown() override {
    // The window goes first because its section works on the registry. The servers are then shut
    // down while events can still be processed, so no child process outlives the test. The
    // registry is null when SetUp skipped early.
    window_.reset();
    if (registry_) testing::runTask(registry_->shutdownAll());
  }

  std::filesystem::path configFile() const { return home_.path() / "mcp-servers.json"; }

  static void settle(QWidget* w) { testing::settleWidget(w); }
  void click(QWidget* w) { testing::clickWidget(input_, w); }
  // The field has to be empty beforehand, since the last wait wants its whole text to equal what
  // was typed; that is why tests clear a field before they type again. A failed ASSERT in here
  // leaves only this helper, and the test goes on to its next check.
  void type(QLineEdit* field, const std::string& text) {
    // A sheet laid out late on a busy machine may miss the first click: click until it has the keyboard.
    bool focused = false;
    for (int attempt = 0; attempt < 4 && !focused; ++attempt) {
      click(field);
      focused = waitUntil([&] { return field->hasFocus(); }, 4s);
    }
    ASSERT_TRUE(focused);
    // Events are handled for a moment between keys, so the field takes them in as they come.
    input_.typeText(text, [] { testing::processEventsFor(15ms); });
    ASSERT_TRUE(waitUntil([&] { return field->text().toStdString() == text; }, 10s)) << field->text().toStdString();
  }
  // The sheet of that kind once it is up and still; none when it does not come.
  template <class Sheet>
  Sheet* shownSheet() {
    Sheet* sheet = nullptr;
    // The sheet is looked up at each poll, as it may not exist yet. Exposed is asked for besides
    // visible: only then has the X server shown the window, so that clicks and pictures find it
    // there.
    waitUntil([&] {
      sheet = section_->findChild<Sheet*>();
      return sheet && sheet->isVisible() && sheet->windowHandle() && sheet->windowHandle()->isExposed();
    }, 20s);
    if (sheet) settle(sheet);
    return sheet;
  }
  // The sheet a button opens. A click a busy machine delivered before the button was placed goes
  // nowhere: click until the sheet is there.
  template <class Sheet>
  Sheet* sheetByClicking(QWidget* button) {
    // Being visible is enough to stop the clicking, so that no further click lands once the sheet
    // is there. Waiting for it to be exposed and still is left to shownSheet.
    testing::askUntil([&] { click(button); }, [&] {
      Sheet* sheet = section_->findChild<Sheet*>();
      return sheet && sheet->isVisible();
    }, 30s, 8s);
    return shownSheet<Sheet>();
  }
  MCPServerFormSheet* openForm() { return sheetByClicking<MCPServerFormSheet>(section_->addButton()); }
  void snapshot(const char* name) { EXPECT_TRUE(testing::saveSnapshot(name)) << name; }
  // Null when the server has no row, which the tests use to see that it was removed.
  QWidget* row(const char* id) { return section_->findChild<QWidget*>(QString("server:") + id); }
  // An empty text when the row or the label is missing, so it can be polled while rows come and
  // go.
  QString rowText(const char* id, const char* part) {
    QWidget* r = row(id);
    QLabel* label = r ? r->findChild<QLabel*>(part) : nullptr;
    return label ? label->text() : QString();
  }

  // Members are destroyed in reverse order, so each is declared after what it refers to. The
  // temporary home comes first and thus outlasts everything that keeps a file in it.
  testing::TempHome home_;
  SystemClock clock_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<HttpClient> http_;
  RuntimeToolRegistry runtime_;
  // Shared by the settings' keychain and the MCP secrets, which both hold a reference to it.
  std::unique_ptr<platform::SecretStore> secretBackend_;
  std::unique_ptr<KeychainStore> keychain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<SpendLedgerStore> ledger_;
  UpdateStatus updates_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<MCPSecretStore> mcpSecrets_;
  std::unique_ptr<MCPConfigStore> store_;
  std::unique_ptr<MCPRegistry> registry_;
  std::unique_ptr<UserDefaultsProvisioningEnvironment> environment_;
  testing::AccountRig account_;
  testing::FakeIntegrationService integration_;
  std::unique_ptr<ComposioSessionProvisioner> provisioner_;
  std::unique_ptr<ComposioCatalogCache> toolkits_;
  // Opens nothing; it records the addresses it is asked to open, which shows whether the file
  // manager or the fallback was used.
  platform::SimWorkspace workspace_;
  std::unique_ptr<SettingsWindowController> window_;
  MCPServersView* section_ = nullptr;
  std::string emptyBytes_;
  testing::XTestInput input_;
};

// Follows one local server through its whole life: refused forms first, then a real start,
// switching off and removal. At each stage the file and the process list have to agree with the
// row.
TEST_F(MCPServersOnX11, AServerAddedByHandStartsSwitchesOffAndGoes) {
  snapshot("mcp-empty");
  // The shipped catalog, for a look.
  MCPBrowseCatalogSheet* catalog =
      sheetByClicking<MCPBrowseCatalogSheet>(section_->findChild<QPushButton*>("browseCatalog"));
  ASSERT_TRUE(catalog);
  EXPECT_TRUE(catalog->installButton("fetch"));
  EXPECT_TRUE(catalog->tokenField("github"));
  EXPECT_FALSE(catalog->tokenField("fetch"));
  snapshot("mcp-catalog");
  // A closed sheet may be deleted at any moment. The QPointer turns null then, so the wait below
  // doesn't touch a dead widget.
  QPointer<MCPBrowseCatalogSheet> openCatalog(catalog);
  input_.tap(XK_Escape);
  ASSERT_TRUE(waitUntil([&] { return !openCatalog || !openCatalog->isVisible(); }, 10s));
  // Refused programs keep Add disabled, with the reason in red; nothing is written or started.
  const struct {
    std::string command, args, reason;
  } refused[] = {
      {"/bin/sh", "-c node x.js", "shell '-c'/'-e' style args are refused for safety: '-c'"},
      {"/home/me/srv", "", "command not in allowlisted root (system bin or app bundle): '/home/me/srv'"},
      {"nosuchprog", "", "command not found on the search path or in the system's program folders: 'nosuchprog'"},
  };
  for (const auto& c : refused) {
    MCPServerFormSheet* sheet = openForm();
    ASSERT_TRUE(sheet);
    type(sheet->findChild<QLineEdit*>("name"), "bad");
    type(sheet->findChild<QLineEdit*>("command"), c.command);
    if (!c.args.empty()) type(sheet->findChild<QLineEdit*>("args"), c.args);
    // Keys arrive one at a time and the reason follows the text, so a half-typed command may show
    // another reason for a while; the wait is for the final one.
    ASSERT_TRUE(waitUntil([&] { return sheet->refusalLabel()->text().toStdString() == c.reason; }, 10s))
        << sheet->refusalLabel()->text().toStdString();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // The loop goes through the table by reference, so comparing addresses finds its first case,
    // and one picture is taken instead of three.
    if (&c == &refused[0]) snapshot("mcp-form-refused");
    // A real click on the disabled button: if it did save, the comparison of the file's bytes
    // after the loop would show it.
    click(sheet->confirmButton());
    QPointer<MCPServerFormSheet> open(sheet);
    input_.tap(XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }, 10s));
  }
  EXPECT_EQ(fs::readFile(configFile()), emptyBytes_);
  EXPECT_TRUE(registry_->statusForUI().empty());

  MCPServerFormSheet* sheet = openForm();
  ASSERT_TRUE(sheet);
  const std::string script = everythingScript().string();
  // The spaces around the name must not survive: the row and the file's key are looked up as
  // "everything".
  type(sheet->findChild<QLineEdit*>("name"), " everything ");
  type(sheet->findChild<QLineEdit*>("command"), "/usr/bin/node");
  // Two spaces before the last word; the file must still hold exactly two arguments.
  type(sheet->findChild<QLineEdit*>("args"), script + "  stdio");
  auto* trust = sheet->findChild<QComboBox*>("trust");
  click(trust);
  // One step down from the preset choice has to land on "Read-only (auto-run)", so this depends on
  // the order of the choices. The short pause lets the popup take the step before Return picks it.
  input_.tap(XK_Down);
  testing::processEventsFor(100ms);
  input_.tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return trust->currentText() == "Read-only (auto-run)"; }, 10s)) << trust->currentText().toStdString();
  ASSERT_TRUE(sheet->confirmButton()->isEnabled());
  snapshot("mcp-form-filled");
  click(sheet->confirmButton());
  // On a fast machine the start may be over before the first poll, so a finished row will do as
  // well, and the busy picture is taken only if there is still something to see.
  ASSERT_TRUE(waitUntil([&] { return section_->model().busy() || rowText("everything", "status").endsWith("tools"); }, 20s));
  if (section_->model().busy()) snapshot("mcp-busy");
  // The long limit allows for node to start and for the server to answer with its tools.
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && rowText("everything", "status").endsWith("tools"); }, 60s))
      << rowText("everything", "status").toStdString();
  EXPECT_EQ(rowText("everything", "transport"), "local");
  // The number is what the installed npm package offers, so it has to be changed along with that
  // package if its tools change.
  EXPECT_EQ(rowText("everything", "status"), "13 tools");
  EXPECT_TRUE(rowText("everything", "scope").startsWith("Read-only"));
  struct stat info {};
  ASSERT_EQ(::stat(configFile().c_str(), &info), 0);
  // The mask keeps just the permission bits; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  const auto written = nlohmann::json::parse(*fs::readFile(configFile()));
  const auto& entry = written["mcpServers"]["everything"];
  EXPECT_EQ(entry["scope"], "read_only");
  EXPECT_FALSE(entry.contains("enabled"));  // written only when off
  EXPECT_EQ(entry["command"], "/usr/bin/node");
  // Two plain strings in braces make a JSON array, not an object with a key and a value.
  EXPECT_EQ(entry["args"], (nlohmann::json{script, "stdio"}));
  EXPECT_TRUE(scriptRuns(script));
  // Comes from enabledMCPServerCount, so it also shows that the change was reported to the window.
  EXPECT_EQ(window_->view().subtitleText(SettingsPane::mcp), "1 server");
  snapshot("mcp-connected");

  click(row("everything")->findChild<QCheckBox*>("enabled"));
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && rowText("everything", "status") == "Disabled"; }, 30s));
  // The row may say "Disabled" a little before the process has left the process list, hence a wait
  // of its own.
  EXPECT_TRUE(waitUntil([&] { return !scriptRuns(script); }, 10s));
  EXPECT_EQ(nlohmann::json::parse(*fs::readFile(configFile()))["mcpServers"]["everything"]["enabled"], false);
  snapshot("mcp-disabled");

  QToolButton* trash = nullptr;
  // The button is found by its accessible name, which holds the server's name, so this also checks
  // what a screen reader would say.
  for (auto* button : row("everything")->findChildren<QToolButton*>())
    if (button->accessibleName() == "Remove everything") trash = button;
  ASSERT_TRUE(trash);
  click(trash);
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && !row("everything"); }, 30s));
  EXPECT_FALSE(nlohmann::json::parse(*fs::readFile(configFile()))["mcpServers"].contains("everything"));
  snapshot("mcp-removed");
}

// Checks that the token goes to the keyring and to the server as a bearer header, but never into
// the file, and that an edit without a token keeps it.
TEST_F(MCPServersOnX11, ARemoteServerGetsItsTokenFromTheKeyringOnly) {
  testing::FakeIntegrationService service;
  const std::string url = service.mintSessionURL();
  MCPServerFormSheet* sheet = openForm();
  ASSERT_TRUE(sheet);
  type(sheet->findChild<QLineEdit*>("name"), "remote");
  click(sheet->findChild<SegmentedControl*>()->segment(1));
  auto* address = sheet->findChild<QLineEdit*>("url");
  // The address field is shown only after the switch to the remote form, and a hidden field can't
  // take a click.
  ASSERT_TRUE(waitUntil([&] { return address->isVisible(); }, 10s));
  // Only an address that begins with https:// (in any letter case) may be saved.
  type(address, "http://127.0.0.1/mcp");
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  address->clear();
  type(address, " " + url);
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  address->clear();
  type(address, url);
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
  auto* token = sheet->findChild<QLineEdit*>("token");
  // The field shows dots, but its text() is still the plain token, so the typing helper can
  // compare it.
  type(token, "tok-123");
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  snapshot("mcp-form-remote");
  click(sheet->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && rowText("remote", "status") == "2 tools"; }, 60s))
      << rowText("remote", "status").toStdString();
  EXPECT_EQ(rowText("remote", "transport"), "remote");
  EXPECT_EQ(rowText("remote", "scope").toStdString(), "Sends data out \u00b7 runs without asking");
  EXPECT_EQ(secretToolLookup("mcp_token_remote"), "tok-123");
  const std::string file = *fs::readFile(configFile());
  EXPECT_EQ(file.find("tok-123"), std::string::npos) << file;
  // Counts the requests that carried exactly this token. A request with no such header compares as
  // unequal and is not counted.
  const auto seen = [&] {
    int bearer = 0;
    for (const auto& request : service.server().requests())
      bearer += request.header("Authorization") == std::optional<std::string>("Bearer tok-123");
    return bearer;
  };
  EXPECT_GT(seen(), 0);
  snapshot("mcp-remote");

  // An edit with the token left blank keeps the stored one.
  QToolButton* edit = nullptr;
  for (auto* button : row("remote")->findChildren<QToolButton*>())
    if (button->accessibleName() == "Edit remote") edit = button;
  ASSERT_TRUE(edit);
  MCPServerFormSheet* editing = sheetByClicking<MCPServerFormSheet>(edit);
  ASSERT_TRUE(editing);
  EXPECT_EQ(editing->findChild<QComboBox*>("trust")->currentText(), "Network");
  // The row says "2 tools" before the edit as well as after it, so it can't show that the restart
  // has happened. A further request with the old token shows both that and that the token was
  // kept.
  const int before = seen();
  click(editing->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && seen() > before; }, 60s));
  EXPECT_EQ(secretToolLookup("mcp_token_remote"), "tok-123");
  EXPECT_EQ(rowText("remote", "status"), "2 tools");
}

// The secrets come from another program's file in plain text. After the import they must be
// readable in the keyring and absent from the configuration.
TEST_F(MCPServersOnX11, ImportedCredentialsLandInTheKeyringNotTheFile) {
  std::filesystem::create_directories(home_.path() / ".cursor");
  const nlohmann::json cursor = {
      {"mcpServers",
       {{"github", {{"url", "https://api.github.test/mcp"}, {"headers", {{"Authorization", "Bearer gh-secret-1"}}}}},
        {"local-a", {{"command", "/usr/bin/true"}, {"env", {{"API_TOKEN", "la-secret-2"}}}}}}}};
  ASSERT_FALSE(fs::writeAtomically(home_.path() / ".cursor" / "mcp.json", cursor.dump()));
  QPushButton* import = section_->findChild<QPushButton*>("importServers");
  ASSERT_TRUE(import);
  click(import);
  MCPImportSheet* sheet = nullptr;
  // The scan runs in the background, so this waits for its result as well as for the window. The
  // visible check stands before windowHandle(), which may be null for a widget not yet shown.
  ASSERT_TRUE(waitUntil([&] {
    sheet = section_->findChild<MCPImportSheet*>();
    return sheet && sheet->scanned() && sheet->isVisible() && sheet->windowHandle()->isExposed();
  }, 20s));
  settle(sheet);
  // Both come from the file written above; the temporary home has nothing else to offer.
  ASSERT_EQ(sheet->rows().size(), 2u);
  for (QCheckBox* row : sheet->rows()) click(row);
  ASSERT_TRUE(waitUntil([&] { return sheet->addButton()->isEnabled(); }, 10s));
  snapshot("mcp-import");
  click(sheet->addButton());
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && row("github") && row("local-a"); }, 30s));
  EXPECT_EQ(rowText("github", "status"), "Disabled");
  // The account names the kind of secret, the server and the header or variable, so two servers
  // with the same header don't overwrite each other.
  EXPECT_EQ(secretToolLookup("mcp_header_github/Authorization"), "Bearer gh-secret-1");
  EXPECT_EQ(secretToolLookup("mcp_env_local-a/API_TOKEN"), "la-secret-2");
  const std::string file = *fs::readFile(configFile());
  EXPECT_EQ(file.find("gh-secret-1"), std::string::npos) << file;
  EXPECT_EQ(file.find("la-secret-2"), std::string::npos) << file;
  const auto written = nlohmann::json::parse(file);
  // The header's name stays in the file, which tells which value belongs to it, while the value
  // itself is in the keyring only.
  EXPECT_EQ(written["mcpServers"]["github"]["headers"]["Authorization"], "");
  EXPECT_EQ(written["mcpServers"]["github"]["enabled"], false);
  snapshot("mcp-imported");
}

// Connects with a key from the clipboard, then limits the apps while the catalog is empty, slow
// and answered in turn, and checks that saving the limit asks for a new session.
TEST_F(MCPServersOnX11, AnOwnKeyConnectsAppsThroughTheKeyringAndLimitsThem) {
  integration_.acceptKey("ck_live");
  // Copied with spaces and a line break around it, as often happens; the paste button must put
  // just the key into the field.
  ASSERT_TRUE(clipboard_->setText("  ck_live\n"));
  // No connected-apps server yet: the app limit has nothing to limit.
  section_->openToolkitsSheet();
  auto* notice = shownSheet<NoComposioServerPanel>();
  ASSERT_TRUE(notice);
  snapshot("mcp-no-composio-server");
  QPointer<NoComposioServerPanel> openNotice(notice);
  click(notice->findChild<QPushButton*>("close"));
  ASSERT_TRUE(waitUntil([&] { return !openNotice || !openNotice->isVisible(); }, 10s));
  QWidget* block = section_->connectedAppsBlock();
  auto* connectApps = block->findChild<QPushButton*>("connectApps");
  ASSERT_TRUE(connectApps);
  ComposioConnectSheet* sheet = sheetByClicking<ComposioConnectSheet>(connectApps);
  ASSERT_TRUE(sheet);
  click(sheet->pasteButton());
  ASSERT_TRUE(waitUntil([&] { return sheet->keyField()->text() == "ck_live"; }, 10s)) << sheet->keyField()->text().toStdString();
  EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
  snapshot("mcp-connect-sheet");
  click(sheet->connectButton());
  // The connection turns up as an ordinary server row named "composio", with the tools of the fake
  // service.
  ASSERT_TRUE(waitUntil([&] { return !section_->model().busy() && rowText("composio", "status") == "2 tools"; }, 60s))
      << rowText("composio", "status").toStdString();
  EXPECT_EQ(secretToolLookup("mcp_token_composio"), "ck_live");
  const std::string file = *fs::readFile(configFile());
  EXPECT_EQ(file.find("ck_live"), std::string::npos) << file;
  const auto written = nlohmann::json::parse(file);
  EXPECT_EQ(written["mcpServers"]["composio"]["composio"]["sessionSource"], "userKey");
  // The block shows its remove button once the model's change has reached it, which a busy X
  // server may deliver after the status line.
  ASSERT_TRUE(waitUntil([&] {
    auto* removeKey = block->findChild<QPushButton*>("removeKey");
    return removeKey && removeKey->isVisible();
  }, 20s));
  snapshot("mcp-connected-apps");

  // The catalog unavailable: its line, and the slugs can still be added by hand.
  integration_.setToolkitItems("[]");
  // The button is looked up at each use, since the block may have changed between the two
  // openings.
  const auto openLimit = [&] {
    return sheetByClicking<ComposioToolkitsSheet>(block->findChild<QPushButton*>("limitApps"));
  };
  ComposioToolkitsSheet* limit = openLimit();
  ASSERT_TRUE(limit);
  // The first segment stands for all apps. Picking the second one, below, is what makes the sheet
  // load the catalog.
  EXPECT_EQ(limit->modePicker()->selected(), 0);
  snapshot("mcp-toolkits-all");
  click(limit->modePicker()->segment(1));
  ASSERT_TRUE(waitUntil([&] { return !limit->loading() && limit->errorLabel()->isVisible(); }, 30s));
  EXPECT_EQ(limit->errorLabel()->text(),
            "Couldn\u2019t load the app catalog just now. You can still add apps by slug below.");
  snapshot("mcp-toolkits-error");
  QPointer<ComposioToolkitsSheet> closing(limit);
  input_.tap(XK_Escape);
  ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }, 10s));

  // Held back by the service a moment, so the sheet shows that it is loading.
  const std::string items = R"([{"slug":"gmail","name":"Gmail","meta":{"description":"Send and read mail"}},)"
                            R"({"slug":"notion","name":"Notion","meta":{"description":"Pages and databases"}},)"
                            R"({"slug":"slack","name":"Slack","meta":{"description":""}}])";
  // The usual answer is set too, because the delayed one serves just a single request; a repeated
  // request still gets the same three apps.
  integration_.setToolkitItems(items);
  testing::FakeResponse slow = testing::FakeResponse::json(R"({"items":)" + items + "}");
  slow.delay = 2s;
  integration_.server().once("GET", "/api/v3/toolkits", slow);
  limit = openLimit();
  ASSERT_TRUE(limit);
  click(limit->modePicker()->segment(1));
  // On a slow machine the two seconds may be over by now, so the picture is optional and nothing
  // is asserted about it.
  if (limit->loading()) snapshot("mcp-toolkits-loading");
  ASSERT_TRUE(waitUntil([&] { return !limit->loading(); }, 30s));
  ASSERT_EQ(limit->rowSlugs(), (std::vector<std::string>{"gmail", "notion", "slack"}));
  click(limit->row("gmail"));
  ASSERT_TRUE(waitUntil([&] { return limit->countLabel()->text() == "1 selected"; }, 10s));
  snapshot("mcp-toolkits");
  // Counted before saving, because the row already says "2 tools". Only a newly minted address
  // shows that the limit reached the service in a new session.
  const std::size_t minted = integration_.mintedURLs().size();
  click(limit->saveButton());
  ASSERT_TRUE(waitUntil([&] {
    return !section_->model().busy() && integration_.mintedURLs().size() > minted &&
           rowText("composio", "status") == "2 tools";
  }, 60s));
  EXPECT_EQ(nlohmann::json::parse(*fs::readFile(configFile()))["mcpServers"]["composio"]["composio"]["toolkits"],
            nlohmann::json({"gmail"}));
}

// The same button is clicked twice, first with a file manager on the bus and then without one, to
// go through both ways of showing the file.
TEST_F(MCPServersOnX11, TheConfigFileIsShownInTheFileManagerElseItsFolderOpens) {
  auto* reveal = section_->findChild<QPushButton*>("showConfig");
  ASSERT_TRUE(reveal);
  {
    // Lives only in this block. Once it is gone nobody answers as the file manager, and the second
    // click has to take the fallback.
    testing::FakeFileManager fileManager;
    click(reveal);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown().empty(); }, 20s));
    // The file manager gets the address of the file itself, fully percent-encoded, so that it can
    // select the file.
    EXPECT_EQ(fileManager.shown().at(0),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(configFile().string())).toString(QUrl::FullyEncoded)});
  }
  // While a file manager answers, the workspace must not be asked as well, or the folder would
  // open a second time.
  EXPECT_TRUE(workspace_.openedURLs().empty());
  click(reveal);
  ASSERT_TRUE(waitUntil([&] { return !workspace_.openedURLs().empty(); }, 20s));
  // The fallback opens the folder that holds the file, which here is the temporary home.
  EXPECT_EQ(workspace_.openedURLs().at(0),
            QUrl::fromLocalFile(QString::fromStdString(home_.path().string())).toString().toStdString());
}

}  // namespace
}  // namespace kestro
