#include "core/llm/llm_usage.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

std::int64_t integerAt(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
  }
  return 0;
}

std::optional<LLMUsage> parseUsage(const nlohmann::json* usage, const char* uncached, const char* read,
                                   const char* creation, const char* output) {
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  return LLMUsage{integerAt(*usage, uncached), integerAt(*usage, read), integerAt(*usage, creation),
                  integerAt(*usage, output)};
}

}  // namespace

std::optional<LLMUsage> parseAnthropicUsage(const nlohmann::json* usage) {
  return parseUsage(usage, "input_tokens", "cache_read_input_tokens", "cache_creation_input_tokens",
                    "output_tokens");
}

std::optional<LLMUsage> parseManagedUsage(const nlohmann::json* usage) {
  return parseUsage(usage, "nonCachedInputTokens", "cacheReadTokens", "cacheCreationTokens", "outputTokens");
}

}  // namespace kestro
