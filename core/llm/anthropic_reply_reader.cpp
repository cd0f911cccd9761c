/*
 * Fills an LLMReply from a reply object in two ways. `replyOf` only reads its message and gives a
 * blank reply for a non-object, while `streamedReply` owns its object, moves the text out and
 * turns an empty outcome into a decode error.
 */
#include "core/llm/anthropic_reply_reader.h"

#include "core/tools/tool_call_parser.h"

#include <nlohmann/json.hpp>

namespace kestro::AnthropicReplyReader {
namespace {

bool stoppedAtLimit(const nlohmann::json& object) {
  auto it = object.find("stop_reason");
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == "max_tokens";
}

// Points into `object`, so it is valid only while that lives; null when the key is absent.
const nlohmann::json* usageOf(const nlohmann::json& object) {
  auto it = object.find("usage");
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string joinNote(std::string text, std::string_view note) {
  if (note.empty()) return text;
  if (text.empty()) return std::string(note);
  text.reserve(text.size() + 2 + note.size());  // one exact growth of a long text
  text += "\n\n";
  text += note;
  return text;
}

LLMReply replyOf(const nlohmann::json& message) {
  LLMReply reply;
  if (!message.is_object()) return reply;
  reply.text = ToolCallParser::anthropicText(message);
  reply.toolCalls = ToolCallParser::parseAnthropic(message);
  reply.usage = parseAnthropicUsage(usageOf(message));
  reply.hitMaxTokens = stoppedAtLimit(message);
  return reply;
}

LLMResult<LLMReply> streamedReply(nlohmann::json object, std::string_view note) {
  auto content = object.is_object() ? object.find("content") : object.end();
  // The object test comes first, so `content` is never dereferenced when it is just the `end()`
  // placeholder.
  if (!object.is_object() || content == object.end() || !content->is_array())
    return LLMCompletionError::decode(std::string(emptyStreamedResponse));
  LLMReply reply;
  reply.text = joinNote(ToolCallParser::takeAnthropicText(object), note);
  reply.toolCalls = ToolCallParser::parseAnthropic(object);
  reply.usage = parseAnthropicUsage(usageOf(object));
  reply.hitMaxTokens = stoppedAtLimit(object);
  // The note is already joined, so a note alone counts as an answer. Partial text cut at the limit
  // also passes, with `hitMaxTokens` set.
  if (reply.text.empty() && reply.toolCalls.empty())
    return LLMCompletionError::decode(std::string(reply.hitMaxTokens ? ranOutOfBudget : emptyAssistantContent));
  return reply;
}

}  // namespace kestro::AnthropicReplyReader
