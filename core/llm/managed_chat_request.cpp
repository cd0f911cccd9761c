/*
 * Builds the JSON body of a managed chat request. body() keeps the newest turns and the first
 * tools, calls messageField() and toolDeclaration() for their parts, and cuts the long texts with
 * clamp(). It returns an error in place of a body when the encoded image is too large.
 * systemComposition() and rungForModelID() are not called by body(): they produce values for the
 * override, cacheable context and model rung that it expects to find already set in its
 * parameters.
 */
#include "core/llm/managed_chat_request.h"

#include "core/encoding/base64.h"
#include "core/json/json.h"
#include "core/llm/anthropic_messages_request.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro {

namespace ManagedRequestLimits {

// Counts from lead bytes without decoding. For é, € and U+1F600, nine bytes in all, the sum is 1 +
// 1 + 2 = 4 units.
std::size_t utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++units;  // one unit per code point ...
    if (c >= 0xF0) ++units;           // ... and a second for those outside the BMP
  }
  return units;
}

namespace {

// The byte length of the longest prefix of whole code points with at most `cap` UTF-16 units.
std::size_t bytesWithinUnits(std::string_view s, std::size_t cap) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length, which relies on valid UTF-8; clamp() repairs its text
    // before calling this.
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t cost = length == 4 ? 2 : 1;
    // Testing before advancing keeps i on a code point boundary. For "a", U+1F600, "b" and a cap
    // of 2, "a" costs 1, the emoji would bring the total to 3, and the result is 1 byte.
    if (units + cost > cap || i + length > s.size()) break;
    units += cost;
    i += length;
  }
  return i;
}

}  // namespace

std::string clamp(std::string_view s, int maxUTF16) {
  // This must come before the cast to std::size_t below, where a negative cap would turn into a
  // huge one.
  if (maxUTF16 < 1) return {};
  // Declared outside the branch because s may be pointed at it and is read until the function
  // returns.
  std::string valid;
  if (!text::isValidUtf8(s)) {
    valid = text::validUtf8(s);
    s = valid;
  }
  const auto cap = static_cast<std::size_t>(maxUTF16);
  // UTF-8 text never has fewer bytes than UTF-16 units, so a byte size within the cap settles the
  // matter without counting.
  if (s.size() <= cap || utf16Length(s) <= cap) return std::string(s);
  // A grapheme boundary at or before the cap: one walk over code points, one boundary look-up.
  return text::prefixBytes(s, bytesWithinUnits(s, cap));
}

}  // namespace ManagedRequestLimits

