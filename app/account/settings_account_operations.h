#pragma once
// The settings model's account operations: sign out everywhere the account reaches on this
// computer, renew the session from the settings screen, and mirror the stored session into the
// settings model's account fields whenever it changes (it follows
// AppEvents::managedSessionDidChange from its creation on). Main thread.

#include <qcoro/qcorotask.h>

#include <QObject>

#include "app/account/connected_app_hooks.h"

namespace kestro {

class AppSettings;
class ManagedSessionAccess;
class SessionPresence;

class SettingsAccountOperations final : public QObject {
  Q_OBJECT

 public:
  // What the settings screens say after a sign-out, and after a renewal the service refused.
  static constexpr const char* kSignedOut = "Signed out of Kestro.";
  static constexpr const char* kSessionExpired = "Your Kestro session expired. Sign in again.";

  SettingsAccountOperations(AppSettings& settings, ManagedSessionAccess& session, SessionPresence& presence,
                            ConnectedAppHooks hooks, QObject* parent = nullptr);

  // Tells the service (only when a token is stored; its answer is ignored), clears the stored
  // session, reloads the connected-app servers that carried the account's session, forgets the
  // sign-in hint and resets the account fields, ending with "Signed out of Kestro.".
  QCoro::Task<> signOutKestroAccount();
  // Renews the session when due; says "Your Kestro session expired. Sign in again." when the
  // renewal was refused and no session is left.
  QCoro::Task<> refreshKestroSessionIfNeeded();
  // hasKestroSessionSaved and kestroSignedInEmail from the stored session, assigned every time.
  // A sign-in (a session where there was none) takes away the lines that said the account was
  // signed out or had expired: they are no longer true.
  void syncManagedSessionFromKeychain();

 private:
  AppSettings& settings_;
  ManagedSessionAccess& session_;
  SessionPresence& presence_;
  ConnectedAppHooks hooks_;
};

}  // namespace kestro
