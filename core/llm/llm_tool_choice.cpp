#include "core/llm/llm_tool_choice.h"

#include <nlohmann/json.hpp>

namespace kestro {

std::optional<nlohmann::json> toolChoiceObject(const LLMToolChoice& choice, bool offersTools) {
  if (!offersTools) return std::nullopt;
  switch (choice.kind) {
    case LLMToolChoice::Kind::automatic: return std::nullopt;
    case LLMToolChoice::Kind::requireTool: return nlohmann::json{{"type", "any"}};
    case LLMToolChoice::Kind::forced: return nlohmann::json{{"type", "tool"}, {"name", choice.name}};
  }
  return std::nullopt;
}

}  // namespace kestro
