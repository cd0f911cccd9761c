/*
 * Builds the creation body for a batch holding a single request, and finds the usable reply in a
 * results body of one JSON object per line. The two directions share no state. parseResultLine()
 * does not compare custom IDs, which suits batches of one request.
 */
#include "core/llm/message_batch.h"

#include "core/json/json.h"
#include "core/llm/anthropic_reply_reader.h"
#include "core/llm/brain_model.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro::MessageBatch {

// Text shorter than eight characters is used whole, since substr() stops at the end.
std::string customID(std::string_view uuidText) {
  return std::string(customIDPrefix) + std::string(uuidText.substr(0, 8));
}

nlohmann::json creationBody(const Params& params, std::string_view id) {
  using nlohmann::json;
  json message = {{"model", params.model},
                  {"max_tokens", std::clamp(params.maxTokens, 1, maxOutputTokens)},
                  {"system", json::array({{{"type", "text"}, {"text", params.system}}})},
                  {"messages", json::array({{{"role", "user"}, {"content", params.userMessage}}})}};
  // The effort is dropped without an error when the model does not support it.
  if (params.effort && !params.effort->empty() && effortSupportedForModelID(params.model))
    message["output_config"] = {{"effort", *params.effort}};
  return {{"requests", json::array({{{"custom_id", id}, {"params", std::move(message)}}})}};
}

std::optional<LLMReply> parseResultLine(std::string_view body) {
  // The check covers the whole body, so one invalid byte rejects even the well-formed lines.
  if (!text::isValidUtf8(body)) return std::nullopt;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = body.substr(start, end - start);
    // Moving on before the checks lets every continue below reach the next line. A last line
    // without a newline puts start past the end and stops the loop.
    start = end + 1;
    if (line.empty()) continue;
    std::optional<nlohmann::json> object = json::parseObject(line);
    if (!object) continue;
    auto result = object->find("result");
    if (result == object->end() || !result->is_object()) continue;
    auto type = result->find("type");
    if (type == result->end() || !type->is_string() || type->get_ref<const std::string&>() != "succeeded") continue;
    auto message = result->find("message");
    if (message == result->end() || !message->is_object()) continue;
    LLMReply reply = AnthropicReplyReader::replyOf(*message);
    // A succeeded result without text does not end the search; a later line may still supply the
    // reply.
    if (reply.text.empty()) continue;
    return reply;
  }
  return std::nullopt;
}

}  // namespace kestro::MessageBatch
