#include "core/memory/memory_pane_rules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/memory/memory_observation.h"
#include "core/memory/memory_patch_validator.h"

namespace kestro::MemoryPaneRules {

namespace {

std::string plainText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
  if (v.is_number_float()) return json::numberText(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "null";
  return v.dump();
}

}  // namespace

Lists split(const std::vector<MemoryEntity>& entities) {
  Lists out;
  for (const MemoryEntity& e : entities) {
    if (e.provenance == MemoryProvenance::Stated) {
      out.stated.push_back(e);
    } else if (e.isActive()) {
      (e.confidence >= kMaterializedConfidence ? out.noticed : out.forming).push_back(e);
    }
  }
  return out;
}

std::vector<std::pair<MemoryEntityKind, std::vector<MemoryEntity>>> groupsByKind(const std::vector<MemoryEntity>& stated) {
  std::vector<std::pair<MemoryEntityKind, std::vector<MemoryEntity>>> out;
  for (MemoryEntityKind kind : kAllMemoryEntityKinds) {
    std::vector<MemoryEntity> members;
    for (const MemoryEntity& e : stated)
      if (e.kind == kind) members.push_back(e);
    if (!members.empty()) out.emplace_back(kind, std::move(members));
  }
  return out;
}

std::string groupLabel(MemoryEntityKind kind, std::size_t count) {
  std::string name(rawValue(kind));
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " (" + std::to_string(count) + ")";
}

std::string formingLabel(std::size_t count) {
  return "Still forming (" + std::to_string(count) + ") \u2014 not used yet";
}

std::optional<std::string> attributeSummary(std::string_view attributesJSON) {
  const auto parsed = json::parseObject(attributesJSON);
  if (!parsed) return std::nullopt;
  const nlohmann::json& object = *parsed;
  if (object.contains("value")) return plainText(object["value"]);
  if (object.size() == 1 && object.contains("summary") && object["summary"].is_string())
    return object["summary"].get<std::string>();
  std::string out;
  for (auto it = object.begin(); it != object.end(); ++it) {  // sorted by key
    if (!out.empty()) out += ", ";
    out += it.key() + "=" + plainText(it.value());
  }
  return out;
}

std::string evidenceCaption(const MemoryEntity& entity) {
  const std::int64_t sessions =
      MemoryObservation::Evidence::parse(entity.evidenceJSON ? std::optional<std::string_view>(*entity.evidenceJSON)
                                                             : std::nullopt)
          .sessions;
  const std::int64_t shown = std::max<std::int64_t>(sessions, 1);
  return "Based on " + std::to_string(shown) + " session" + (shown >= 2 ? "s" : "");
}

std::optional<std::string> sessionSummaryLine(long long count) {
  if (count < 1) return std::nullopt;
  return std::to_string(count) + " session summar" + (count == 1 ? "y" : "ies") + " kept (auto-deleted after 90 days)";
}

bool attributesValid(std::string_view attributesJSON) { return json::parseObject(attributesJSON).has_value(); }

bool looksSecret(std::string_view name, std::string_view attributesJSON) {
  return MemoryPatchValidator::containsSecret(name) || MemoryPatchValidator::containsSecret(attributesJSON);
}

}  // namespace kestro::MemoryPaneRules
