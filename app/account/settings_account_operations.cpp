/*
 * Mirrors the stored session into the settings model and runs sign-out and renewal as coroutines
 * over the same objects. Sign-out goes from the service to the local store, then to the
 * connected-app servers, and resets the visible fields last. Renewal leaves the session work to
 * ManagedSessionAccess, then syncs the fields and decides whether to show a message. The
 * referenced objects must outlive this one.
 */
#include "app/account/settings_account_operations.h"

#include <QPointer>

#include "app/account/managed_session_access.h"
#include "app/account/session_presence.h"
#include "app/base/app_events.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"

namespace kestro {

SettingsAccountOperations::SettingsAccountOperations(AppSettings& settings, ManagedSessionAccess& session,
                                                     SessionPresence& presence, ConnectedAppHooks hooks,
                                                     QObject* parent)
    : QObject(parent), settings_(settings), session_(session), presence_(presence), hooks_(std::move(hooks)) {
  // With `this` as receiver, Qt drops the connection when the object is destroyed.
  connect(&AppEvents::instance(), &AppEvents::managedSessionDidChange, this,
          &SettingsAccountOperations::syncManagedSessionFromKeychain);
}

void SettingsAccountOperations::syncManagedSessionFromKeychain() {
  const bool signedIn = session_.bearerAccessToken().has_value();
  // Read before the flag is overwritten, since the old value tells a sign-in from a renewal.
  const bool wasSignedIn = settings_.hasKestroSessionSaved();
  settings_.setHasKestroSessionSaved(signedIn);
  KeychainReadResult slot = session_.store().keychain().loadResult(KeychainStore::Slot::kestroSession);
  settings_.setKestroSignedInEmail(slot.isValue() ? session_.emailOfStoredSession(slot.value) : std::nullopt);
  if (!signedIn || wasSignedIn) return;
  // Only the exact sign-out and expiry texts are removed; other messages stay.
  if (settings_.lastSaveMessage() == std::optional<std::string>(kSignedOut)) settings_.setLastSaveMessage(std::nullopt);
  if (settings_.saveError() == std::optional<std::string>(kSessionExpired)) settings_.setSaveError(std::nullopt);
}

QCoro::Task<> SettingsAccountOperations::signOutKestroAccount() {
  // The object may be destroyed while a co_await is suspended, so `self` is checked after each one
  // before any member is touched.
  QPointer<SettingsAccountOperations> self(this);
  settings_.setSaveError(std::nullopt);
  // Must be read before the store is cleared below, or there would be no token to send.
  const std::optional<std::string> token = session_.bearerAccessToken();
  settings_.setKestroAuthBusy(true);
  if (token) {
    // Whatever the service answers (or if it cannot be reached), sign-out goes on locally.
    co_await session_.defaultClient().signOut(*token, settings_.kestroAPIBaseURL(), "local");
    if (!self) co_return;
  }
  session_.store().clear();

  if (hooks_.isComplete()) {
    ConnectedAppProvisioner::Cleared cleared = hooks_.provisioner->clearManagedSessions(hooks_.configStore->load());
    if (!cleared.clearedIDs.empty() && cleared.config) {
      hooks_.configStore->write(cleared.config);  // a failed write changes nothing here
      // Resolved from the cleared configuration, so the servers reload without the account's
      // session.
      const McpConfig resolved = cleared.config->resolved(hooks_.appResourcePath);
      for (const std::string& id : cleared.clearedIDs) {
        co_await hooks_.registry->reload(id, resolved, {}, false);
        if (!self) co_return;
      }
    }
  }

  presence_.remove();
  settings_.setKestroSessionInput(std::string());
  settings_.setKestroOTPCode(std::string());
  settings_.setKestroOTPSent(false);
  settings_.setHasKestroSessionSaved(false);
  settings_.setKestroSignedInEmail(std::nullopt);
  settings_.setLastSaveMessage(std::string(kSignedOut));
  settings_.setKestroAuthBusy(false);
}

QCoro::Task<> SettingsAccountOperations::refreshKestroSessionIfNeeded() {
  if (!settings_.hasKestroSessionSaved()) co_return;
  QPointer<SettingsAccountOperations> self(this);
  const SessionStoreResult result = co_await session_.refreshIfNeeded(settings_.kestroAPIBaseURL(), false);
  if (!self) co_return;
  // Must come before the check below, which reads the flag this call updates. If a session is
  // stored after a refused renewal, no expiry message appears.
  syncManagedSessionFromKeychain();
  if (result.ok()) co_return;
  const SessionStoreError& error = result.error();
  if ((error.isAuth(KestroAuthError::Kind::cannotRefresh) || error.isAuth(KestroAuthError::Kind::sessionExpired)) &&
      !settings_.hasKestroSessionSaved()) {
    settings_.setSaveError(std::string(kSessionExpired));
  }
}

}  // namespace kestro
