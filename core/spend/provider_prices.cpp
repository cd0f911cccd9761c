/*
 * Turns usage counts into US dollars with the rates of the header. Token rates are per million, so
 * each sum is built from count times rate and divided by a million once at the end. For the
 * Anthropic calls the model identifier and the time first select a pair of rates, which is then
 * applied to the four token counts.
 */
#include "core/spend/provider_prices.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro::ProviderPrices {

double realtimeUSD(std::int64_t inputAudioTokens, std::int64_t outputAudioTokens, std::int64_t inputTextTokens,
                   std::int64_t outputTextTokens, std::int64_t cachedInputTokens) {
  const std::int64_t audio = std::max<std::int64_t>(inputAudioTokens, 0);
  const std::int64_t textIn = std::max<std::int64_t>(inputTextTokens, 0);
  const std::int64_t cached = std::max<std::int64_t>(cachedInputTokens, 0);
  const std::int64_t cachedText = std::min(textIn, cached);
  // What text input did not absorb goes to audio, capped at the audio count. With 100 text, 1000
  // audio and 300 cached tokens, 100 text and 200 audio tokens get the cached rate and 800 audio
  // tokens the full one. Neither difference can go below zero, as the inputs are clamped first.
  const std::int64_t cachedAudio = std::min(audio, cached - cachedText);
  const double sum = static_cast<double>(audio - cachedAudio) * realtimeAudioInputPer1M +
                     static_cast<double>(outputAudioTokens) * realtimeAudioOutputPer1M +
                     static_cast<double>(textIn - cachedText) * realtimeTextInputPer1M +
                     static_cast<double>(outputTextTokens) * realtimeTextOutputPer1M +
                     static_cast<double>(cachedText + cachedAudio) * realtimeCachedInputPer1M;
  return sum / 1'000'000.0;
}

double whisperUSD(std::int64_t inputAudioTokens) {
  // Part minutes are charged in proportion: 1500 tokens are 2.5 minutes, or 0.015 dollars.
  return static_cast<double>(inputAudioTokens) / whisperAudioTokensPerMinute * whisperUSDPerMinute;
}

double elevenLabsUSD(std::int64_t characters) {
  return static_cast<double>(characters) / 1000.0 * elevenLabsUSDPer1KCharacters;
}

AnthropicModelPrice sonnet5Price(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  constexpr sys_days kChange = year{2026} / September / 1;
  // Strictly earlier, so midnight UTC itself already gets the new price.
  if (now < kChange) return {2.0, 10.0};
  return {3.0, 15.0};
}

AnthropicModelPrice anthropicPrice(std::string_view model, std::chrono::system_clock::time_point now) {
  // Prefixes let dated identifiers such as "claude-sonnet-5-20260101" match their family. Only
  // this family depends on `now`.
  if (text::startsWith(model, "claude-sonnet-5")) return sonnet5Price(now);
  if (text::startsWith(model, "claude-opus-4-8")) return {5.0, 25.0};
  if (text::startsWith(model, "claude-haiku-4-5")) return {1.0, 5.0};
  if (text::startsWith(model, "qwen")) {
    // "max" counts anywhere in the identifier, so "qwen-maximal" gets this rate too.
    if (text::contains(model, "max")) return {1.6, 6.4};
    return {0.4, 1.6};
  }
  return {5.0, 25.0};
}

AnthropicModelPrice anthropicPrice(std::string_view model) {
  return anthropicPrice(model, std::chrono::system_clock::now());
}

double anthropicUSD(std::string_view model, std::int64_t uncachedInputTokens, std::int64_t cacheReadTokens,
                    std::int64_t cacheCreationTokens, std::int64_t outputTokens,
                    std::chrono::system_clock::time_point now) {
  const AnthropicModelPrice p = anthropicPrice(model, now);
  // The input counts must not overlap: a cached token also included in uncachedInputTokens would
  // be charged twice.
  const double sum = p.inputPer1M * static_cast<double>(uncachedInputTokens) +
                     p.inputPer1M * static_cast<double>(cacheReadTokens) * anthropicCacheReadMultiplier +
                     anthropicCacheWrite1hMultiplier * p.inputPer1M * static_cast<double>(cacheCreationTokens) +
                     p.outputPer1M * static_cast<double>(outputTokens);
  return sum / 1'000'000.0;
}

double anthropicUSD(std::string_view model, std::int64_t uncachedInputTokens, std::int64_t cacheReadTokens,
                    std::int64_t cacheCreationTokens, std::int64_t outputTokens) {
  return anthropicUSD(model, uncachedInputTokens, cacheReadTokens, cacheCreationTokens, outputTokens,
                      std::chrono::system_clock::now());
}

}  // namespace kestro::ProviderPrices
