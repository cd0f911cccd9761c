#pragma once
// The speaker of the classic session: every sentence goes to the text-to-speech service,
// cleaned for it, and its streamed MP3 is played; the cost is recorded in the spend ledger.
// When the service cannot be used (no key, the key refused, rate limited, no network) the line
// is spoken by the system voice instead, unsanitised and from its start, and the rest of the
// session stays with the system voice until resetToPrimary() (the end of a session). Each
// reason is announced in the log once per session.
//
// The key and the voice configuration are asked for every line. Diagnostic lines go to standard
// output with "[RoutingSpeaker] " (the key only ever by its length). Main thread only.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/voice/speaker.h"
#include "core/voice/speaker_fallback_policy.h"

namespace kestro {

class HttpClient;
class SpendLedgerStore;
class StreamingAudioPlayer;
class SystemSpeechFallback;

struct RoutingVoiceConfig {
  std::string voiceID;
  std::string modelID;
  double speed = 1.0;
  friend bool operator==(const RoutingVoiceConfig&, const RoutingVoiceConfig&) = default;
};

class RoutingSpeaker final : public Speaker {
 public:
  struct Mode {
    bool systemFallback = false;
    std::optional<SpeakerFallbackPolicy::Reason> reason;  // systemFallback only
    friend bool operator==(const Mode&, const Mode&) = default;
  };
  // The key may sit behind a blocking secret store: the provider is asynchronous.
  using KeyProvider = std::function<QCoro::Task<std::optional<std::string>>()>;
  using ConfigProvider = std::function<RoutingVoiceConfig()>;

  static constexpr std::string_view kOutputFormat = "mp3_22050_32";

  RoutingSpeaker(StreamingAudioPlayer& primary, SystemSpeechFallback& fallback, HttpClient& http, std::string baseURL,
                 KeyProvider apiKeyProvider, ConfigProvider configProvider, SpendLedgerStore& spend,
                 std::function<void()> onKeyRejected = {});
  // A line still in flight then ends as cancelled without touching the speaker.
  ~RoutingSpeaker() override;

  QCoro::Task<SpeakOutcome> speak(std::string text) override;
  // Stops the player, then the system voice.
  void stop() override;
  // Back to the service, every reason forgotten.
  void resetToPrimary();
  Mode mode() const;

 private:
  QCoro::Task<SpeakOutcome> speakViaElevenLabs(std::string text);
  void promoteToFallback(SpeakerFallbackPolicy::Reason reason);

  StreamingAudioPlayer& primary_;
  SystemSpeechFallback& fallback_;
  HttpClient& http_;
  std::string baseURL_;
  KeyProvider apiKeyProvider_;
  ConfigProvider configProvider_;
  SpendLedgerStore& spend_;
  std::function<void()> onKeyRejected_;
  mutable std::mutex stateLock_;  // guards mode_ and warnedReasons_
  Mode mode_;
  std::set<SpeakerFallbackPolicy::Reason> warnedReasons_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
