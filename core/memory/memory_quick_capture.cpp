/*
 * Turns one fact into a patch of a single op. A blank name ends the work first; otherwise the kind
 * and details are normalized and the active facts are searched by name, so that a match becomes an
 * update by id and no match becomes an add.
 */
#include "core/memory/memory_quick_capture.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::MemoryQuickCapture {

Outcome patch(std::string_view kindRaw, std::string_view name, std::string_view details,
              const std::vector<MemoryEntity>& existingActive) {
  Outcome outcome;
  const std::string trimmedName = text::trimmed(name);
  if (trimmedName.empty()) {
    outcome.reply = std::string(kEmptyNameReply);
    return outcome;
  }
  const std::optional<MemoryEntityKind> givenKind = memoryEntityKind(text::lowercased(text::trimmed(kindRaw)));
  const MemoryEntityKind kind = givenKind.value_or(MemoryEntityKind::Other);

  // Absent for blank details: an add then gets "{}", while an update passes the absence on instead
  // of an empty object.
  std::optional<std::string> attributes;
  if (const std::string value = text::trimmed(details); !value.empty()) {
    std::string written = json::canonicalEscapingSlash(nlohmann::json{{"value", value}});
    attributes = written.empty() ? std::string("{}") : std::move(written);
  }

  const std::string key = text::trimmed(text::lowercased(trimmedName));
  const auto sameName = [&](const MemoryEntity& e) { return text::trimmed(text::lowercased(e.name)) == key; };
  const MemoryEntity* match = nullptr;
  // The first match wins, so the order of the list decides between facts of the same name.
  // MemoryStore::activeEntities lists the oldest first.
  for (const MemoryEntity& e : existingActive)
    if (e.kind == kind && sameName(e)) {
      match = &e;
      break;
    }
  // A kind the caller named is meant: a person "Paris" is not the place "Paris".
  if (!match && !givenKind)
    for (const MemoryEntity& e : existingActive)
      if (sameName(e)) {
        match = &e;
        break;
      }

  if (match) {
    outcome.kind = Outcome::Case::update;
    outcome.patch.ops.emplace_back(PatchEntityUpdate{match->id, std::nullopt, attributes, std::nullopt});
    outcome.existingName = match->name;
    return outcome;
  }
  PatchEntity add;
  add.kind = kind;
  add.name = trimmedName;
  add.attributesJSON = attributes.value_or("{}");
  outcome.kind = Outcome::Case::add;
  outcome.patch.ops.emplace_back(std::move(add));
  return outcome;
}

}  // namespace kestro::MemoryQuickCapture
