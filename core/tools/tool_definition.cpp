/*
 * Converts the parameter kind to and from its schema text and folds whole tool definitions into
 * hash values. Both hash functions visit the fields that the defaulted equality compares, in a
 * fixed order, so equal values get equal hashes.
 */
#include "core/tools/tool_definition.h"

#include "core/tools/hash_combine.h"

namespace kestro {

std::optional<ToolParameter::Kind> toolParameterKindFromRaw(std::string_view raw) {
  if (raw == "string") return ToolParameter::Kind::string;
  return std::nullopt;
}

std::string_view rawValue(ToolParameter::Kind) { return "string"; }

std::size_t hashValue(const ToolParameter& parameter) {
  std::size_t seed = 0;
  hashCombine(seed, parameter.name);
  hashCombine(seed, parameter.description);
  hashCombine(seed, static_cast<int>(parameter.kind));
  hashCombine(seed, parameter.required);
  return seed;
}

std::size_t hashValue(const ToolDefinition& definition) {
  std::size_t seed = 0;
  hashCombine(seed, definition.name);
  hashCombine(seed, definition.description);
  for (const auto& parameter : definition.parameters) hashCombine(seed, parameter);
  hashCombine(seed, definition.parameters.size());
  hashCombine(seed, static_cast<int>(definition.riskClass));
  hashCombine(seed, definition.origin);
  // Presence is hashed before the text, so an absent schema and a present but empty one feed
  // different sequences.
  hashCombine(seed, definition.rawInputSchemaJSON.has_value());
  if (definition.rawInputSchemaJSON) hashCombine(seed, *definition.rawInputSchemaJSON);
  return seed;
}

}  // namespace kestro
