#pragma once
// What follows a sign-in: the new session becomes the one the whole program uses (secret store,
// sign-in hint, change announcement, settings fields), the managed account becomes the access
// mode unless the user runs on their own saved Anthropic key, and the connected apps are renewed
// and restarted. Only a failure to store the session fails the activation; a connected-app
// failure leaves the sign-in valid and is reported with a sentence. Main thread.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "app/account/managed_session_store.h"
#include "core/account/kestro_auth_error.h"

namespace kestro {

class AppSettings;
class ComposioActivating;
class SettingsAccountOperations;

struct PostAuthActivationOutcome {
  bool composioReady = false;
  std::optional<std::string> recoverableMessage;
  friend bool operator==(const PostAuthActivationOutcome&, const PostAuthActivationOutcome&) = default;
};

class PostAuthActivation {
 public:
  static constexpr const char* kConnectAppsUnavailable =
      "Connect apps is temporarily unavailable. Everything else is ready \u2014 try connecting again from Settings.";

  PostAuthActivation(ManagedSessionSaving& sessionStore, AppSettings& settings, SettingsAccountOperations& account,
                     ComposioActivating& composio);

  // The objects this refers to must outlive the returned task.
  QCoro::Task<AccountResult<PostAuthActivationOutcome, SessionStoreError>> activate(ManagedSession session) const;

 private:
  ManagedSessionSaving* sessionStore_;
  AppSettings* settings_;
  SettingsAccountOperations* account_;
  ComposioActivating* composio_;
};

}  // namespace kestro
