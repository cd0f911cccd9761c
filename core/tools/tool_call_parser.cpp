#include "core/tools/tool_call_parser.h"

#include "core/json/json.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro::ToolCallParser {
namespace {

using nlohmann::json;

bool isArrayOfObjects(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}

bool hasString(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

bool isStringEqual(const json& object, const char* key, std::string_view expected) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// The canonical text of a non-empty object; absent otherwise.
std::optional<std::string> canonicalOfObject(const json& object) {
  if (!object.is_object() || object.empty()) return std::nullopt;
  return kestro::json::canonical(object);
}

ToolCall makeCall(std::string id, std::string name, const json& input) {
  auto arguments = input.is_object() ? stringifyArguments(input) : std::map<std::string, std::string>{};
  return ToolCall(std::move(id), std::move(name), std::move(arguments), ToolOrigin::builtin(),
                  canonicalOfObject(input));
}

}  // namespace

std::map<std::string, std::string> stringifyArguments(const json& object) {
  std::map<std::string, std::string> arguments;
  if (!object.is_object()) return arguments;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const json& value = it.value();
    switch (value.type()) {
      case json::value_t::string:
        arguments.emplace(it.key(), value.get_ref<const std::string&>());
        break;
      case json::value_t::boolean:
        arguments.emplace(it.key(), value.get<bool>() ? "true" : "false");
        break;
      case json::value_t::number_integer:
        arguments.emplace(it.key(), std::to_string(value.get<std::int64_t>()));
        break;
      case json::value_t::number_unsigned:
        arguments.emplace(it.key(), std::to_string(value.get<std::uint64_t>()));
        break;
      case json::value_t::number_float:
        arguments.emplace(it.key(), kestro::json::numberText(value.get<double>()));
        break;
      case json::value_t::array:
      case json::value_t::object:
        arguments.emplace(it.key(), kestro::json::canonical(value));
        break;
      default:  // null, and the in-memory-only binary and discarded values: no JSON text
        break;
    }
  }
  return arguments;
}

std::optional<std::string> canonicalObjectJSON(std::string_view text) {
  auto parsed = kestro::json::parseObject(text);
  if (!parsed) return std::nullopt;
  return canonicalOfObject(*parsed);
}

std::vector<ToolCall> parseAnthropic(const json& reply) {
  std::vector<ToolCall> calls;
  if (!reply.is_object() || reply.empty()) return calls;
  auto content = reply.find("content");
  if (content == reply.end() || !isArrayOfObjects(*content)) return calls;
  static const json emptyObject = json::object();
  for (const auto& block : *content) {
    if (block.empty() || !isStringEqual(block, "type", "tool_use") || !hasString(block, "id") ||
        !hasString(block, "name")) {
      continue;
    }
    auto input = block.find("input");
    const json& arguments = (input != block.end() && input->is_object()) ? *input : emptyObject;
    calls.push_back(makeCall(block["id"].get<std::string>(), block["name"].get<std::string>(), arguments));
  }
  return calls;
}

std::string anthropicText(const json& reply) {
  if (!reply.is_object() || reply.empty()) return {};
  auto content = reply.find("content");
  if (content == reply.end() || !isArrayOfObjects(*content)) return {};
  std::string joined;
  for (const auto& block : *content) {
    if (isStringEqual(block, "type", "text") && hasString(block, "text")) {
      joined += block["text"].get_ref<const std::string&>();
    }
  }
  return kestro::text::trimmed(joined);
}

std::string takeAnthropicText(json& reply) {
  if (!reply.is_object() || reply.empty()) return {};
  auto content = reply.find("content");
  if (content == reply.end() || !isArrayOfObjects(*content)) return {};
  std::vector<std::string*> texts;
  std::size_t total = 0;
  for (auto& block : *content) {
    if (isStringEqual(block, "type", "text") && hasString(block, "text")) {
      texts.push_back(&block["text"].get_ref<std::string&>());
      total += texts.back()->size();
    }
  }
  std::string joined;
  if (texts.size() == 1) {
    joined = std::move(*texts.front());
  } else {
    joined.reserve(total);
    for (std::string* text : texts) {
      joined += *text;
      std::string().swap(*text);
    }
  }
  texts.clear();
  kestro::text::trimInPlace(joined);
  return joined;
}

ToolCall parseRealtimeFunctionCall(std::string id, std::string name, std::string_view argumentsJSON) {
  auto parsed = kestro::json::parseObject(argumentsJSON);
  auto arguments = parsed ? stringifyArguments(*parsed) : std::map<std::string, std::string>{};
  return ToolCall(std::move(id), std::move(name), std::move(arguments), ToolOrigin::builtin(),
                  parsed ? canonicalOfObject(*parsed) : std::nullopt);
}

std::vector<ToolCall> parseOpenAI(const json& reply) {
  std::vector<ToolCall> calls;
  if (!reply.is_object() || reply.empty()) return calls;
  auto choices = reply.find("choices");
  if (choices == reply.end() || choices->empty() || !isArrayOfObjects(*choices)) return calls;
  const json& choice = choices->front();
  auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) return calls;
  auto toolCalls = message->find("tool_calls");
  if (toolCalls == message->end() || toolCalls->empty() || !isArrayOfObjects(*toolCalls)) return calls;
  for (const auto& entry : *toolCalls) {
    if (entry.empty() || !isStringEqual(entry, "type", "function") || !hasString(entry, "id")) continue;
    auto function = entry.find("function");
    if (function == entry.end() || !function->is_object() || !hasString(*function, "name")) continue;
    auto argumentsText = function->find("arguments");
    std::string_view text = (argumentsText != function->end() && argumentsText->is_string())
                                ? std::string_view(argumentsText->get_ref<const std::string&>())
                                : std::string_view("{}");
    calls.push_back(parseRealtimeFunctionCall(entry["id"].get<std::string>(),
                                              (*function)["name"].get<std::string>(), text));
  }
  return calls;
}

}  // namespace kestro::ToolCallParser
