/*
 * Builds the speech chain from the bottom up and keeps it in step with the settings. A sentence
 * passes from the narrator to the routing speaker, which gets the key and voice through callbacks
 * and uses either the streaming player or the system voice. Changed settings arrive as signals
 * that adjust volume and speed or stop the narrator. Changes in the player and narrator leave as
 * one signal, after which isVoiceOutputBlockingMic works out the answer from their present state.
 */
#include "app/voice/voice_stack.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/voice/response_narrator.h"
#include "app/voice/routing_speaker.h"
#include "app/voice/sound_effects.h"
#include "app/voice/streaming_audio_player.h"
#include "app/voice/system_speech_fallback.h"

namespace kestro {

namespace {

// The secret store may block on its backend: read it off the main thread.
QCoro::Task<std::optional<std::string>> readVoiceKey(QThreadPool* pool, KeychainStore* keychain) {
  // The worker holds a bare keychain pointer, so the keychain must outlive the read. The
  // destructor of VoiceStack ensures this by waiting for the pool.
  QFuture<std::optional<std::string>> read =
      QtConcurrent::run(pool, [keychain] { return keychain->load(KeychainStore::Slot::voice); });
  // Suspends only this coroutine, and the main thread's event loop keeps running until the result
  // is in.
  std::optional<std::string> key = co_await read;
  co_return key;
}

}  // namespace

VoiceStack::Backends VoiceStack::systemBackends() {
  Backends backends;
  backends.speechOutput = platform::makeSystemAudioOutput();
  // The system voice speaks at its synthesizer's rate, mono; the server converts.
  backends.systemVoiceOutput = platform::makeSystemAudioOutput(platform::AudioFormat{22050, 1});
  // The output must exist first. The voice plays through it, and the stack keeps a share so that
  // callers can reach the same output.
  backends.systemVoice = platform::makeSystemVoice(backends.systemVoiceOutput);
  backends.cueOutput = platform::makeSystemAudioOutput(platform::AudioFormat{44100, 1});
  backends.makeDecoder = [] { return platform::makeMp3Decoder(); };
  backends.preferredLanguage = [] { return SystemSpeechFallback::systemPreferredLanguage(); };
  return backends;
}

VoiceStack::VoiceStack(Services services, Backends backends, std::string baseURL, QObject* parent)
    : QObject(parent),
      services_(services),
      speechOutput_(std::move(backends.speechOutput)),
      systemVoiceOutput_(std::move(backends.systemVoiceOutput)) {
  AppSettings& settings = services_.settings;
  KeychainStore* keychain = &services_.keychain;
  // A pool of its own lets the destructor wait for key reads alone, not for unrelated work in the
  // global pool.
  keyReads_ = std::make_unique<QThreadPool>();
  QThreadPool* keyReads = keyReads_.get();

  player_ = std::make_unique<StreamingAudioPlayer>(speechOutput_, std::move(backends.makeDecoder));
  fallback_ = std::make_unique<SystemSpeechFallback>(std::move(backends.systemVoice), std::move(backends.preferredLanguage));
  // Turns null when the settings are destroyed, so each callback below can fall back to a fixed
  // answer instead of following a dead pointer.
  QPointer<AppSettings> settingsRef(&settings);
  // The configuration is a callback, not a value, so a voice or speed changed later needs no
  // rebuilding. The last callback drops the cached key, which makes the next load go to the secret
  // store.
  speaker_ = std::make_unique<RoutingSpeaker>(
      *player_, *fallback_, services_.http, std::move(baseURL), [keyReads, keychain] { return readVoiceKey(keyReads, keychain); },
      [settingsRef] {
        if (!settingsRef) return RoutingVoiceConfig{"21m00Tcm4TlvDq8ikWAM", kModelID, 1.0};
        return RoutingVoiceConfig{settingsRef->voiceID(), kModelID, settingsRef->speechSpeed()};
      },
      services_.spend, [keychain] { keychain->forgetCached(KeychainStore::Slot::voice); });

  RoutingSpeaker* speaker = speaker_.get();
  ResponseNarrator::Hooks hooks;
  // Without settings the voice counts as enabled and the chip as already shown.
  hooks.voiceEnabled = [settingsRef] { return !settingsRef || settingsRef->voiceEnabled(); };
  hooks.firstTimeChipShown = [settingsRef] { return !settingsRef || settingsRef->mutedVoiceFirstNudgeShown(); };
  hooks.markFirstTimeChipShown = [settingsRef] {
    if (settingsRef) settingsRef->setMutedVoiceFirstNudgeShown(true);
  };
  // The bare pointer stays valid for the narrator's whole life: narrator_ is declared after
  // speaker_ and so is destroyed before it.
  hooks.resetSpeakerOnEndSession = [speaker] { speaker->resetToPrimary(); };
  narrator_ = std::make_unique<ResponseNarrator>(*speaker_, services_.scheduler, services_.clock, std::move(hooks));

  // Unlike the voice, cues are off once the settings are gone.
  soundEffects_ = std::make_unique<SoundEffects>(
      std::move(backends.cueOutput), [settingsRef] { return settingsRef && settingsRef->soundEffectsEnabled(); },
      [settingsRef] { return settingsRef ? settingsRef->ttsVolume() : 0.8; });

  player_->prepareOutput();
  // The signals connected below report later changes only, so the starting values are applied by
  // hand.
  applyVolume();
  applySpeed();
  // The settings model announces only real changes.
  connect(&settings, &AppSettings::ttsVolumeChanged, this, [this] { applyVolume(); });
  connect(&settings, &AppSettings::speechSpeedChanged, this, [this] { applySpeed(); });
  // Only switching off acts here, by stopping the current speech.
  connect(&settings, &AppSettings::voiceEnabledChanged, this, [this] {
    if (!services_.settings.voiceEnabled()) narrator_->interrupt();
  });
  connect(player_.get(), &StreamingAudioPlayer::audibleOutputChanged, this, &VoiceStack::voiceOutputMayHaveChanged);
  connect(narrator_.get(), &ResponseNarrator::isSpeakingChanged, this, &VoiceStack::voiceOutputMayHaveChanged);
}

// Interrupting comes first, while the chain is still whole. The wait then blocks this thread until
// the pool is idle, so a slow secret store delays destruction.
VoiceStack::~VoiceStack() {
  narrator_->interrupt();
  keyReads_->waitForDone();
}

void VoiceStack::applyVolume() {
  // A stored 1.4 plays at 1.0, and -0.2 at 0.0.
  const double volume = std::clamp(services_.settings.ttsVolume(), 0.0, 1.0);
  player_->setVolume(volume);
  fallback_->setVolume(volume);
}

// Only the system voice is set here, with 1.5 held to 1.3. Streamed speech takes its speed from
// the configuration callback.
void VoiceStack::applySpeed() { fallback_->setSpeed(std::clamp(services_.settings.speechSpeed(), 0.8, 1.3)); }

bool VoiceStack::isVoiceOutputBlockingMic(bool displayIsThinking) const {
  // Thinking counts only while the voice is enabled, since otherwise no spoken answer will follow.
  if (services_.settings.voiceEnabled() && displayIsThinking) return true;
  if (narrator_->isSpeaking() || narrator_->hasCurrentSentence() || narrator_->queuedCount() > 0) return true;
  // Covers audio the narrator does not know of, such as a stream played directly on the player,
  // and the tail still sounding in the output.
  return player_->inFlightBuffers() > 0 || speechOutput_->isPlaying();
}

}  // namespace kestro
