/*
 * Carries out the steps after a sign-in in a fixed order: store the session, bring the settings in
 * line, choose the access mode, then start the connected apps. A failed save ends it before
 * anything else changes. A failure of the apps still gives a success value, with a message in it.
 */
#include "app/account/post_auth_activation.h"

#include "app/account/composio_session_activator.h"
#include "app/account/settings_account_operations.h"
#include "app/settings/app_settings.h"

namespace kestro {

namespace {

// A free function with its own copies of the pointers, so the task does not depend on the
// PostAuthActivation that started it.
QCoro::Task<AccountResult<PostAuthActivationOutcome, SessionStoreError>> runActivation(
    ManagedSessionSaving* store, AppSettings* settings, SettingsAccountOperations* account,
    ComposioActivating* composio, ManagedSession session) {
  if (std::optional<SessionStoreError> failed = store->save(session)) co_return *failed;
  account->syncManagedSessionFromKeychain();
  // Own-key mode stays only if a key is saved; without one, the mode becomes managed.
  if (!(settings->llmAccessMode() == LLMAccessMode::bringYourOwnKey && settings->hasClaudeKeySaved()))
    settings->setLlmAccessMode(LLMAccessMode::kestroManaged);
  if (co_await composio->activateAfterAuthentication())
    co_return PostAuthActivationOutcome{false, std::string(PostAuthActivation::kConnectAppsUnavailable)};
  co_return PostAuthActivationOutcome{true, std::nullopt};
}

}  // namespace

PostAuthActivation::PostAuthActivation(ManagedSessionSaving& sessionStore, AppSettings& settings,
                                       SettingsAccountOperations& account, ComposioActivating& composio)
    : sessionStore_(&sessionStore), settings_(&settings), account_(&account), composio_(&composio) {}

QCoro::Task<AccountResult<PostAuthActivationOutcome, SessionStoreError>> PostAuthActivation::activate(
    ManagedSession session) const {
  return runActivation(sessionStore_, settings_, account_, composio_, std::move(session));
}

}  // namespace kestro
