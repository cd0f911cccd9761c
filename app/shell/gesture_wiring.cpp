// What each modifier-key gesture does: the start gesture opens a realtime conversation when the
// user has realtime access and the microphone is on, else the classic session (typing mode while
// the microphone is muted); the end gesture puts the assistant away at once; a double tap of
// Control toggles typing mode. Until the launch decision has settled, gestures are only observed.

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include "app/account/managed_usage_model.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/keyable_panel.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/app_delegate.h"
#include "app/system/connection_warmer.h"
#include "app/voice/tap_wake_monitor.h"
#include "core/account/managed_usage_meters.h"
#include "core/voice/voice_credential_routing.h"
#include "app/logs/debug_file_log.h"
#include "core/text/text.h"
#include "platform/desktop_shortcuts.h"
#include "platform/desktop_windows.h"
#include "platform/key_tap.h"

namespace kestro {

namespace {

// Said once while the account's pause on the realtime voice holds, at a gesture it diverted.
constexpr std::string_view kOnDeviceVoiceAnswers =
    "Your plan\u2019s realtime voice is used up for now, so Kestro\u2019s on-device voice is answering.";

}  // namespace

void AppDelegate::pauseRealtimeVoice(const std::string& code) {
  realtimeVoicePause_ =
      RealtimeVoicePause{services_.clock.monotonicNow(), code, settings_->kestroSignedInEmail(), false, {}};
  // Signing out, another account or the user's own key lift it at once, gesture or not.
  for (auto signal : {&AppSettings::hasKestroSessionSavedChanged, &AppSettings::kestroSignedInEmailChanged,
                      &AppSettings::llmAccessModeChanged, &AppSettings::hasAPIKeySavedChanged})
    connect(settings_.get(), signal, this, &AppDelegate::reviewRealtimeVoicePause, Qt::UniqueConnection);
  showPlanVoiceInSettings();
  // The figures the refusal stands on: a later read that shows more granted lifts the pause.
  readAccountMeters(true);
}

void AppDelegate::readAccountMeters(bool now) {
  if (!settings_->hasKestroSessionSaved()) return;
  if (!pauseMeters_) {
    pauseMeters_ = makeAccountUsage();
    // Every read that ends, with meters or without, lets the gestures waiting for it go on.
    connect(pauseMeters_.get(), &ManagedUsageModel::lastFetchFailedChanged, this,
            &AppDelegate::realtimeVoicePauseReviewed);
  }
  QCoro::connect(now ? pauseMeters_->refresh() : pauseMeters_->refreshIfStale(), this, [] {});
}

void AppDelegate::reviewRealtimeVoicePauseThen(std::function<void()> then) {
  if (!realtimeVoicePaused()) {
    then();
    return;
  }
  // At most one read a minute: a gesture soon after the last read goes by its figures.
  readAccountMeters(false);
  if (!pauseMeters_ || !pauseMeters_->isFetching()) {
    then();
    return;
  }
  pauseReviewWaiters_.push_back(std::move(then));
  if (pauseReviewTimer_.isActive()) return;
  QPointer<AppDelegate> self(this);
  pauseReviewTimer_ = services_.scheduler.after(kPauseReviewSeconds, [self] {
    if (self) self->realtimeVoicePauseReviewed();
  });
}

void AppDelegate::realtimeVoicePauseReviewed() {
  pauseReviewTimer_.cancel();
  std::vector<std::function<void()>> waiting = std::move(pauseReviewWaiters_);
  pauseReviewWaiters_.clear();
  for (const std::function<void()>& then : waiting) then();
}

bool AppDelegate::realtimeVoicePaused() {
  if (!realtimeVoicePause_) return false;
  const RealtimeVoicePause& pause = *realtimeVoicePause_;
  // The refusal was the account's: it binds only the same account's minted voice.
  const bool accountMints =
      VoiceCredentialRouting::source(settings_->effectiveLLMAccessMode(), settings_->hasKestroSessionSaved(),
                                     settings_->hasAPIKeySaved()) == VoiceCredentialSource::kestroManagedMint;
  const bool sameAccount = settings_->hasKestroSessionSaved() && settings_->kestroSignedInEmail() == pause.account;
  const bool within = services_.clock.monotonicNow() - pause.at < kRealtimeUsedUpPause;
  if (accountMints && sameAccount && within) return true;
  realtimeVoicePause_.reset();
  return false;
}

void AppDelegate::reviewRealtimeVoicePause() { (void)realtimeVoicePaused(); }

void AppDelegate::accountUsageRead(const ManagedUsageMeters& meters) {
  if (!realtimeVoicePause_) return;
  RealtimeVoicePause& pause = *realtimeVoicePause_;
  // The monthly allowance has room again, or more was granted since the refusal (a higher cap, a
  // new month): the voice time a used-up voice waits for is part of the plan's allowance.
  const bool allowanceHasRoom = pause.code == "quota_exceeded" && meters.allowanceUsedUsd < meters.allowanceCapUsd;
  if (allowanceHasRoom || (pause.meters && meters.grantsMoreThan(*pause.meters))) {
    realtimeVoicePause_.reset();
    showPlanVoiceInSettings();
    return;
  }
  if (!pause.meters) pause.meters = meters;
}

void AppDelegate::tellWhyOnDeviceVoiceAnswers() {
  if (!realtimeVoicePaused() || realtimeVoicePause_->told) return;
  realtimeVoicePause_->told = true;
  session().tellInPassing(std::string(kOnDeviceVoiceAnswers));
}

bool AppDelegate::onDeviceVoiceHolds() const { return onDeviceVoiceTookOver_ && session_ && session_->activeSession(); }

bool AppDelegate::hasRealtimeVoiceAccess() {
  if (realtimeVoicePaused() || onDeviceVoiceHolds()) return false;
  bool access = false;
  if (settings_->effectiveLLMAccessMode() == LLMAccessMode::kestroManaged) {
    access = settings_->hasKestroSessionSaved();
  } else if (settings_->hasKestroSessionSaved()) {
    access = true;
  } else {
    if (!brainKeyPresentCache_) {
      const KeychainReadResult key = services_.keychain.loadResult(KeychainStore::Slot::brain);
      brainKeyPresentCache_ = key.isValue() && !text::trimmed(key.value).empty();
      if (!brainKeyCacheInvalidatorInstalled_) {
        brainKeyCacheInvalidatorInstalled_ = true;
        // Any change of the settings may be a key saved or removed: read it again next time.
        const QMetaObject* meta = settings_->metaObject();
        const QMetaMethod empty = metaObject()->method(metaObject()->indexOfMethod("emptyBrainKeyCache()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
          if (meta->method(i).methodType() == QMetaMethod::Signal) connect(settings_.get(), meta->method(i), this, empty);
        }
      }
    }
    access = *brainKeyPresentCache_;
  }
  // Nothing can be started while no realtime voice service exists.
  return access && static_cast<bool>(realtimeFactory_);
}

void AppDelegate::emptyBrainKeyCache() { brainKeyPresentCache_.reset(); }

void AppDelegate::handleTapWakeStart() {
  SessionModel& s = session();
  if (!settings_->micMuted()) {
    QPointer<AppDelegate> self(this);
    reviewRealtimeVoicePauseThen([self] {
      if (!self) return;
      if (self->hasRealtimeVoiceAccess()) {
        self->activateRealtime(false);
      } else {
        self->activateClassic();
        self->tellWhyOnDeviceVoiceAnswers();
      }
    });
    return;
  }
  if (s.isTypingMode()) return;
  toggleTypeToKestro();
}

void AppDelegate::activateClassic() {
  SessionModel& s = session();
  if (s.isTypingMode()) s.setTypingMode(false);
  if (s.activeSession()) {
    s.setHudSuppressedByUser(false);
    s.setHudVisible(true);
    if (s.state() != HUDState::listening && s.state() != HUDState::awaitingConfirm) s.setListening(true);
    return;
  }
  s.beginSession(SessionStartSource::globalKeyTap);
}

void AppDelegate::handleTapWakeEnd() {
  hidePanelAndEndSession();
  refreshNarratorFlag();
}

void AppDelegate::toggleTypeToKestro() {
  SessionModel& s = session();
  if (!settings_->hudEnabled()) settings_->setHudEnabled(true);
  if (s.isTypingMode()) {
    s.setTypingMode(false);
    return;
  }
  QPointer<AppDelegate> self(this);
  reviewRealtimeVoicePauseThen([self] {
    if (self) self->openTypingMode();
  });
}

void AppDelegate::openTypingMode() {
  SessionModel& s = session();
  const bool realtime = hasRealtimeVoiceAccess();
  if (realtime && !settings_->micMuted()) {
    if (!(s.isRealtimeActive && s.isRealtimeActive())) activateRealtime(true);
  } else if (!s.activeSession() && !realtime) {
    s.beginSession(SessionStartSource::globalKeyTap);
  }
  if (!realtime) tellWhyOnDeviceVoiceAnswers();
  s.setHudSuppressedByUser(false);
  s.setHudVisible(true);
  // The panel takes the keyboard for the row on the next turn (followTypingFocus).
  s.setTypingMode(true);
}

void AppDelegate::followTypingFocus() {
  if (!hud_) return;
  KeyablePanel* panel = hud_->panel();
  if (!panel) return;
  if (!session().isTypingMode()) {
    releaseTypingFocus();
    return;
  }
  if (panel->isVisible()) panel->makeKey();
}

void AppDelegate::releaseTypingFocus() {
  if (!hud_) return;
  KeyablePanel* panel = hud_->panel();
  if (!panel || !panel->isActiveWindow()) return;
  if (!panel->isUnmanaged() && platform::floatsPanelsUnmanaged()) {
    panel->releaseKey();
    return;
  }
  const bool visible = panel->isVisible();
  panel->hide();
  // Shown again without taking the keyboard (the panel never activates on show).
  if (visible) panel->show();
}

// Step 24.
void AppDelegate::startTapWake() {
  QPointer<AppDelegate> self(this);
  TapWakeMonitor::Services monitorServices{
      services_.scheduler, services_.clock, *services_.platform.keyTaps,
      [self](std::string_view kind, const TapWakeMonitor::ReceiptDetail& detail) {
        if (self) self->writeReceipt(kind, detail, true);
      },
      [](std::string_view line) { DebugFileLog::append(line); }, services_.keyEventFilter};
  tapWake_ = std::make_unique<TapWakeMonitor>(
      std::move(monitorServices),
      [self] {
        if (self) self->handleTapWakeStart();
      },
      [self] {
        if (self) self->handleTapWakeEnd();
      });
  TapWakeMonitor& m = *tapWake_;
  auto running = [self]() -> RealtimeLink* {
    return self && self->realtimeVoice_ && self->realtimeVoice_->isRunning() ? self->realtimeVoice_.get() : nullptr;
  };
  m.interruptGate = [running] {
    RealtimeLink* rt = running();
    return rt && rt->isModelSpeaking();
  };
  m.onInterrupt = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->interruptCurrentResponse();
  };
  m.delegationStopGate = [running] {
    RealtimeLink* rt = running();
    return rt && rt->delegateInFlight();
  };
  m.onDelegationStop = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->stopWalkthroughNow("wake key tap");
  };
  m.endGate = [self, running] {
    if (!self) return false;
    if (RealtimeLink* rt = running()) return rt->state() != RealtimeLink::State::connecting;
    return self->session().hudVisible();
  };
  m.actionsSuppressed = [self] { return !self || !self->authenticationResolved_; };
  m.onGestureObserved = [self](WakeGesture gesture) {
    if (self) self->gestureObserved(gesture);
  };
  m.onLikelyStart = [self] {
    if (!self || !self->authenticationResolved_) return;
    if (self->warmer_) self->warmer_->warm(*self->settings_);
    // The gesture will ask whether more time was granted: the meters are on their way already.
    if (self->realtimeVoicePaused()) self->readAccountMeters(false);
    // A speculative connection takes the credential the saved-key flags choose: none before they
    // have arrived from the secret store.
    if (self->settings_->micMuted() || !self->settings_->isKeychainLoaded() || !self->hasRealtimeVoiceAccess()) {
      if (self->realtimeVoice_) self->realtimeVoice_->warmConnection();
      return;
    }
    RealtimeLink* rt = self->realtimeVoice_.get();
    const bool keep = rt && (rt->isRunning() || rt->hasPreconnectTask() || rt->isPreconnected());
    if (!keep) self->realtimeVoice_ = self->makeRealtimeService();
    if (self->realtimeVoice_ && !self->realtimeVoice_->isRunning()) self->realtimeVoice_->preconnect();
  };
  m.pushToTalkActive = [self] { return self && self->realtimeVoice_ && self->realtimeVoice_->pttModeActive(); };
  m.pttSessionReady = [running] {
    RealtimeLink* rt = running();
    if (!rt) return false;
    if (rt->state() == RealtimeLink::State::live) return rt->pttModeActive();
    if (rt->state() == RealtimeLink::State::connecting) return rt->pushToTalkEnabled();
    return false;
  };
  m.onPTTBegin = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->pttBegin();
  };
  m.onPTTEnd = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->pttEnd();
  };
  m.onPTTCancel = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->pttCancel();
  };
  m.onTypeStart = [self] {
    if (self) self->toggleTypeToKestro();
  };
  m.start();
  // Where the desktop binds the talk and type shortcuts, they stand for the gestures.
  if (platform::DesktopShortcuts* shortcuts = services_.platform.desktopShortcuts.get()) {
    connect(shortcuts, &platform::DesktopShortcuts::activated, this, [self](platform::DesktopShortcut shortcut) {
      if (!self || !self->tapWake_) return;
      if (shortcut == platform::DesktopShortcut::talk) self->tapWake_->talkShortcutPressed();
      else self->tapWake_->typeShortcutPressed();
    });
    connect(shortcuts, &platform::DesktopShortcuts::deactivated, this, [self](platform::DesktopShortcut shortcut) {
      if (self && self->tapWake_ && shortcut == platform::DesktopShortcut::talk) self->tapWake_->talkShortcutReleased();
    });
    connect(shortcuts, &platform::DesktopShortcuts::changed, this, [self] {
      if (self) self->desktopReachChanged();
    });
    shortcuts->start();
  }
}

// Step 25: the key monitor at start-up. Linux asks nobody for trust: the keyboard can be
// watched when the session offers it (X11 with RECORD).
void AppDelegate::writeWakeMonitorReceipt() {
  const bool trusted = services_.platform.keyTaps->isTrusted();
  writeReceipt("wake_monitor",
               {{"outcome", "startup"},
                {"accessibility_trusted", trusted ? "true" : "false"},
                {"primary_tap", tapWake_->hasWakeTap() ? "installed" : "nsevent_fallback"}},
               trusted);
}

}  // namespace kestro
