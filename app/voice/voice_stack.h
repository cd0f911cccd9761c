#pragma once
// The speech output chain, built once at launch and kept for the life of the process: streamed
// text-to-speech played through its own audio output, the system voice as the fallback, the
// routing speaker between them, the narrator on top, and the sound cues. It keeps volumes and
// speed in step with the settings and tells the microphone's side when the assistant's own voice
// may be audible (voiceOutputMayHaveChanged, then ask isVoiceOutputBlockingMic).
//
// Main thread only.

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <string>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "platform/audio_output.h"
#include "platform/mp3_decoder.h"
#include "platform/system_voice.h"

namespace kestro {

class AppSettings;
class HttpClient;
class KeychainStore;
class ResponseNarrator;
class RoutingSpeaker;
class SoundEffects;
class SpendLedgerStore;
class StreamingAudioPlayer;
class SystemSpeechFallback;

class VoiceStack final : public QObject {
  Q_OBJECT
 public:
  // The model every line is spoken with.
  static constexpr const char* kModelID = "eleven_flash_v2_5";

  struct Backends {
    std::shared_ptr<platform::AudioOutput> speechOutput;       // streamed speech
    std::shared_ptr<platform::AudioOutput> systemVoiceOutput;  // what the system voice plays through
    std::unique_ptr<platform::SystemVoice> systemVoice;        // made over systemVoiceOutput
    std::shared_ptr<platform::AudioOutput> cueOutput;     // the sound cues
    std::function<std::unique_ptr<platform::Mp3Decoder>()> makeDecoder;
    std::function<std::string()> preferredLanguage;
  };
  // The desktop's: audio outputs on the sound server, espeak-ng, libmpg123.
  static Backends systemBackends();

  struct Services {
    AppSettings& settings;
    KeychainStore& keychain;
    SpendLedgerStore& spend;
    HttpClient& http;
    Scheduler& scheduler;
    const Clock& clock;
  };

  VoiceStack(Services services, Backends backends, std::string baseURL, QObject* parent = nullptr);
  // Waits for secret-store reads still under way: they use the keychain, which may go next.
  ~VoiceStack() override;

  ResponseNarrator& narrator() { return *narrator_; }
  RoutingSpeaker& speaker() { return *speaker_; }
  StreamingAudioPlayer& player() { return *player_; }
  SystemSpeechFallback& fallback() { return *fallback_; }
  SoundEffects& soundEffects() { return *soundEffects_; }
  // The outputs of streamed speech and of the system voice: the far-end signals an echo
  // canceller subtracts.
  const std::shared_ptr<platform::AudioOutput>& speechOutput() const { return speechOutput_; }
  const std::shared_ptr<platform::AudioOutput>& systemVoiceOutput() const { return systemVoiceOutput_; }

  // True while the assistant's own voice may be heard or is about to be: spoken replies on and
  // the display thinking (an answer is on its way), the narrator speaking or holding queued
  // sentences, or the player's audio still in flight.
  bool isVoiceOutputBlockingMic(bool displayIsThinking) const;

 signals:
  // Ask isVoiceOutputBlockingMic again.
  void voiceOutputMayHaveChanged();

 private:
  void applyVolume();
  void applySpeed();

  Services services_;
  std::shared_ptr<platform::AudioOutput> speechOutput_;
  std::shared_ptr<platform::AudioOutput> systemVoiceOutput_;
  // The voice key's reads run here, off the main thread; gone last, after waiting for them.
  std::unique_ptr<QThreadPool> keyReads_;
  std::unique_ptr<StreamingAudioPlayer> player_;
  std::unique_ptr<SystemSpeechFallback> fallback_;
  std::unique_ptr<RoutingSpeaker> speaker_;
  std::unique_ptr<ResponseNarrator> narrator_;
  std::unique_ptr<SoundEffects> soundEffects_;
};

}  // namespace kestro
