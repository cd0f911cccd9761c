/*
 * Converts a draft card to and from its JSON object, derives changed copies of it and writes the
 * briefing for carrying it out. Reading goes through small helpers that report absent, ok or
 * wrong, and fromJson decides field by field which of these refuses the card. The with... methods
 * leave the original untouched, so a caller has to store the copy they return for a change to
 * count.
 */
#include "core/proactive/morning_draft_item.h"

#include <nlohmann/json.hpp>

#include "core/text/iso_timestamp.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Item = MorningDraftItem;
using Json = nlohmann::json;

// The position of a text in these three tables is the numeric value of its enumerator. Reordering
// or inserting on one side alone would make cards read and write the wrong value.
constexpr std::string_view kKinds[] = {"draftable", "suggestion"};
constexpr std::string_view kStatuses[] = {"ready", "suggestion", "failed", "opened", "dismissed"};
constexpr std::string_view kTiers[] = {"chore", "substantive", "flagship", "insight"};

// Gives the enumerator at the matching position: "failed" sits at index 2 of kStatuses and becomes
// Status::failed. The match is exact, including case.
template <typename E, std::size_t N>
std::optional<E> fromTable(const std::string_view (&table)[N], std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == raw) return static_cast<E>(i);
  return std::nullopt;
}

// A field read from a card object: absent (or null), present, or of the wrong type.
enum class Read { absent, ok, wrong };

// Writes to the output only on ok; after absent or wrong it still holds its earlier value.
Read readString(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Read::absent;
  if (!it->is_string()) return Read::wrong;
  out = it->get<std::string>();
  return Read::ok;
}

Read readOptional(const Json& object, const char* key, std::optional<std::string>& out) {
  std::string value;
  const Read r = readString(object, key, value);
  if (r == Read::ok) out = std::move(value);
  return r;
}

// Elements are appended as they are checked, so a wrong result can leave the first few in the
// output. fromJson then discards the whole card.
Read readStrings(const Json& object, const char* key, std::vector<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Read::absent;
  if (!it->is_array()) return Read::wrong;
  for (const Json& element : *it) {
    if (!element.is_string()) return Read::wrong;
    out.push_back(element.get<std::string>());
  }
  return Read::ok;
}

}  // namespace

std::string_view rawText(Item::Kind kind) { return kKinds[static_cast<int>(kind)]; }
std::string_view rawText(Item::Status status) { return kStatuses[static_cast<int>(status)]; }
std::string_view rawText(Item::Tier tier) { return kTiers[static_cast<int>(tier)]; }
std::optional<Item::Kind> kindFromRaw(std::string_view raw) { return fromTable<Item::Kind>(kKinds, raw); }
std::optional<Item::Status> statusFromRaw(std::string_view raw) { return fromTable<Item::Status>(kStatuses, raw); }
std::optional<Item::Tier> tierFromRaw(std::string_view raw) { return fromTable<Item::Tier>(kTiers, raw); }

Item Item::withStatus(Status newStatus) const {
  Item copy = *this;
  copy.status = newStatus;
  return copy;
}

Item Item::withFailure(std::string_view note) const {
  Item copy = *this;
  copy.status = Status::failed;
  copy.failureNote = text::prefix(note, failureNoteLimit);
  return copy;
}

// An earlier failure note is not cleared here, so a card that failed and was then built carries
// both notes.
Item Item::withBuiltArtifact(std::optional<std::string> builtArtifact, std::string_view note) const {
  Item copy = *this;
  copy.status = Status::ready;
  copy.artifact = std::move(builtArtifact);
  copy.resultNote = text::prefix(note, resultNoteLimit);
  return copy;
}

// A plan of "Find the file" and "Draft a reply" becomes "1) Find the file 2) Draft a reply" after
// the lead-in sentence. An empty plan or app list adds no sentence at all.
std::string Item::executionBriefing() const {
  std::vector<std::string> parts{taskPrompt};
  if (!plan.empty()) {
    std::vector<std::string> steps;
    for (std::size_t i = 0; i < plan.size(); ++i) steps.push_back(std::to_string(i + 1) + ") " + plan[i]);
    parts.push_back("You already worked this out overnight \u2014 follow that plan and start now instead of re-deciding how: " +
                    text::join(steps, " "));
  }
  if (!apps.empty()) parts.push_back("It runs through " + text::join(apps, ", ") + ".");
  return text::join(parts, " ");
}

// Unset optional fields are left out rather than written as null, while empty lists are written as
// empty arrays. The creation time is held in whole seconds, so a fraction does not survive a round
// trip.
Json Item::toJson() const {
  Json object = Json::object();
  object["id"] = id;
  object["createdAt"] = isoTimestamp(createdAt);
  object["title"] = title;
  object["blurb"] = blurb;
  object["taskPrompt"] = taskPrompt;
  object["plan"] = plan;
  object["apps"] = apps;
  object["kind"] = rawText(kind);
  object["status"] = rawText(status);
  object["tier"] = rawText(tier);
  if (because) object["because"] = *because;
  if (evidence) object["evidence"] = *evidence;
  if (failureNote) object["failureNote"] = *failureNote;
  if (artifact) object["artifact"] = *artifact;
  if (resultNote) object["resultNote"] = *resultNote;
  object["dedupeKey"] = dedupeKey;
  return object;
}

std::optional<Item> Item::fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  Item item;
  // These five are required: absent and null refuse the card just as a wrong type does. An empty
  // string passes.
  for (auto [key, field] : {std::pair<const char*, std::string*>{"id", &item.id}, {"title", &item.title},
                            {"blurb", &item.blurb}, {"taskPrompt", &item.taskPrompt}, {"dedupeKey", &item.dedupeKey}})
    if (readString(object, key, *field) != Read::ok) return std::nullopt;

  std::string created;
  if (readString(object, "createdAt", created) != Read::ok) return std::nullopt;
  const auto when = parseIsoTimestamp(created);
  if (!when) return std::nullopt;
  item.createdAt = *when;

  // One buffer serves kind, status and tier in turn. Each text must be turned into its value
  // before the next read overwrites it.
  std::string raw;
  if (readString(object, "kind", raw) != Read::ok) return std::nullopt;
  const auto kind = kindFromRaw(raw);
  if (readString(object, "status", raw) != Read::ok) return std::nullopt;
  const auto status = statusFromRaw(raw);
  if (!kind || !status) return std::nullopt;
  item.kind = *kind;
  item.status = *status;
  switch (readString(object, "tier", raw)) {
    case Read::wrong:
      return std::nullopt;
    // Tier may be missing, in which case the card counts as a chore; a tier that is present but
    // unknown still refuses the card.
    case Read::absent:
      item.tier = Tier::chore;
      break;
    case Read::ok: {
      const auto tier = tierFromRaw(raw);
      if (!tier) return std::nullopt;
      item.tier = *tier;
    }
  }

  // Only a wrong type refuses from here on. An absent list stays empty and an absent optional
  // stays unset.
  if (readStrings(object, "plan", item.plan) == Read::wrong) return std::nullopt;
  if (readStrings(object, "apps", item.apps) == Read::wrong) return std::nullopt;
  for (auto [key, field] : {std::pair<const char*, std::optional<std::string>*>{"because", &item.because},
                            {"evidence", &item.evidence}, {"failureNote", &item.failureNote},
                            {"artifact", &item.artifact}, {"resultNote", &item.resultNote}})
    if (readOptional(object, key, *field) == Read::wrong) return std::nullopt;
  return item;
}

}  // namespace kestro
