#pragma once
// The Memory settings' rules over the loaded entities: which list a fact belongs to (stated,
// picked up from use at confidence 0.7 or more, still forming), the kind groups in their fixed
// order, the one-line attribute summary, the forming row's evidence caption, the session
// summaries' line, and the editor's checks (a JSON object; no password or key). Pure.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/memory/memory_records.h"

namespace kestro::MemoryPaneRules {

inline constexpr double kMaterializedConfidence = 0.7;

struct Lists {
  std::vector<MemoryEntity> stated;
  std::vector<MemoryEntity> noticed;
  std::vector<MemoryEntity> forming;
};
Lists split(const std::vector<MemoryEntity>& entities);

// The stated facts grouped by kind in the kind order, only non-empty groups, loaded order within.
std::vector<std::pair<MemoryEntityKind, std::vector<MemoryEntity>>> groupsByKind(const std::vector<MemoryEntity>& stated);
// "Person (3)".
std::string groupLabel(MemoryEntityKind kind, std::size_t count);
// "Still forming (2) — not used yet".
std::string formingLabel(std::size_t count);

std::optional<std::string> attributeSummary(std::string_view attributesJSON);
// "Based on 1 session", "Based on 4 sessions".
std::string evidenceCaption(const MemoryEntity& entity);
// "2 session summaries kept (auto-deleted after 90 days)"; none at 0.
std::optional<std::string> sessionSummaryLine(long long count);

// The editor: the attributes text parses as a JSON object.
bool attributesValid(std::string_view attributesJSON);
// A password or key in the name or the attributes would reach every prompt.
bool looksSecret(std::string_view name, std::string_view attributesJSON);
inline constexpr const char* kSecretRefusal =
    "That looks like a password or key \u2014 Kestro doesn't keep those in memory.";

}  // namespace kestro::MemoryPaneRules
