/*
 * Speaks lines through the ElevenLabs player until a missing key or a failure that the policy
 * gives a reason for, then through the system voice. promoteToFallback() makes that switch and it
 * holds until resetToPrimary(), so later lines skip the key and the request altogether. The line
 * that causes the switch is handed whole to the system voice. The mode and the reasons already
 * announced are shared under stateLock_, which is not held across a wait.
 */
#include "app/voice/routing_speaker.h"

#include <cmath>
#include <iostream>

#include "app/settings/spend_ledger_store.h"
#include "app/voice/eleven_labs_service.h"
#include "app/voice/streaming_audio_player.h"
#include "app/voice/system_speech_fallback.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/voice/sanitize_for_tts.h"

namespace kestro {

namespace {

void log(const std::string& line) { std::cout << "[RoutingSpeaker] " << line << std::endl; }

// The plain decimal form of a number: "1.0", "1.25", "0.8".
std::string decimal(double value) {
  // Whole numbers below 1e15, which have at most 15 digits, get one decimal, so 1 becomes "1.0".
  // Fractions, larger values, infinities and NaN take the general form.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) return text::fixedDecimals(value, 1);
  return text::generalNumber(value, 15);
}

std::string length(std::string_view text) { return std::to_string(text::characterCount(text)); }

}  // namespace

RoutingSpeaker::RoutingSpeaker(StreamingAudioPlayer& primary, SystemSpeechFallback& fallback, HttpClient& http,
                               std::string baseURL, KeyProvider apiKeyProvider, ConfigProvider configProvider,
                               SpendLedgerStore& spend, std::function<void()> onKeyRejected)
    : primary_(primary),
      fallback_(fallback),
      http_(http),
      baseURL_(std::move(baseURL)),
      apiKeyProvider_(std::move(apiKeyProvider)),
      configProvider_(std::move(configProvider)),
      spend_(spend),
      onKeyRejected_(std::move(onKeyRejected)) {}

// Lines still waiting hold their own share of this flag. When they wake they see false and return
// cancelled without touching the members.
RoutingSpeaker::~RoutingSpeaker() { *alive_ = false; }

RoutingSpeaker::Mode RoutingSpeaker::mode() const {
  std::lock_guard lock(stateLock_);
  return mode_;
}

void RoutingSpeaker::resetToPrimary() {
  std::lock_guard lock(stateLock_);
  // Forgetting the announced reasons as well lets the next switch be announced again, even for the
  // same reason.
  mode_ = Mode{};
  warnedReasons_.clear();
}

void RoutingSpeaker::stop() {
  // Both are stopped, since a line may have started on either one. The mode stays as it is.
  primary_.stop();
  fallback_.stop();
}

QCoro::Task<SpeakOutcome> RoutingSpeaker::speak(std::string text) {
  if (mode().systemFallback) {
    SpeakOutcome outcome = co_await fallback_.speak(std::move(text));
    co_return outcome;
  }
  SpeakOutcome outcome = co_await speakViaElevenLabs(std::move(text));
  co_return outcome;
}

QCoro::Task<SpeakOutcome> RoutingSpeaker::speakViaElevenLabs(std::string text) {
  // Copied before the first wait: afterwards this object may be gone, and only the copy in the
  // coroutine's frame can still be read. The flag is checked after each wait that is followed by
  // use of a member.
  const std::shared_ptr<bool> alive = alive_;
  std::optional<std::string> key = co_await apiKeyProvider_();
  if (!*alive) co_return SpeakOutcome::cancelled();
  log("apiKeyProvider returned: " + (key ? "string-len=" + length(*key) : std::string("nil")));
  // An empty key is treated like a missing one, so no request is sent with it.
  if (!key || key->empty()) {
    log("\u21D2 falling back to system speech (no key)");
    promoteToFallback(SpeakerFallbackPolicy::Reason::noAPIKey);
    SpeakOutcome outcome = co_await fallback_.speak(std::move(text));
    co_return outcome;
  }

  // Asked for on each line, after the wait for the key, so the line uses the voice, model and
  // speed in force when its request is built.
  const RoutingVoiceConfig config = configProvider_();
  log("cfg: voiceID=" + config.voiceID + ", modelID=" + config.modelID + ", speed=" + decimal(config.speed));
  // The cleaned text is what is sent and what the charge is counted on. The fallback gets the
  // original text.
  const std::string clean = sanitizeForTTS(text);
  const std::string cleanLength = length(clean);
  if (clean != text) log("sanitized text-len " + length(text) + " \u2192 " + cleanLength);
  log("text-len=" + cleanLength);

  const ElevenLabsRequest request{config.voiceID, config.modelID, clean,
                                  ElevenLabsVoiceSettings(0.5, 0.75, 0.0, true, config.speed),
                                  std::string(kOutputFormat)};
  std::unique_ptr<SpeechAudioStream> stream = ElevenLabsService::streamTTS(request, baseURL_, *key, 0, http_);
  log("starting primary.play(stream) for text-len=" + cleanLength);
  std::function<void()> onFirstAudio = [] {};
  StreamingAudioPlayer::PlayResult result = co_await primary_.play(std::move(stream), std::move(onFirstAudio));
  if (!*alive) co_return SpeakOutcome::cancelled();

  // Finished and cancelled lines both end here and are both charged; only the returned outcome
  // tells them apart. A failed line adds nothing to the ledger.
  if (result.kind != StreamingAudioPlayer::PlayResult::Kind::failed) {
    log("primary.play returned cleanly");
    // The service charged for the line whether or not it was heard to the end.
    spend_.add(ProviderPrices::elevenLabsUSD(static_cast<std::int64_t>(text::characterCount(clean))),
               SpendLedger::Category::tts);
    co_return result.kind == StreamingAudioPlayer::PlayResult::Kind::finished ? SpeakOutcome::spoken()
                                                                             : SpeakOutcome::cancelled();
  }

  // A failure may arrive without an error; a player error is then used, so the policy below has
  // something to judge.
  const SpeechError error = result.error.value_or(SpeechError::player("The line could not be played."));
  log("primary.play THREW: " + error.description());
  const std::optional<SpeakerFallbackPolicy::Reason> reason = SpeakerFallbackPolicy::fallbackReason(error);
  // Without a fallback reason the mode is left alone: this line is reported as failed, and the
  // next one tries ElevenLabs again.
  if (!reason) {
    log("\u21D2 non-recoverable, propagating");
    co_return SpeakOutcome::failed(error);
  }
  log("\u21D2 promoting to fallback, reason=" + std::string(SpeakerFallbackPolicy::caseName(*reason)));
  // A refused key may have been replaced since it was read: the next session reads it anew.
  if (*reason == SpeakerFallbackPolicy::Reason::rejectedKey && onKeyRejected_) onKeyRejected_();
  promoteToFallback(*reason);
  SpeakOutcome outcome = co_await fallback_.speak(std::move(text));
  co_return outcome;
}

void RoutingSpeaker::promoteToFallback(SpeakerFallbackPolicy::Reason reason) {
  bool announced = false;
  {
    // The look-up and the insert share one lock, so of two overlapping lines that fail for the
    // same reason only one announces it. A second, different reason is announced too and replaces
    // the reason in the mode. The printing waits until the lock is released.
    std::lock_guard lock(stateLock_);
    announced = warnedReasons_.contains(reason);
    mode_ = Mode{true, reason};
    warnedReasons_.insert(reason);
  }
  if (!announced)
    std::cout << "[Kestro] ElevenLabs unavailable (" << SpeakerFallbackPolicy::logWord(reason)
              << "), falling back to system voice for this session." << std::endl;
}

}  // namespace kestro
