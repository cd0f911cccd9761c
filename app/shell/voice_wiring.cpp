// The speech output chain joined to the session and the command listener, the one guard that
// tells the listener when the assistant's own voice holds the microphone back, and the sound
// cues of session and display-state changes.

#include <QPointer>

#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/app_delegate.h"
#include "app/shell/response_hud_narrator.h"
#include "app/system/connection_warmer.h"
#include "app/voice/response_narrator.h"
#include "app/voice/sound_effects.h"
#include "app/voice/voice_stack.h"
#include "app/voice/wake_speech_coordinator.h"

namespace kestro {

void AppDelegate::wireVoiceStack() {
  QPointer<AppDelegate> self(this);
  SessionModel& s = session();
  // Volumes, speed and the voice switch follow the settings inside the stack.
  voiceStack_ = std::make_unique<VoiceStack>(
      VoiceStack::Services{*settings_, services_.keychain, services_.spend, *voiceHttp_, services_.scheduler,
                           services_.clock},
      std::move(services_.platform.voice), services_.endpoints.elevenLabsBaseURL);
  hudNarrator_ = std::make_unique<ResponseHudNarrator>(voiceStack_->narrator());

  s.setNarrator(&voiceStack_->narrator());
  s.isTTSOutputActive = [self] { return self && self->isVoiceOutputBlockingMic(); };
  s.onUserStop = [self] {
    if (!self) return;
    if (self->realtimeVoice_) self->realtimeVoice_->stop();
    self->refreshNarratorFlag();
  };
  s.onCancelVoiceIdleTimer = [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->cancelIdleWork();
  };

  // The listener hears the assistant's own voice as the far end its echo canceller removes,
  // and stays closed while that voice may be heard.
  wake_->listenForEchoOf(voiceStack_->speechOutput());
  wake_->listenForEchoOf(voiceStack_->systemVoiceOutput());
  connect(voiceStack_.get(), &VoiceStack::voiceOutputMayHaveChanged, this, [self] {
    if (self) self->refreshNarratorFlag();
  });
  refreshNarratorFlag();

  connect(settings_.get(), &AppSettings::micMutedChanged, this, [self] {
    if (self && self->realtimeVoice_) self->realtimeVoice_->setMicMuted(self->settings_->micMuted());
  });
}

bool AppDelegate::isVoiceOutputBlockingMic() const {
  if (!voiceStack_ || !session_) return false;
  return voiceStack_->isVoiceOutputBlockingMic(session_->state() == HUDState::thinking);
}

void AppDelegate::refreshNarratorFlag() {
  if (wake_) wake_->setNarratorSpeaking(isVoiceOutputBlockingMic());
}

void AppDelegate::wireSoundEffects() {
  QPointer<AppDelegate> self(this);
  SessionModel& s = session();
  // Published values arrive once at subscription: the launch values play nothing.
  auto lastActive = std::make_shared<bool>(s.activeSession());
  connect(&s, &HudSession::activeSessionChanged, this, [self, lastActive] {
    if (!self) return;
    const bool active = self->session_->activeSession();
    if (active == *lastActive) return;
    *lastActive = active;
    QMetaObject::invokeMethod(
        self.data(),
        [self, active] {
          if (!self || !active) return;
          self->voiceStack_->soundEffects().play(SoundEffects::Cue::wake);
          if (self->warmer_) self->warmer_->warm(*self->settings_);
        },
        Qt::QueuedConnection);
  });
  auto lastState = std::make_shared<HUDState>(s.state());
  connect(&s, &HudSession::stateChanged, this, [self, lastState] {
    if (!self) return;
    const HUDState state = self->session_->state();
    if (state == *lastState) return;
    *lastState = state;
    std::optional<SoundEffects::Cue> cue;
    switch (state) {
      case HUDState::thinking: cue = SoundEffects::Cue::thinking; break;
      case HUDState::awaitingConfirm: cue = SoundEffects::Cue::confirm; break;
      case HUDState::speaking: cue = SoundEffects::Cue::done; break;
      case HUDState::error: cue = SoundEffects::Cue::error; break;
      default: break;
    }
    if (!cue) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, c = *cue] {
          if (self) self->voiceStack_->soundEffects().play(c);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace kestro
