// The sign-in window in the shell's window hooks: one window at a time, replaced (the old flow
// ended first) whenever the gate, the launch decision or the account screens ask for one. The
// window's flow reaches the account service at the settings' address through the session
// accessor's client, and stores a new session through the shared session store, the settings'
// account operations and the connected apps.

#include <QPointer>

#include "app/account/managed_session_access.h"
#include "app/account_ui/sign_in_window_controller.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/connected_apps.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/settings/app_settings.h"
#include "app/shell/app_delegate.h"
#include "platform/workspace.h"

namespace kestro {

void AppDelegate::installSignInWindow() {
  QPointer<AppDelegate> self(this);
  windows_.signIn = [self](SignInRequest request) {
    if (self) self->openSignInWindow(std::move(request));
  };
  windows_.raiseSignIn = [self] {
    if (!self || !self->signInWindow_ || !self->signInWindow_->isWindowVisible()) return false;
    self->signInWindow_->present();
    return true;
  };
  windows_.visibleSignInOpenedFromSettings = [self]() -> std::optional<bool> {
    if (!self || !self->signInWindow_ || !self->signInWindow_->isWindowVisible()) return std::nullopt;
    return self->signInWindow_->openedFromSettings();
  };
}

void AppDelegate::openSignInWindow(SignInRequest request) {
  if (signInWindow_) {
    signInWindow_->invalidate();
    // Later: this may run inside the old window's own completion.
    signInWindow_.release()->deleteLater();
  }
  QPointer<AppDelegate> self(this);
  SignInFlowModel::ActivationServices activation{services_.sessionAccess.store(), *settings_, *accountOperations_,
                                                 ConnectedAppHooks{.configStore = &services_.mcpConfig,
                                                                   .provisioner = &connectedApps_->provisioner(),
                                                                   .registry = &services_.mcpRegistry,
                                                                   .appResourcePath = services_.resourcesFolder}};
  SignInWindowServices windowServices{
      SignInFlowModel::serviceOperations(*settings_, services_.sessionAccess.defaultClient(), activation),
      services_.scheduler, services_.clock, [self](const std::string& url) {
        if (self) self->services_.platform.workspace->openURL(url);
      }};
  signInWindow_ = std::make_unique<SignInWindowController>(std::move(windowServices), std::move(request.prefillEmail),
                                                           request.returning, request.openedFromSettings,
                                                           std::move(request.onFinished));
  if (request.signedOutBecause) signInWindow_->model().setSignedOutBecause(std::move(request.signedOutBecause));
  // No tray to come back to: the window says how to reach Kestro.
  if (!trayHost_) signInWindow_->setReachNote(QString::fromStdString(ReachWords::withoutTray(desktopReach())));
  signInWindow_->present();
}

}  // namespace kestro
