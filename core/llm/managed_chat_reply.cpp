#include "core/llm/managed_chat_reply.h"

#include "core/json/json.h"
#include "core/llm/sse_json_fast_path.h"
#include "core/text/text.h"
#include "core/tools/tool_call_parser.h"

#include <nlohmann/json.hpp>

#include "core/llm/stream_fields.h"

namespace kestro {
namespace {

using Json = nlohmann::json;

using stream_fields::stringAt;
using stream_fields::trimSpacesAndTabs;

std::string bodyText(std::string_view body) { return text::isValidUtf8(body) ? std::string(body) : std::string(); }

}  // namespace

namespace ManagedChatReply {

ToolOrigin parseToolOrigin(const Json* value) {
  if (value == nullptr || !value->is_object()) return ToolOrigin::builtin();
  const std::string* type = stringAt(*value, "type");
  const std::string* server = stringAt(*value, "serverID");
  const std::string* original = stringAt(*value, "original");
  if (type != nullptr && *type == "mcp" && server != nullptr && original != nullptr)
    return ToolOrigin::mcp(*server, *original);
  return ToolOrigin::builtin();
}

std::vector<ToolCall> parseToolCalls(const Json* value) {
  std::vector<ToolCall> calls;
  if (value == nullptr || !value->is_array()) return calls;
  for (const auto& element : *value)
    if (!element.is_object()) return calls;
  for (const auto& element : *value) {
    const std::string* id = stringAt(element, "id");
    const std::string* name = stringAt(element, "name");
    if (id == nullptr || name == nullptr) continue;
    std::map<std::string, std::string> arguments;
    if (auto it = element.find("arguments"); it != element.end() && it->is_object())
      arguments = ToolCallParser::stringifyArguments(*it);
    std::optional<std::string> raw;
    if (const std::string* text = stringAt(element, "argumentsJSON"); text != nullptr && !text->empty()) raw = *text;
    auto origin = element.find("origin");
    calls.emplace_back(*id, *name, std::move(arguments), parseToolOrigin(origin == element.end() ? nullptr : &*origin),
                       std::move(raw));
  }
  return calls;
}

LLMResult<LLMReply> parseSuccess(std::string_view body) {
  std::optional<Json> document = json::parseObject(body);
  const Json* replyObject = nullptr;
  if (document) {
    auto it = document->find("reply");
    if (it != document->end() && it->is_object()) replyObject = &*it;
  }
  if (replyObject == nullptr) return LLMCompletionError::decode(bodyText(body));
  const Json& reply = *replyObject;
  LLMReply out;
  if (const std::string* text = stringAt(reply, "text")) out.text = text::trimmed(*text);
  auto calls = reply.find("toolCalls");
  out.toolCalls = parseToolCalls(calls == reply.end() ? nullptr : &*calls);
  if (out.text.empty() && out.toolCalls.empty()) return LLMCompletionError::decode(std::string(emptyReply));
  auto usage = reply.find("usage");
  out.usage = parseManagedUsage(usage == reply.end() ? nullptr : &*usage);
  const std::string* stop = stringAt(reply, "stopReason");
  if (stop != nullptr && *stop == "max_tokens") {
    out.hitMaxTokens = true;
  } else if (auto hit = reply.find("hitMaxTokens"); hit != reply.end() && hit->is_boolean()) {
    out.hitMaxTokens = hit->get<bool>();
  }
  return out;
}

std::optional<ManagedError> parseError(std::string_view body) {
  std::optional<Json> document = json::parseObject(body);
  if (!document) return std::nullopt;
  auto error = document->find("error");
  if (error == document->end() || !error->is_object()) return std::nullopt;
  const std::string* code = stringAt(*error, "code");
  if (code == nullptr) return std::nullopt;
  const std::string* message = stringAt(*error, "message");
  return ManagedError{*code, message != nullptr ? *message : std::string()};
}

}  // namespace ManagedChatReply

LLMCompletionError ManagedStreamAssembler::dropped() {
  return LLMCompletionError::streamDropped(std::string(ManagedChatReply::droppedMessage));
}

std::optional<LLMResult<LLMReply>> ManagedStreamAssembler::handleLine(std::string_view line,
                                                                      const TextDeltaCallback& onTextDelta) {
  if (text::startsWith(line, "event:")) {
    event_ = trimSpacesAndTabs(line.substr(6));
    return std::nullopt;
  }
  if (!text::startsWith(line, "data:")) return std::nullopt;
  std::string repaired;
  const std::string_view data = stream_fields::validPayload(trimSpacesAndTabs(line.substr(5)), repaired);
  if (event_ == "delta") {
    // The service writes {"text":"..."}; read that form without building a document.
    static constexpr std::string_view head = R"({"text":")";
    if (text::startsWith(data, head)) {
      const std::size_t after = SseJsonFastPath::decodeString(data, head.size(), scratch_);
      if (after != std::string_view::npos && data.substr(after) == "}") {
        if (!scratch_.empty() && onTextDelta) onTextDelta(scratch_);
        return std::nullopt;
      }
    }
    if (std::optional<Json> delta = json::parseObject(data)) {
      const std::string* text = stringAt(*delta, "text");
      if (text != nullptr && !text->empty() && onTextDelta) onTextDelta(*text);
    }
    return std::nullopt;
  }
  if (event_ == "complete") return ManagedChatReply::parseSuccess(data);
  if (event_ == "error") {
    if (auto error = ManagedChatReply::parseError(data))
      return LLMResult<LLMReply>(LLMCompletionError::managedAPI(error->code, error->message));
    return LLMResult<LLMReply>(LLMCompletionError::decode(text::trimmed(data)));
  }
  return std::nullopt;
}

std::optional<LLMResult<LLMReply>> ManagedSSEReader::feed(std::string_view chunk, const TextDeltaCallback& onTextDelta) {
  if (outcome_) return std::nullopt;
  lines_.feed(chunk, [&](std::string_view line) {
    outcome_ = assembler_.handleLine(line, onTextDelta);
    return !outcome_.has_value();
  });
  return outcome_;
}

LLMResult<LLMReply> ManagedSSEReader::finish(const TextDeltaCallback& onTextDelta) {
  if (!outcome_) {
    lines_.finish([&](std::string_view line) {
      outcome_ = assembler_.handleLine(line, onTextDelta);
      return !outcome_.has_value();
    });
  }
  if (outcome_) return *outcome_;
  return ManagedStreamAssembler::dropped();
}

}  // namespace kestro
