#pragma once
// The token counts of one model call, as every transport reports them; callers price a call
// from the four counts (ProviderPrices::anthropicUSD).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace kestro {

struct LLMUsage {
  std::int64_t nonCachedInputTokens = 0;  // "input_tokens"
  std::int64_t cacheReadTokens = 0;       // "cache_read_input_tokens"
  std::int64_t cacheCreationTokens = 0;   // "cache_creation_input_tokens"
  std::int64_t outputTokens = 0;          // "output_tokens"

  std::int64_t totalInputTokens() const {
    return nonCachedInputTokens + cacheReadTokens + cacheCreationTokens;
  }
  friend bool operator==(const LLMUsage&, const LLMUsage&) = default;
};

// A Messages API usage object: no usage for a missing (null pointer) or non-object value; each
// count is the integer under its key, 0 when missing or not an integer (12.5 reads as 0).
std::optional<LLMUsage> parseAnthropicUsage(const nlohmann::json* usage);
// The managed chat API's usage object, same rules, keys "nonCachedInputTokens",
// "cacheReadTokens", "cacheCreationTokens", "outputTokens".
std::optional<LLMUsage> parseManagedUsage(const nlohmann::json* usage);

}  // namespace kestro