namespace ManagedChatRequest {

namespace Limits = ManagedRequestLimits;

ManagedSystemComposition systemComposition(const std::optional<std::string>& systemPromptOverride,
                                           std::string_view cacheableContext, std::string_view volatileContext) {
  const std::string trimmedVolatile = text::trimmed(volatileContext);
  // With an override, the volatile text joins the override and the cacheable context stays
  // unchanged. A blank override counts as none and falls through to the branch that extends the
  // cacheable context.
  if (systemPromptOverride && !text::isBlank(*systemPromptOverride)) {
    std::string composed = *systemPromptOverride;
    if (!trimmedVolatile.empty()) {
      composed += "\n\n";
      composed += trimmedVolatile;
    }
    return {std::move(composed), std::string(cacheableContext)};
  }
  std::string cacheable(cacheableContext);
  // Here the volatile text is tested and added untrimmed: "cache" and " vol" give "cache\n\n vol".
  if (!volatileContext.empty()) {
    if (!cacheable.empty()) cacheable += "\n\n";
    cacheable += volatileContext;
  }
  return {std::nullopt, std::move(cacheable)};
}

std::string rungForModelID(const std::optional<std::string>& modelID) {
  if (!modelID) return "haiku";
  const std::string id = text::lowercased(*modelID);
  if (text::contains(id, "opus")) return "opus";
  if (text::contains(id, "sonnet")) return "sonnet";
  return "haiku";
}

nlohmann::json toolDeclaration(const ToolDefinition& tool) {
  using nlohmann::json;
  json parameters = json::array();
  for (const ToolParameter& parameter : tool.parameters) {
    parameters.push_back({{"name", parameter.name},
                          {"description", parameter.description},
                          {"kind", rawValue(parameter.kind)},
                          {"required", parameter.required}});
  }
  json origin = tool.origin.isMcp()
                    ? json{{"type", "mcp"}, {"serverID", tool.origin.serverID}, {"original", tool.origin.original}}
                    : json{{"type", "builtin"}};
  json declaration = {{"name", Limits::clamp(tool.name, Limits::toolName)},
                      {"description", Limits::clamp(tool.description, Limits::toolDescription)},
                      {"riskClass", rawValue(tool.riskClass)},
                      {"origin", std::move(origin)},
                      {"parameters", std::move(parameters)}};
  if (tool.rawInputSchemaJSON) {
    // A schema that does not parse as an object is left out, and the tool is still declared with
    // its parameters. The namespace is spelled out because json names the nlohmann type in this
    // function.
    if (auto schema = kestro::json::parseObject(*tool.rawInputSchemaJSON)) declaration["inputSchema"] = std::move(*schema);
  }
  return declaration;
}

std::string messageField(std::string_view userMessage, std::string_view turnContext) {
  const std::string context = text::trimmed(turnContext);
  if (context.empty()) return Limits::clamp(userMessage, Limits::message);
  std::string combined = context;
  combined += "\n\n";
  combined += userMessage;
  // The cap covers the joined text and cuts from its end, so the context takes its share first:
  // 1,000 units of context and the blank line leave 30,998 of the 32,000 for the message.
  return Limits::clamp(combined, Limits::message);
}

LLMResult<nlohmann::json> body(const ManagedChatParams& params) {
  using nlohmann::json;
  json history = json::array();
  // Comparing sizes first prevents the unsigned subtraction from wrapping when there are fewer
  // turns than the cap. With 161 turns, first is 1 and the oldest is dropped.
  const std::size_t first =
      params.history.size() > static_cast<std::size_t>(Limits::historyTurns) ? params.history.size() - Limits::historyTurns : 0;
  for (std::size_t i = first; i < params.history.size(); ++i) {
    const ChatTurn& turn = params.history[i];
    history.push_back({{"role", rawValue(turn.role)}, {"text", Limits::clamp(turn.text, Limits::historyTurnText)}});
  }

  json system = {{"answerStyle", params.answerStyle},
                 {"cacheableContext", Limits::clamp(params.cacheableContext, Limits::cacheableContext)}};
  if (params.systemPromptOverride && !text::isBlank(*params.systemPromptOverride))
    system["raw"] = Limits::clamp(*params.systemPromptOverride, Limits::systemRaw);

  json tools = json::array();
  const std::size_t toolCount = std::min(params.tools.size(), static_cast<std::size_t>(Limits::tools));
  for (std::size_t i = 0; i < toolCount; ++i) tools.push_back(toolDeclaration(params.tools[i]));

  // The output limit is forced into 1 to 12000, so a request for 0 sends 1 and one for 20000 sends
  // 12000.
  json out = {{"schemaVersion", 1},
              {"message", messageField(params.userMessage, params.turnContext)},
              {"history", std::move(history)},
              {"system", std::move(system)},
              {"tools", std::move(tools)},
              {"limits", {{"maxOutputTokens", std::clamp(params.maxOutputTokens, 1, Limits::maxOutputTokens)}}},
              {"modelPreference", {{"mode", params.modelRung}}}};

  if (params.image != nullptr) {
    std::string encoded = encoding::base64Encode(*params.image);
    // The cap applies to the encoded text, which is about a third longer than the image bytes. The
    // reported size is held to INT32_MAX so that the cast to int cannot overflow.
    if (encoded.size() > static_cast<std::size_t>(Limits::imageBase64))
      return LLMCompletionError::imageTooLarge(static_cast<int>(std::min<std::size_t>(encoded.size(), INT32_MAX)));
    out["image"] = {{"mediaType", AnthropicMessagesRequest::imageMediaType(*params.image)},
                    {"dataBase64", std::move(encoded)}};
  }
  if (auto choice = toolChoiceObject(params.toolChoice, !params.tools.empty())) {
    // A forced name is cut exactly as toolDeclaration() cuts it, so an overlong name still matches
    // its declaration.
    if (params.toolChoice.kind == LLMToolChoice::Kind::forced)
      (*choice)["name"] = Limits::clamp(params.toolChoice.name, Limits::toolName);
    out["toolChoice"] = std::move(*choice);
  }
  if (params.stream) out["stream"] = true;
  return out;
}

}  // namespace ManagedChatRequest
}  // namespace kestro
