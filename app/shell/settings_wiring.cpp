// The settings window in the shell's window hooks: made on the first opening over the shared
// settings, ledger, update status and account operations, with the views of the other parts of
// the application placed in its panes, then shown again (same window, same pane) at every later
// opening. The delegate's openSettings asks for the sign-in first while the launch decision is
// open.

#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include "app/account/managed_usage_client.h"
#include "app/account/managed_usage_model.h"
#include "app/account/managed_session_access.h"
#include "app/account/settings_account_operations.h"
#include "app/account_ui/account_section.h"
#include "app/account_ui/on_demand_setup_sheet.h"
#include "app/automation/browser_bridge.h"
#include "app/llm/llm_completion_service.h"
#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/connected_apps.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/net/http_client.h"
#include "app/onboarding/accessibility_grant_row.h"
#include "app/onboarding/shortcut_guide.h"
#include "app/onboarding/permission_services.h"
#include "app/onboarding/permissions_settings_section.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/mcp_servers_view.h"
#include "app/settings_window/registry_servers_backend.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/shell/app_delegate.h"
#include "app/skills/skill_settings_view.h"
#include "app/system/location_provider.h"
#include "app/system/login_item.h"
#include "app/system/startup_settings_section.h"
#include "app/system/update_controller.h"
#include "core/onboarding/permission_flow.h"
#include "core/skills/skill_catalog.h"
#include "platform/clipboard.h"
#include "platform/file_manager.h"
#include "platform/workspace.h"

