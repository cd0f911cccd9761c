#pragma once
// What a live voice conversation has cost: the token counts of every finished response, an
// estimate of the user's speech sent for transcription, and the delegated agent work it started.
// The counts come from "response.done"'s "response"."usage"; a response without a usage object
// is not counted, and a missing or non-integer count is 0.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestro {

struct RealtimeResponseUsage {
  std::int64_t inputTextTokens = 0;
  std::int64_t inputAudioTokens = 0;
  std::int64_t cachedTokens = 0;
  std::int64_t outputTextTokens = 0;
  std::int64_t outputAudioTokens = 0;
  friend bool operator==(const RealtimeResponseUsage&, const RealtimeResponseUsage&) = default;

  // From a "response" object; none when it has no "usage" object.
  static std::optional<RealtimeResponseUsage> read(const nlohmann::json& response);
};

struct RealtimeSpend {
  double voiceUSD = 0;
  double transcriptionUSD = 0;
};

struct RealtimeSessionUsage {
  std::int64_t responseCount = 0;
  std::int64_t inputTextTokens = 0;
  std::int64_t inputAudioTokens = 0;
  std::int64_t cachedTokens = 0;
  std::int64_t outputTextTokens = 0;
  std::int64_t outputAudioTokens = 0;
  // Input audio tokens of the previous counted response: each response reports the whole
  // conversation's audio, so only the growth is newly sent speech.
  std::int64_t lastResponseAudioTokens = 0;
  std::int64_t transcribedAudioTokensEstimate = 0;

  void add(const RealtimeResponseUsage& usage);
  // The realtime token cost alone.
  double tokenUSD() const;
  // The transcription estimate priced as whisper minutes.
  double transcriptionUSD() const;
  // Tokens, transcription and the agent work of the conversation.
  double estimatedCostUSD(double brainCostUSD) const;
  // (voice, transcription) as handed to the spend ledger: voice is the estimate less the agent
  // work and the transcription, never below 0.
  RealtimeSpend spend(double brainCostUSD) const;

  // "responses=… in_text=… in_audio=… cached=… out_text=… out_audio=…"
  std::string logFields() const;
  // The "realtime_usage" receipt's details.
  std::map<std::string, std::string> receiptDetail(double brainCostUSD) const;
};

}  // namespace kestro
