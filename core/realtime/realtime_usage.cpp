/*
 * Reads the token counts of one response out of its JSON, adds them to the running totals of a
 * session, and prices those totals for the ledger, the log and the receipt. The reading half
 * tolerates absent or oddly typed members, so a count always comes out. The session half depends
 * on responses being added in the order they finished, because each one is compared with the one
 * before it.
 */
#include "core/realtime/realtime_usage.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/spend/provider_prices.h"
#include "core/text/text.h"

namespace kestro {
namespace {

// The JSON library counts signed and unsigned numbers alike as integers but keeps them apart in
// storage, hence the two ways out. An unsigned value above INT64_MAX is held at INT64_MAX, as a
// plain cast would turn it negative. A fraction such as 5.5 is no integer and gives 0.
std::int64_t countIn(const nlohmann::json& details, const char* key) {
  if (!details.is_object()) return 0;
  const auto found = details.find(key);
  if (found == details.end() || !found->is_number_integer()) return 0;
  return found->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                           found->get<std::uint64_t>(), static_cast<std::uint64_t>(INT64_MAX)))
                                     : found->get<std::int64_t>();
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  // A shared null value stands in for a missing member, so lookups can be chained without checks
  // in between. Otherwise the reference points into the object passed in and must not outlive it.
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

}  // namespace

std::optional<RealtimeResponseUsage> RealtimeResponseUsage::read(const nlohmann::json& response) {
  const nlohmann::json& usage = member(response, "usage");
  if (!usage.is_object()) return std::nullopt;
  const nlohmann::json& input = member(usage, "input_token_details");
  const nlohmann::json& output = member(usage, "output_token_details");
  return RealtimeResponseUsage{countIn(input, "text_tokens"), countIn(input, "audio_tokens"),
                               countIn(input, "cached_tokens"), countIn(output, "text_tokens"),
                               countIn(output, "audio_tokens")};
}

void RealtimeSessionUsage::add(const RealtimeResponseUsage& usage) {
  ++responseCount;
  inputTextTokens += usage.inputTextTokens;
  inputAudioTokens += usage.inputAudioTokens;
  cachedTokens += usage.cachedTokens;
  outputTextTokens += usage.outputTextTokens;
  outputAudioTokens += usage.outputAudioTokens;
  // The growth has to be taken before the line below overwrites the previous figure. A drop adds
  // nothing but still becomes the new base: 1200, 900, 1500 add 1200, 0 and 600, which makes 1800.
  transcribedAudioTokensEstimate += std::max<std::int64_t>(0, usage.inputAudioTokens - lastResponseAudioTokens);
  lastResponseAudioTokens = usage.inputAudioTokens;
}

double RealtimeSessionUsage::tokenUSD() const {
  return ProviderPrices::realtimeUSD(inputAudioTokens, outputAudioTokens, inputTextTokens, outputTextTokens,
                                     cachedTokens);
}

double RealtimeSessionUsage::transcriptionUSD() const {
  return ProviderPrices::whisperUSD(transcribedAudioTokensEstimate);
}

double RealtimeSessionUsage::estimatedCostUSD(double brainCostUSD) const {
  return tokenUSD() + transcriptionUSD() + brainCostUSD;
}

RealtimeSpend RealtimeSessionUsage::spend(double brainCostUSD) const {
  const double transcription = transcriptionUSD();
  // Taking the two parts off the sum again leaves the token cost, apart from floating-point
  // rounding. That rounding can end just under zero when the token cost is nil, which the lower
  // bound catches.
  return {std::max(0.0, estimatedCostUSD(brainCostUSD) - brainCostUSD - transcription), transcription};
}

std::string RealtimeSessionUsage::logFields() const {
  return "responses=" + std::to_string(responseCount) + " in_text=" + std::to_string(inputTextTokens) +
         " in_audio=" + std::to_string(inputAudioTokens) + " cached=" + std::to_string(cachedTokens) +
         " out_text=" + std::to_string(outputTextTokens) + " out_audio=" + std::to_string(outputAudioTokens);
}

std::map<std::string, std::string> RealtimeSessionUsage::receiptDetail(double brainCostUSD) const {
  return {{"responses", std::to_string(responseCount)},
          {"input_text_tokens", std::to_string(inputTextTokens)},
          {"input_audio_tokens", std::to_string(inputAudioTokens)},
          {"cached_input_tokens", std::to_string(cachedTokens)},
          {"output_text_tokens", std::to_string(outputTextTokens)},
          {"output_audio_tokens", std::to_string(outputAudioTokens)},
          {"brain_cost_usd", text::fixedDecimals(brainCostUSD, 4)},
          {"estimated_cost_usd", text::fixedDecimals(estimatedCostUSD(brainCostUSD), 4)}};
}

}  // namespace kestro
