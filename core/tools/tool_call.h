#pragma once
// One tool call read from a model's reply. Every argument is text (see ToolCallParser); the
// whole arguments object is also kept as canonical JSON for the callers that need the typed
// values (the MCP client, the gate's reading of a connected-app batch).

#include "core/tools/tool_origin.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct ToolCall {
  std::string id;
  std::string name;
  std::map<std::string, std::string> arguments;
  std::optional<std::string> rawArgumentsJSON;  // compact, keys sorted; absent when empty
  ToolOrigin origin;

  ToolCall() = default;
  // Origin before the raw text, as every parser builds it.
  ToolCall(std::string id, std::string name, std::map<std::string, std::string> arguments,
           ToolOrigin origin, std::optional<std::string> rawArgumentsJSON)
      : id(std::move(id)),
        name(std::move(name)),
        arguments(std::move(arguments)),
        rawArgumentsJSON(std::move(rawArgumentsJSON)),
        origin(std::move(origin)) {}

  // The argument's text, or the empty text when the model left it out.
  std::string_view argument(std::string_view key) const;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

std::size_t hashValue(const ToolCall& call);

}  // namespace kestro

template <>
struct std::hash<kestro::ToolCall> {
  std::size_t operator()(const kestro::ToolCall& c) const { return kestro::hashValue(c); }
};
