#include "core/tools/tool_call.h"

#include "core/tools/hash_combine.h"

namespace kestro {

std::string_view ToolCall::argument(std::string_view key) const {
  auto it = arguments.find(std::string(key));
  return it == arguments.end() ? std::string_view() : std::string_view(it->second);
}

std::size_t hashValue(const ToolCall& call) {
  std::size_t seed = 0;
  hashCombine(seed, call.id);
  hashCombine(seed, call.name);
  for (const auto& [key, value] : call.arguments) {
    hashCombine(seed, key);
    hashCombine(seed, value);
  }
  hashCombine(seed, call.rawArgumentsJSON.has_value());
  if (call.rawArgumentsJSON) hashCombine(seed, *call.rawArgumentsJSON);
  hashCombine(seed, call.origin);
  return seed;
}

}  // namespace kestro
