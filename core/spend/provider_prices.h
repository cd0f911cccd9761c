#pragma once
// What the outside services charge, in US dollars: realtime voice, transcription, the Anthropic
// models and text-to-speech. Pure functions of the usage they report; counts are 64-bit signed
// integers, amounts doubles.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace kestro::ProviderPrices {

struct AnthropicModelPrice {
  double inputPer1M = 0;
  double outputPer1M = 0;
  friend bool operator==(const AnthropicModelPrice&, const AnthropicModelPrice&) = default;
};

inline constexpr double realtimeAudioInputPer1M = 10.0;
inline constexpr double realtimeAudioOutputPer1M = 20.0;
inline constexpr double realtimeTextInputPer1M = 0.6;
inline constexpr double realtimeTextOutputPer1M = 2.4;
inline constexpr double realtimeCachedInputPer1M = 0.3;
inline constexpr double whisperUSDPerMinute = 0.006;
inline constexpr double whisperAudioTokensPerMinute = 600.0;
inline constexpr double anthropicCacheReadMultiplier = 0.1;
// Five-minute cache writes; every cache write we make is a one-hour write, priced below.
inline constexpr double anthropicCacheWriteMultiplier = 1.25;
inline constexpr double anthropicCacheWrite1hMultiplier = 2.0;
// The overnight planning call goes through the message-batch transport at half price.
inline constexpr double anthropicBatchDiscountMultiplier = 0.5;
inline constexpr double elevenLabsUSDPer1KCharacters = 0.1;

// Cached tokens count against text input first, then audio input; negative input counts are 0.
double realtimeUSD(std::int64_t inputAudioTokens, std::int64_t outputAudioTokens, std::int64_t inputTextTokens,
                   std::int64_t outputTextTokens, std::int64_t cachedInputTokens);
double whisperUSD(std::int64_t inputAudioTokens);
double elevenLabsUSD(std::int64_t characters);

// Case-sensitive prefix rules; an unknown identifier is priced like the most expensive model.
AnthropicModelPrice anthropicPrice(std::string_view model, std::chrono::system_clock::time_point now);
AnthropicModelPrice anthropicPrice(std::string_view model);  // at the current time
// The Sonnet 5 family costs more from 1 September 2026 00:00 UTC on (that instant included).
AnthropicModelPrice sonnet5Price(std::chrono::system_clock::time_point now);

// One call: cache reads at 0.1 and cache creation at 2.0 times the input price. Counts are not
// clamped; callers record only positive costs.
double anthropicUSD(std::string_view model, std::int64_t uncachedInputTokens, std::int64_t cacheReadTokens,
                    std::int64_t cacheCreationTokens, std::int64_t outputTokens,
                    std::chrono::system_clock::time_point now);
double anthropicUSD(std::string_view model, std::int64_t uncachedInputTokens, std::int64_t cacheReadTokens,
                    std::int64_t cacheCreationTokens, std::int64_t outputTokens);

}  // namespace kestro::ProviderPrices
