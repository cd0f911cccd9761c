#include "core/tools/tool_schema_json.h"

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestro::ToolSchemaJSON {
namespace {

// Parsed MCP schemas keyed by their exact text. Agent loops declare their tools on every model
// step, so each schema is parsed once; the bound keeps a misbehaving server that keeps changing
// its schemas from growing the cache without end (the whole cache is dropped and refilled).
class RawSchemaCache {
 public:
  static constexpr std::size_t maxEntries = 4096;

  std::shared_ptr<const nlohmann::json> find(const std::string& text) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(text);
    return it == entries_.end() ? nullptr : it->second;
  }

  void store(const std::string& text, std::shared_ptr<const nlohmann::json> schema) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= maxEntries && !entries_.contains(text)) entries_.clear();
    entries_[text] = std::move(schema);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const nlohmann::json>> entries_;
};

RawSchemaCache& rawSchemaCache() {
  static RawSchemaCache cache;
  return cache;
}

std::atomic<std::uint64_t> parseCount{0};

// The cached object for a raw schema text, parsing it on a miss; null when the text is not a
// JSON object (nothing is cached then).
std::shared_ptr<const nlohmann::json> rawSchema(const std::string& text) {
  auto& cache = rawSchemaCache();
  if (auto hit = cache.find(text)) return hit;
  parseCount.fetch_add(1, std::memory_order_relaxed);
  auto parsed = kestro::json::parseObject(text);
  if (!parsed) return nullptr;
  auto schema = std::make_shared<const nlohmann::json>(std::move(*parsed));
  cache.store(text, schema);
  return schema;
}

nlohmann::json builtSchema(const ToolDefinition& definition) {
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const auto& parameter : definition.parameters) {
    // A later parameter of the same name replaces the earlier member.
    properties[parameter.name] = {{"type", std::string(rawValue(parameter.kind))},
                                  {"description", parameter.description}};
    if (parameter.required) required.push_back(parameter.name);
  }
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

}  // namespace

nlohmann::json jsonSchema(const ToolDefinition& definition) {
  if (definition.rawInputSchemaJSON) {
    if (auto schema = rawSchema(*definition.rawInputSchemaJSON)) return *schema;
  }
  return builtSchema(definition);
}

nlohmann::json anthropicBody(const std::vector<ToolDefinition>& definitions) {
  nlohmann::json body = nlohmann::json::array();
  for (const auto& definition : definitions) {
    body.push_back({{"name", definition.name},
                    {"description", definition.description},
                    {"input_schema", jsonSchema(definition)}});
  }
  if (!body.empty()) body.back()["cache_control"] = {{"type", "ephemeral"}, {"ttl", "1h"}};
  return body;
}

nlohmann::json realtimeBody(const std::vector<ToolDefinition>& definitions) {
  nlohmann::json body = nlohmann::json::array();
  for (const auto& definition : definitions) {
    body.push_back({{"type", "function"},
                    {"name", definition.name},
                    {"description", definition.description},
                    {"parameters", jsonSchema(definition)}});
  }
  return body;
}

nlohmann::json openAIBody(const std::vector<ToolDefinition>& definitions) {
  nlohmann::json body = nlohmann::json::array();
  for (const auto& definition : definitions) {
    body.push_back({{"type", "function"},
                    {"function",
                     {{"name", definition.name},
                      {"description", definition.description},
                      {"parameters", jsonSchema(definition)}}}});
  }
  return body;
}

std::uint64_t rawSchemaParseCount() { return parseCount.load(std::memory_order_relaxed); }

}  // namespace kestro::ToolSchemaJSON