namespace kestro {

// Creates the HTTP client on the first call and reuses it for later models, since each call builds
// a new model over the same `http_`. The caller owns the result; the delegate keeps no pointer to
// it and only listens to its signal.
std::unique_ptr<ManagedUsageModel> AppDelegate::makeAccountUsage() {
  if (!http_) http_ = std::make_unique<HttpClient>(this);
  AppSettings& settings = *settings_;
  // The base URL goes in as a function, not a string, so it is looked up when the client asks and
  // an address changed in the settings counts without a new model. The lambda refers to the object
  // behind `settings_`, which must outlive the model.
  AccountServiceContext context{[&settings] { return settings.kestroAPIBaseURL(); }, &services_.sessionAccess,
                                http_.get(), {}};
  auto usage = std::make_unique<ManagedUsageModel>(ManagedUsageClient(std::move(context)), services_.clock);
  // Taken before ownership moves to the caller, so the slot below can read the model. It can't
  // dangle there: Qt drops the connection when the sender is destroyed.
  ManagedUsageModel* read = usage.get();
  QPointer<AppDelegate> self(this);
  connect(read, &ManagedUsageModel::metersChanged, this, [self, read] {
    // The signal may come while there are no meters, so only a present reading is passed on to the
    // delegate.
    if (self && read->meters()) self->accountUsageRead(*read->meters());
  });
  return usage;
}

// Only fills the two hooks; nothing of the window is built until `settings` is called. Both hold a
// QPointer, so a hook called after the delegate is gone does nothing.
void AppDelegate::installSettingsWindow() {
  QPointer<AppDelegate> self(this);
  windows_.settings = [self] {
    if (self) self->presentSettingsWindow();
  };
  windows_.closeSettings = [self] {
    // Hiding keeps the controller alive, which is what lets the next opening take the short path
    // in presentSettingsWindow.
    if (self && self->settingsWindow_) self->settingsWindow_->hide();
  };
}

void AppDelegate::presentSettingsWindow() {
  // Everything below this branch runs once. Whatever can change later must therefore be read
  // inside the closures, while values copied here stay fixed for the life of the window.
  if (settingsWindow_) {
    settingsWindow_->present();
    return;
  }
  // Has to come before the services are filled in, because they bind a reference to `*clipboard_`.
  // A clipboard that is already there is kept.
  if (!clipboard_) clipboard_ = platform::makeQtClipboard();
  QPointer<AppDelegate> self(this);
  AppSettings& settings = *settings_;
  // These are references and dereferenced pointers, so `updateStatus_` must be set before the
  // first opening, and the objects must outlive the window.
  SettingsWindowServices s{.settings = settings,
                           .spendLedger = services_.spend,
                           .updateStatus = *updateStatus_,
                           .defaults = services_.defaults,
                           .clock = services_.clock,
                           .clipboard = *clipboard_};
  s.openURL = [self](const std::string& url) {
    // Opening is a coroutine whose yes or no is dropped here; the delegate is the context of the
    // continuation.
    if (self) QCoro::connect(self->services_.platform.workspace->openURL(url), self.data(), [](bool) {});
  };
  // A borrowed pointer: the delegate keeps ownership of the operations.
  s.account = accountOperations_.get();
  s.makeManagedUsage = [self]() -> std::unique_ptr<ManagedUsageModel> {
    return self ? self->makeAccountUsage() : nullptr;
  };
  // Tested at each call, so the setup is offered as soon as a model service exists and is null
  // until then. `clipboard_` was made above and needs no test.
  s.onDemandSetup = [self]() -> std::unique_ptr<OnDemandSetupServices> {
    if (!self || !self->llm_) return nullptr;
    return std::make_unique<OnDemandSetupServices>(OnDemandSetupServices::over(
        *self->settings_, *self->llm_, *self->clipboard_, *self->services_.platform.workspace));
  };
  // Loads the configuration anew at each call, so edits made since the last count are seen. One
  // that can't be loaded counts as 0; three listed servers with one disabled give 2.
  s.enabledMCPServerCount = [self] {
    if (!self) return 0;
    const McpConfig config = self->services_.mcpConfig.load();
    int count = 0;
    if (config)
      for (const std::string& id : config->serverIDs())
        if (config->isEnabled(id)) ++count;
    return count;
  };
  s.userSkillCount = [] { return static_cast<int>(SkillCatalog::shared().userSkills().size()); };
  s.checkForUpdates = [self]() -> std::optional<std::string> {
    // No update controller gives the same empty answer as a missing delegate; otherwise the
    // controller's own answer is passed through.
    if (!self || !self->updateController_) return std::nullopt;
    return self->updateController_->checkForUpdates();
  };
  s.planVoiceUsedUp = [self] { return self && self->realtimeVoicePaused(); };
  // The browser reads pages for Kestro from a profile of its own, kept with Kestro's files.
  s.browserLaunchCommand = [profile = (services_.supportFolder / "browser-profile").string()](int port) {
    // The profile path was worked out once, when the closure was made, so this needs no delegate.
    // The finder counts a program as present when its name resolves to an executable on the search
    // path.
    return BrowserBridge::launchCommand(port, profile, [](const std::string& name) {
      return !QStandardPaths::findExecutable(QString::fromStdString(name)).isEmpty();
    });
  };
  // The first match wins: a known city is reported whatever the authorization says, so "Lisbon"
  // gives "Kestro places you in Lisbon." Without a city, an unavailable service and a refused one
  // each have their own sentence, and any other state gives no answer.
  s.locationAnswer = [self]() -> std::optional<std::string> {
    if (!self) return std::nullopt;
    const LocationProvider& location = *self->location_;
    if (location.cityLine()) return "Kestro places you in " + *location.cityLine() + ".";
    if (location.authorization() == LocationSharingControl::Authorization::unavailable)
      return std::string(PermissionTexts::unavailableText(PermissionKind::location));
    if (location.authorization() == LocationSharingControl::Authorization::deniedOrRestricted)
      return std::string("Location isn't available to Kestro on this computer.");
    return std::nullopt;
  };
  // This and the factories below return a raw pointer made with the given parent, Qt's usual way
  // of leaving ownership to the parent.
  s.accountSection = [self](QWidget* parent) -> QWidget* {
    return new AccountSection(*self->settings_, *self->accountOperations_,
                              self->services_.sessionAccess.defaultClient(), parent);
  };
  s.startupSection = [self](QWidget* parent) -> QWidget* {
    StartupSettingsSection::Services startup{.loginItem = *self->loginItem_};
    // Set before `startup` is moved into the section. It goes through the delegate's quit and does
    // nothing once the delegate is gone.
    startup.terminate = [self] {
      if (self) self->quit();
    };
    return new StartupSettingsSection(std::move(startup), parent);
  };
  s.skillsView = [](QWidget* parent) -> QWidget* { return new SkillSettingsView(parent); };
  s.permissionsSection = [self](QWidget* parent) -> QWidget* {
    // Null when the permission services were not set up, since the section is built on a reference
    // to them.
    if (!self || !self->permissionServices_) return nullptr;
    return new PermissionsSettingsSection(*self->permissionServices_, self->settings_.get(), self->services_.scheduler,
                                          parent);
  };
  s.accessibilityGrantRow = [self](QWidget* parent) -> QWidget* {
    // Needs both the key taps and the permission services, as it dereferences each; either one
    // missing gives null.
    if (!self || !self->services_.platform.keyTaps || !self->permissionServices_) return nullptr;
    return new AccessibilityGrantRow(*self->services_.platform.keyTaps, self->permissionServices_->permissions,
                                     self->services_.scheduler, parent);
  };
  s.wakeShortcutGuide = [self](QWidget* parent) -> QWidget* {
    if (!self) return nullptr;
    // Asked when the guide is requested, not when the window is wired. A desktop where the
    // gestures are heard gets null, because the guide is for the others.
    const DesktopReach reach = self->desktopReach();
    return reach.gesturesHeard ? nullptr : new ShortcutGuide(reach, parent);
  };
  // Joins the shared registry, configuration and secrets with the environment and provisioner of
  // the connected apps, and so returns null without `connectedApps_`. Each call makes a new
  // backend, which the view then owns.
  s.mcpServersSection = [self](QWidget* parent, bool signedIn, std::function<void()> onConfigChanged) -> QWidget* {
    if (!self || !self->connectedApps_) return nullptr;
    auto backend = std::make_unique<RegistryServersBackend>(RegistryServersBackend::Services{
        .registry = self->services_.mcpRegistry,
        .store = self->services_.mcpConfig,
        .secrets = self->services_.mcpSecrets,
        .environment = self->connectedApps_->environment(),
        .provisioner = self->connectedApps_->provisioner(),
        .toolkits = ComposioCatalogCache::shared(),
        .resourcesFolder = self->services_.resourcesFolder});
    MCPServersView::Options options;
    AppSettings* settings = self->settings_.get();
    // Read at each call, so a switch changed while the view is open takes effect. The order of the
    // pair matters: eager actions first, always confirm second.
    options.confirmation = [settings] { return std::make_pair(settings->eagerActions(), settings->alwaysConfirmActions()); };
    options.showConfigFile = [self] {
      if (self)
        QCoro::connect(MCPServersView::revealFile(self->services_.mcpConfig.path(), platform::makeFreedesktopFileManager(),
                                                  *self->services_.platform.workspace),
                       self.data(), [] {});
    };
    // A snapshot for this one view: a later sign-in or sign-out reaches it only if the section is
    // made again with the new value.
    options.isSignedInToKestro = signedIn;
    options.clipboardText = [self]() -> std::optional<std::string> {
      // The text is fetched only when the view asks, so it is what the clipboard holds at that
      // moment.
      if (!self || !self->clipboard_) return std::nullopt;
      return self->clipboard_->text();
    };
    options.openURL = [self](const std::string& url) {
      if (self) QCoro::connect(self->services_.platform.workspace->openURL(url), self.data(), [](bool) {});
    };
    return new MCPServersView(std::move(backend), std::move(onConfigChanged), std::move(options), parent);
  };
  s.receipt = [self](std::string_view kind, const std::map<std::string, std::string>& detail, bool success) {
    // The writer may be an empty function, and calling one would throw. The error is always left
    // out, so a failed action is recorded by `success` alone.
    if (self && self->services_.receipts) self->services_.receipts(kind, detail, success, std::nullopt);
  };
  // Stored in the member before it is presented, so later calls find it and return early. `s` has
  // been moved from and must not be used after this.
  settingsWindow_ = std::make_unique<SettingsWindowController>(std::move(s), SettingsPane::mcp);
  settingsWindow_->present();
}

void AppDelegate::showPlanVoiceInSettings() {
  // Without a window there is nothing to refresh: one made later asks `planVoiceUsedUp` for the
  // current state itself.
  if (settingsWindow_) settingsWindow_->view().brainPane()->refresh();
}

}  // namespace kestro
