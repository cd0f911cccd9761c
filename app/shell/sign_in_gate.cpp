// The launch decision and the gate: until an account session exists the assistant is used
// through the sign-in window, not through its sessions, settings or walkthrough. The probe at
// launch reads the stored session off the main thread, renews it when due, then decides again
// on the main thread and either unlocks use or asks for the sign-in window.

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "app/account/managed_session_access.h"
#include "app/account/session_gate.h"
#include "app/account/session_presence.h"
#include "app/account/settings_account_operations.h"
#include "app/base/app_events.h"
#include "app/base/user_defaults.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/alert_presenter.h"
#include "app/shell/app_delegate.h"
#include "app/shell/status_menu.h"
#include "app/system/connection_warmer.h"
#include "core/account/managed_session.h"

namespace kestro {

namespace {
constexpr const char* kOnboardingVersionKey = "Kestro.onboardingVersion";
constexpr const char* kLLMSetupPromptedKey = "Kestro.llmSetupPrompted";
}  // namespace

// Step 47.
QCoro::Task<> AppDelegate::runSessionProbe() {
  QPointer<AppDelegate> self(this);
  const std::string baseURL = settings_->kestroAPIBaseURL();
  KeychainStore* keychain = &services_.keychain;
  SessionPresence* presence = &services_.presence;
  QFuture<SessionGate::Decision> deciding = QtConcurrent::run(&launchWork_, [keychain, presence] {
    const KeychainReadResult slot = keychain->loadResult(KeychainStore::Slot::kestroSession);
    return SessionGate::decide(slot, presence->load());
  });
  const SessionGate::Decision decision = co_await deciding;
  if (!self) co_return;
  if (decision.kind == SessionGate::Decision::Kind::signedIn) {
    // Renewed now when due; whatever it answers, the decision below reads the slot again.
    co_await services_.sessionAccess.refreshIfNeeded(baseURL, false);
    if (!self) co_return;
  }
  presentFirstRunAfterSessionProbe();
}

void AppDelegate::presentFirstRunAfterSessionProbe() {
  const KeychainReadResult slot = services_.keychain.loadResult(KeychainStore::Slot::kestroSession);
  const std::optional<SessionHint> hint = services_.presence.load();
  const SessionGate::Decision decision = SessionGate::decide(slot, hint);
  const bool signedIn = decision.kind == SessionGate::Decision::Kind::signedIn;
  launchDecisionResolved_ = true;
  setAuthenticationResolved(signedIn);
  std::optional<std::string> email;
  if (signedIn) {
    if (warmer_) warmer_->warm(*settings_);
    if (slot.isValue()) {
      if (auto stored = ManagedSession::parse(slot.value)) email = stored->email;
    }
  }
  settings_->applyProbedKestroSession(signedIn, signedIn ? email : std::nullopt);
  // What starts asked for meanwhile, once the window this decision opens is up.
  const std::vector<LaunchRequest> pending = std::exchange(pendingLaunchRequests_, {});
  if (signedIn) {
    afterSignIn();
    for (LaunchRequest request : pending) handleLaunchRequest(request, false);
    return;
  }
  const bool returning = decision.kind == SessionGate::Decision::Kind::returningSignIn;
  QPointer<AppDelegate> self(this);
  showSignIn(SignInRequest{returning ? decision.prefillEmail : std::nullopt, returning, false, {}}, [self] {
    if (self) self->afterSignIn();
  });
  // The sign-in window is what every request shows while locked: it is up already.
}

// After a sign-in (or a launch already signed in): the walkthrough when it is due, else the
// one-time model-setup prompt.
void AppDelegate::afterSignIn() {
  if (services_.defaults.integerValue(kOnboardingVersionKey).value_or(0) < 4) {
    showOnboarding();
    return;
  }
  promptLLMSetupIfNeeded();
}

void AppDelegate::showSignIn(SignInRequest request, std::function<void()> afterSuccess) {
  if (!windows_.signIn) {
    // Nothing can unlock use yet: said once, at the tray.
    if (!signInUnavailableSaid_) {
      signInUnavailableSaid_ = true;
      alerts_->trayMessage("Kestro", ShellWindowTexts::kSignInUnavailable);
    }
    return;
  }
  QPointer<AppDelegate> self(this);
  request.onFinished = [self, afterSuccess] {
    if (!self) return;
    if (self->services_.sessionAccess.bearerAccessToken()) {
      self->setAuthenticationResolved(true);
      if (self->warmer_) self->warmer_->warm(*self->settings_);
      if (afterSuccess) afterSuccess();
    }
    self->accountOperations_->syncManagedSessionFromKeychain();
  };
  windows_.signIn(std::move(request));
}

void AppDelegate::requireAuthenticationBeforeUse() {
  if (windows_.raiseSignIn && windows_.raiseSignIn()) return;
  const std::optional<SessionHint> hint = services_.presence.load();
  QPointer<AppDelegate> self(this);
  showSignIn(SignInRequest{hint ? hint->email : std::nullopt, hint.has_value(), false, {}}, [self] {
    if (self) self->afterSignIn();
  });
}

void AppDelegate::setAuthenticationResolved(bool resolved) {
  authenticationResolved_ = resolved;
  if (statusMenu_) statusMenu_->setLocked(launchDecisionResolved_ && !resolved);
}

void AppDelegate::gestureObserved(WakeGesture gesture) {
  // Before the launch decision the sign-in window is on its way anyway.
  if (!launchDecisionResolved_ || authenticationResolved_) return;
  if (gesture == WakeGesture::optionDouble || gesture == WakeGesture::controlDouble) requireAuthenticationBeforeUse();
}

void AppDelegate::afterKeychainLoaded(std::function<void()> work) {
  if (settings_->isKeychainLoaded()) {
    work();
    return;
  }
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(settings_.get(), &AppSettings::keychainLoaded, this, [once, work = std::move(work)] {
    QObject::disconnect(*once);
    work();
  });
}

void AppDelegate::promptLLMSetupIfNeeded() {
  if (!settings_->isKeychainLoaded()) {
    QPointer<AppDelegate> self(this);
    afterKeychainLoaded([self] {
      if (self) self->promptLLMSetupIfNeeded();
    });
    return;
  }
  const bool ready = settings_->effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey
                         ? settings_->hasClaudeKeySaved()
                         : settings_->hasKestroSessionSaved();
  if (ready || services_.defaults.plainBool(kLLMSetupPromptedKey)) return;
  services_.defaults.setBool(kLLMSetupPromptedKey, true);
  QPointer<AppDelegate> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->openSettings();
      },
      Qt::QueuedConnection);
}

