#pragma once
// One-request message batches: the creation body and reading the results body. Unattended
// work (memory extraction, overnight planning) uses them at the lower batch price.

#include "core/llm/llm_reply.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestro::MessageBatch {

inline constexpr int maxOutputTokens = 16384;
inline constexpr std::string_view customIDPrefix = "kestro-";

struct Params {
  std::string model;       // already chosen (override or the selected model)
  int maxTokens = 1024;    // clamped to 1...16384, no higher floor for any model
  std::string system;      // one block, no cache mark
  std::string userMessage; // trimmed by the caller
  std::optional<std::string> effort;
};

// "kestro-" and the first eight characters of a UUID's text form.
std::string customID(std::string_view uuidText);

// {"requests":[{"custom_id":id,"params":{model,max_tokens,system,messages,output_config?}}]}
nlohmann::json creationBody(const Params& params, std::string_view customID);

// The first results line whose result "succeeded" with a message that has text; nothing when
// the body is not UTF-8 or no line qualifies (a result that only calls tools does not count).
std::optional<LLMReply> parseResultLine(std::string_view body);

}  // namespace kestro::MessageBatch
