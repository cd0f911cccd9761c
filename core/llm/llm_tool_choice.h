#pragma once
// How a request constrains tool use. Written on either wire only when the request offers at
// least one tool; with no tools every choice behaves as automatic.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

struct LLMToolChoice {
  enum class Kind : std::uint8_t { forced, automatic, requireTool };

  Kind kind = Kind::automatic;
  std::string name;  // forced only: the one tool the model must call

  static LLMToolChoice forced(std::string toolName) { return {Kind::forced, std::move(toolName)}; }
  static LLMToolChoice automatic() { return {}; }
  static LLMToolChoice requireTool() { return {Kind::requireTool, {}}; }

  // Same case, and for forced the same tool name; the name left in other cases is ignored.
  friend bool operator==(const LLMToolChoice& a, const LLMToolChoice& b) {
    return a.kind == b.kind && (a.kind != Kind::forced || a.name == b.name);
  }
};

// The "tool_choice"/"toolChoice" object both wires use: {"type":"any"} or
// {"type":"tool","name":...}; absent for automatic and whenever no tool is offered. The forced
// name is written as given (the managed wire clamps it before).
std::optional<nlohmann::json> toolChoiceObject(const LLMToolChoice& choice, bool offersTools);

}  // namespace kestro