// Step 45: the account screens ask for the sign-in window.
void AppDelegate::observeSignInRequests() {
  QPointer<AppDelegate> self(this);
  connect(&AppEvents::instance(), &AppEvents::presentSignInRequested, this, [self] {
    if (!self) return;
    const std::optional<SessionHint> hint = self->services_.presence.load();
    self->showSignIn(
        SignInRequest{hint ? hint->email : std::nullopt, hint.has_value(), self->authenticationResolved_, {}}, nullptr);
  });
}

void AppDelegate::watchForSignOut() {
  // The connection goes with the delegate.
  connect(&AppEvents::instance(), &AppEvents::managedSessionDidChange, this, &AppDelegate::managedSessionChanged,
          Qt::UniqueConnection);
}

void AppDelegate::managedSessionChanged() {
  // A visible sign-in window the gate opened stays the one on screen; one opened from the
  // settings gives way to the gating window.
  bool openWindow = true;
  if (windows_.visibleSignInOpenedFromSettings) {
    if (std::optional<bool> fromSettings = windows_.visibleSignInOpenedFromSettings()) openWindow = *fromSettings;
  }
  if (services_.sessionAccess.bearerAccessToken()) return;  // written, not removed
  if (!launchDecisionResolved_) return;                      // the launch decision asks for itself
  setAuthenticationResolved(false);
  tearDownUseSurfacesWhileLocked();
  if (!openWindow) return;
  const std::optional<SessionHint> hint = services_.presence.load();
  SignInRequest request{hint ? hint->email : std::nullopt, hint.has_value(), false, {}, {}};
  if (services_.sessionAccess.store().takeRefusedByService())
    request.signedOutBecause = std::string(ShellWindowTexts::kSignedOutByService);
  QPointer<AppDelegate> self(this);
  showSignIn(std::move(request), [self] {
    if (self) self->afterSignIn();
  });
}

void AppDelegate::tearDownUseSurfacesWhileLocked() {
  if (windows_.closeWalkthrough) windows_.closeWalkthrough();
  if (windows_.closeSettings) windows_.closeSettings();
  if (realtimeVoice_ && realtimeVoice_->isRunning()) realtimeVoice_->stop();
  SessionModel& s = session();
  if (s.isTypingMode()) s.setTypingMode(false);
  if (s.activeSession()) {
    s.endSession(true);
    s.setHudVisible(false);
    s.setHudSuppressedByUser(true);
    s.cancelHudLinger();
  }
  hideHUD();
  refreshNarratorFlag();
}

}  // namespace kestro
