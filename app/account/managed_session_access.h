#pragma once
// The rest of the application's way to the account session: the bearer token as stored, the
// bearer token after a refresh when one is due, the save of a pasted token, and the change
// announcement "Kestro.managedSessionDidChange" (AppEvents::managedSessionDidChange).
//
//   std::optional<std::string> token = co_await access.bearerAccessTokenRefreshing(baseURL);
//   if (!token) ... not signed in ...
//   // a managed call refused with "unauthenticated": renew once and try again
//   SessionStoreResult renewed = co_await access.refreshIfNeeded(baseURL, /*force=*/true);
//
// It is also the settings model's session accessor (SettingsServices::session).

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/account/kestro_auth_client.h"
#include "app/account/managed_session_store.h"
#include "app/settings/settings_services.h"

namespace kestro {

class Clock;

class ManagedSessionAccess final : public ManagedSessionAccessor {
 public:
  static constexpr std::string_view didChangeNotification = "Kestro.managedSessionDidChange";

  ManagedSessionAccess(ManagedSessionStore& store, KestroAuthClient defaultClient, const Clock& clock);
  // Over ManagedSessionStore::shared() and the default auth client; first called on the main thread.
  static ManagedSessionAccess& shared();

  ManagedSessionStore& store() { return store_; }
  const KestroAuthClient& defaultClient() const { return client_; }

  static void postDidChange() { ManagedSessionStore::postDidChange(); }

  // The stored session's access token, trimmed; absent when none or blank. Never touches the
  // network; any thread.
  std::optional<std::string> bearerAccessToken() override;

  // Lets the store renew the session when due (its failure is not this call's), then answers the
  // stored access token: absent when there is no session, the token is blank, or the session is
  // certainly unusable now. A token the service may still refuse can be answered; the caller
  // handles the service's answer. Main thread.
  QCoro::Task<std::optional<std::string>> bearerAccessTokenRefreshing(std::string baseURL);

  // The store's refreshIfNeeded with the default auth client. Main thread.
  QCoro::Task<SessionStoreResult> refreshIfNeeded(std::string baseURL, bool force);

  // Stores a pasted token as a bare-token session; any thread.
  std::optional<SessionStoreError> saveLegacy(std::string_view pastedText) {
    return store_.saveLegacySynchronously(pastedText);
  }
  bool saveLegacySynchronously(const std::string& token) override { return !saveLegacy(token); }

  // The e-mail of the session in a slot's text; absent when it names none.
  std::optional<std::string> emailOfStoredSession(const std::string& slotText) override;

 private:
  ManagedSessionStore& store_;
  KestroAuthClient client_;
  const Clock& clock_;
};

}  // namespace kestro
