// When the session listens, and every timer that keeps a session alive or ends it.

#include "app/session/session_model.h"

#include "app/settings/app_settings.h"
#include "app/voice/response_narrator.h"
#include "core/session/session_texts.h"
#include "core/text/text.h"

namespace kestro {

void SessionModel::setListening(bool on) { listen(on, false); }

void SessionModel::listen(bool on, bool keepFailure) {
  if (!activeSession_) return;
  timers_.errorRecovery.cancel();
  listeningAfterFailure_ = keepFailure;
  if (!on) {
    setState(HUDState::idle);
    setLiveTranscript("");
    return;
  }
  if (isTypingMode_ || services_.settings.micMuted()) return;
  setReadModeExpanded(false);
  requestMicrophone(QPointer<SessionModel>(this), stateSerial_);
}

QCoro::Task<> SessionModel::requestMicrophone(QPointer<SessionModel> self, std::uint64_t stateSerial) {
  QCoro::Task<bool> asking = self->services_.requestMicPermission();
  const bool granted = co_await std::move(asking);
  if (!self || !self->activeSession_ || self->isTypingMode_) co_return;
  // An answer that lands after the session moved on (an ask began meanwhile) would put a
  // thinking session back to listening; it applies only to the state it was asked for.
  if (self->stateSerial_ != stateSerial) co_return;
  if (granted) {
    self->setState(HUDState::listening);
    // Listening for what comes after a failure keeps the failure on view.
    if (!self->listeningAfterFailure_) self->assignLastError(std::nullopt);
  } else {
    self->tellFailure(std::string(SessionTexts::microphoneUnavailable), false);
  }
}

void SessionModel::reconcileSessionIdleTimer() {
  timers_.sessionIdleEnd.cancel();
  if (!activeSession_ || state_ != HUDState::idle || isTypingMode_) return;
  QPointer<SessionModel> self(this);
  timers_.sessionIdleEnd.arm(services_.scheduler, kSessionIdleEndSeconds, [self] {
    if (self && self->activeSession_ && self->state_ == HUDState::idle) self->endSession(true);
  });
}

void SessionModel::schedulePostReplySilenceWatchdog(double seconds) {
  if (isTypingMode_) return;
  timers_.postReplySilenceWatchdog.cancel();
  watchdogTranscriptSnapshot_ = text::trimmed(liveTranscript_);
  QPointer<SessionModel> self(this);
  timers_.postReplySilenceWatchdog.arm(services_.scheduler, seconds, [self] {
    if (!self || !self->activeSession_ || self->state_ != HUDState::listening) return;
    const std::string current = text::trimmed(self->liveTranscript_);
    if (!current.empty() && current != self->watchdogTranscriptSnapshot_) {
      self->schedulePostReplySilenceWatchdog(kSilenceSeconds);
      return;
    }
    self->timers_.postReplySilenceWatchdog.clear();
    self->watchdogTranscriptSnapshot_.clear();
    self->endSession(true);
  });
}

void SessionModel::suspendSilenceTimersForTyping() {
  timers_.postReplySilenceWatchdog.cancel();
  timers_.sessionIdleEnd.cancel();
  if (onCancelVoiceIdleTimer) onCancelVoiceIdleTimer();
}

void SessionModel::scheduleTypingIdleTimer() {
  timers_.typingIdle.cancel();
  if (!isTypingMode_) return;
  QPointer<SessionModel> self(this);
  timers_.typingIdle.arm(services_.scheduler, kTypingIdleSeconds, [self] {
    if (!self || !self->isTypingMode_) return;
    self->endSession(true);
    self->setHudVisible(false);
    self->setHudSuppressedByUser(true);
    self->cancelHudLinger();
  });
}

void SessionModel::syncListeningWithTypingMode() {
  if (!activeSession_) return;
  if (isTypingMode_) {
    if (state_ == HUDState::listening) setState(HUDState::idle);
  } else if (state_ == HUDState::idle) {
    setListening(true);
  } else if (state_ == HUDState::error) {
    // Typing kept a failure on view; done typing, its ending goes on.
    scheduleErrorRecoveryIfNeeded();
  }
}

void SessionModel::startHudLinger() {
  timers_.hudLinger.cancel();
  if (hudSuppressedByUser_) {
    setHudLingering(false);
    return;
  }
  setHudLingering(true);
  QPointer<SessionModel> self(this);
  timers_.hudLinger.arm(services_.scheduler, kHudLingerSeconds, [self] {
    if (self && !self->activeSession_) self->setHudLingering(false);
  });
}

void SessionModel::cancelHudLinger() {
  timers_.hudLinger.cancel();
  setHudLingering(false);
}

void SessionModel::cueFollowUpListen() {
  cancelFollowUpListen();
  if (!activeSession_) return;
  if (services_.settings.voiceEnabled()) {
    cancelFollowUpListen();
    if (activeSession_) pollUntilNarrationFullyDone();
  } else {
    openFollowUpListenWindow();
  }
}

bool SessionModel::stillSaying() const {
  const bool narratorBusy = narrator_ && (narrator_->hasCurrentSentence() || narrator_->queuedCount() > 0);
  return narratorBusy || (isTTSOutputActive && isTTSOutputActive());
}

void SessionModel::pollUntilNarrationFullyDone() {
  timers_.followUpListen.clear();
  if (!activeSession_) return;
  const bool stillNarrating = (services_.settings.voiceEnabled() && state_ == HUDState::thinking) || stillSaying();
  if (!stillNarrating) {
    openFollowUpListenWindow();
    return;
  }
  QPointer<SessionModel> self(this);
  timers_.followUpListen.arm(services_.scheduler, kNarrationPollSeconds, [self] {
    if (self) self->pollUntilNarrationFullyDone();
  });
}

void SessionModel::openFollowUpListenWindow() {
  if (!activeSession_) return;
  // The user already started something else.
  if (state_ != HUDState::idle && state_ != HUDState::speaking) return;
  setListening(true);
  schedulePostReplySilenceWatchdog(kSilenceSeconds);
}

void SessionModel::cancelFollowUpListen() { timers_.followUpListen.cancel(); }

void SessionModel::scheduleErrorRecoveryIfNeeded() {
  timers_.errorRecovery.cancel();
  if (isTypingMode_) {
    // The failure stays above the typing row until the user acts; the typing idle end still
    // ends the session.
    reconcileSessionIdleTimer();
    return;
  }
  QPointer<SessionModel> self(this);
  timers_.errorRecovery.arm(services_.scheduler, kErrorRecoverySeconds, [self] {
    if (self) self->recoverFromErrorOnceQuiet();
  });
}

void SessionModel::recoverFromErrorOnceQuiet() {
  timers_.errorRecovery.clear();
  // The user moved on (a new ask, a gesture), or is typing: typing's own end takes over.
  if (state_ != HUDState::error || isTypingMode_) return;
  // The microphone would take the spoken failure for the user's next words.
  if (stillSaying()) {
    QPointer<SessionModel> self(this);
    timers_.errorRecovery.arm(services_.scheduler, kNarrationPollSeconds, [self] {
      if (self) self->recoverFromErrorOnceQuiet();
    });
    return;
  }
  // Said: as after an answer, a few quiet seconds for what the user says next (the failure still
  // on view), then the session ends. Where nothing can listen (no session, listening is what
  // failed, a muted microphone) the same quiet time ends it.
  if (activeSession_ && listenAfterFailure_) {
    listen(true, true);
    // Listening could not start, and said so: that failure has its own ending now.
    if (timers_.errorRecovery.isHeld()) return;
    schedulePostReplySilenceWatchdog(kSilenceSeconds);
  }
  QPointer<SessionModel> self(this);
  timers_.errorRecovery.arm(services_.scheduler, kSilenceSeconds, [self] {
    if (!self) return;
    self->timers_.errorRecovery.clear();
    if (self->state_ == HUDState::error && !self->isTypingMode_) self->endSession(true);
  });
}

}  // namespace kestro
