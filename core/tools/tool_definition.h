#pragma once
// One tool as offered to a language model, with its arguments. Plain values: copied freely
// between threads, compared and hashed over every field.

#include "core/tools/tool_origin.h"
#include "core/tools/tool_risk_class.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct ToolParameter {
  // Every argument of every tool travels as text; the kind is the JSON-schema type written.
  enum class Kind { string };

  std::string name;
  std::string description;
  Kind kind = Kind::string;
  bool required = false;

  friend bool operator==(const ToolParameter&, const ToolParameter&) = default;
};

// "string" only.
std::optional<ToolParameter::Kind> toolParameterKindFromRaw(std::string_view raw);
std::string_view rawValue(ToolParameter::Kind kind);

struct ToolDefinition {
  std::string name;
  std::string description;
  std::vector<ToolParameter> parameters;  // in schema order
  ToolRiskClass riskClass = ToolRiskClass::low;
  ToolOrigin origin;
  // An MCP server's own input schema as JSON text; replaces the schema built from
  // `parameters` when it parses as an object. Absent for catalog tools.
  std::optional<std::string> rawInputSchemaJSON;

  friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

std::size_t hashValue(const ToolParameter& parameter);
std::size_t hashValue(const ToolDefinition& definition);

}  // namespace kestro

template <>
struct std::hash<kestro::ToolParameter> {
  std::size_t operator()(const kestro::ToolParameter& p) const { return kestro::hashValue(p); }
};
template <>
struct std::hash<kestro::ToolDefinition> {
  std::size_t operator()(const kestro::ToolDefinition& d) const { return kestro::hashValue(d); }
};
