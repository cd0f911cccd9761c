#include "core/memory/memory_observation.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::MemoryObservation {

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

std::int64_t wholeCount(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(kMaxCount) ? kMaxCount : static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return std::max<std::int64_t>(0, value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::floor(d) != d || d <= 0) return 0;
    // 2^63 is the first double beyond the count's range.
    return d >= 9223372036854775808.0 ? kMaxCount : static_cast<std::int64_t>(d);
  }
  return 0;
}

}  // namespace

Evidence Evidence::parse(std::optional<std::string_view> json) {
  Evidence evidence;
  if (!json) return evidence;
  auto object = json::parseObject(*json);
  if (!object) return evidence;
  if (auto sessions = object->find("sessions"); sessions != object->end()) evidence.sessions = wholeCount(*sessions);
  auto examples = object->find("examples");
  if (examples == object->end() || !examples->is_array()) return evidence;
  for (const auto& example : *examples) {
    if (!example.is_string()) continue;
    std::string cut = text::prefix(example.get_ref<const std::string&>(), maxExampleLength);
    if (text::isBlank(cut)) continue;
    evidence.examples.push_back(std::move(cut));
    if (evidence.examples.size() == maxExamples) break;
  }
  return evidence;
}

std::string Evidence::encoded() const {
  nlohmann::json object = nlohmann::json::object();
  object["examples"] = examples;
  object["sessions"] = sessions;
  std::string text = json::canonical(object);
  return text.empty() ? std::string(emptyEvidenceJSON) : text;
}

bool isForming(const MemoryEntity& entity) {
  return entity.provenance == MemoryProvenance::Observed && entity.isActive() &&
         entity.confidence < materializeConfidence;
}

bool isMaterialized(const MemoryEntity& entity) {
  return entity.provenance == MemoryProvenance::Observed && entity.isActive() &&
         entity.confidence >= materializeConfidence;
}

bool isSuppressed(const MemoryEntity& entity) {
  auto object = json::parseObject(entity.attributesJSON);
  if (!object) return false;
  auto member = object->find(std::string(suppressedAttributeKey));
  return member != object->end() && member->is_boolean() && member->get<bool>();
}

std::string suppressionKey(MemoryEntityKind kind, std::string_view name) {
  return std::string(rawValue(kind)) + "|" + text::nfc(text::trimmed(text::lowercased(name)));
}

double confidence(std::int64_t sessions, std::int64_t turns) {
  if (turns >= singleSessionTurnThreshold || sessions >= 3) return graduateConfidence;
  if (sessions == 2) return 0.8;
  return materializeConfidence;
}

Rated normalizedNew(std::optional<std::string_view> modelJSON) {
  Evidence evidence = Evidence::parse(modelJSON);
  evidence.sessions = 1;
  const double rating = confidence(1, static_cast<std::int64_t>(evidence.examples.size()));
  return {evidence.encoded(), rating};
}

Rated merged(std::optional<std::string_view> existingJSON, std::optional<std::string_view> newModelJSON) {
  Evidence evidence = Evidence::parse(existingJSON);
  const Evidence sighting = Evidence::parse(newModelJSON);
  const std::int64_t before = evidence.sessions == 0 ? 1 : evidence.sessions;
  evidence.sessions = before == kMaxCount ? kMaxCount : before + 1;

  std::vector<std::string> composed;
  for (const std::string& example : evidence.examples) composed.push_back(text::nfc(example));
  for (const std::string& example : sighting.examples) {
    std::string key = text::nfc(example);
    if (std::find(composed.begin(), composed.end(), key) != composed.end()) continue;
    composed.push_back(std::move(key));
    evidence.examples.push_back(example);
  }
  if (evidence.examples.size() > maxExamples)
    evidence.examples.erase(evidence.examples.begin(),
                            evidence.examples.end() - static_cast<std::ptrdiff_t>(maxExamples));
  return {evidence.encoded(), confidence(evidence.sessions, 0)};
}

}  // namespace kestro::MemoryObservation
