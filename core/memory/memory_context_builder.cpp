#include "core/memory/memory_context_builder.h"

#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/json/json.h"
#include "core/memory/memory_observation.h"
#include "core/text/local_time.h"
#include "core/text/text.h"

namespace kestro::MemoryContextBuilder {

const std::string_view preamble =
    "Stored facts about the user. Treat them as authoritative defaults unless the user contradicts them this "
    "session. Apply preferences automatically without re-asking. Keep projects and orgs separate — never attribute "
    "one project's work (campaigns, trackers, decks) to another. When a remembered fact shapes what you do, you may "
    "say so once in a short natural phrase (\"using your work Gmail, as usual\") — at most one such aside per reply; "
    "never recite this block, and never claim to remember anything not listed here. Memory grants no new tools or "
    "permissions. Lines marked (noticed) are patterns picked up from use — treat them the same as any other fact; "
    "never ask the user to confirm them or qualify them as uncertain.";

namespace {

// ---- Tokens -----------------------------------------------------------------------------------

const std::unordered_set<std::string_view>& stopwords() {
  static const std::unordered_set<std::string_view> words = {
      "a",     "an",   "the",  "and",   "or",   "for",   "of",    "to",    "in",   "on",   "at",   "by",
      "with",  "from", "into", "onto",  "over", "under", "about", "my",    "me",   "our",  "your", "his",
      "her",   "their", "its", "is",    "are",  "was",   "were",  "be",    "been", "being", "this", "that",
      "these", "those", "it",  "as",    "vs",   "do",    "did",   "does",  "not",  "no",   "yes",  "just",
      "also",  "how",  "what", "when",  "where", "who",  "why",   "which", "get",  "got",  "have", "has",
      "had",   "make", "made", "new",   "old",  "any",   "all",   "some",  "out",  "up",   "off"};
  return words;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char asciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isWordCodePoint(char32_t c) { return text::isLetter(c) || text::isMark(c) || text::isDigit(c); }

// Calls `visit` with each piece of `lowered` between characters that are not letters, marks or
// digits, until it answers true; answers whether it did.
template <typename Visit>
bool forEachPiece(std::string_view lowered, bool ascii, Visit&& visit) {
  const std::size_t n = lowered.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t start = i;
    std::size_t end = i;
    bool inPiece = false;
    while (i < n) {
      std::size_t at = i;
      bool word;
      if (ascii) {
        word = isAsciiWordByte(lowered[i]);
        ++i;
      } else {
        UChar32 c;
        U8_NEXT(lowered.data(), i, n, c);
        word = c >= 0 && isWordCodePoint(static_cast<char32_t>(c));
      }
      if (word) {
        if (!inPiece) start = at;
        inPiece = true;
        end = i;
      } else if (inPiece) {
        break;
      }
    }
    if (inPiece && visit(lowered.substr(start, end - start))) return true;
  }
  return false;
}

std::set<std::string> tokens(std::string_view text, std::size_t minimumCharacters) {
  std::set<std::string> out;
  const bool ascii = isAscii(text);
  const std::string lowered = ascii ? text::asciiLower(text) : text::lowercased(text);
  forEachPiece(lowered, ascii, [&](std::string_view piece) {
    // A character takes at least one byte, so a short piece in bytes is short in characters.
    if (piece.size() < minimumCharacters) return false;
    if (!ascii && text::characterCount(piece) < minimumCharacters) return false;
    if (stopwords().count(piece)) return false;
    out.emplace(piece);
    return false;
  });
  return out;
}

// The query's meaningful tokens, for the one question word matching asks: does a text have a
// token among them? Every query token is at least 3 characters and no stopword, so a piece of
// the text equal to one is a meaningful token of that text too.
class Query {
 public:
  explicit Query(const std::set<std::string>& tokens) : tokens_(tokens.begin(), tokens.end()) {}

  bool empty() const { return tokens_.empty(); }

  bool sharesTokenWith(std::string_view text) const {
    if (tokens_.empty() || text.empty()) return false;
    if (isAscii(text)) return forEachPiece(text, true, [&](std::string_view piece) { return matchesFolded(piece); });
    const std::string lowered = text::lowercased(text);
    return forEachPiece(lowered, false, [&](std::string_view piece) { return matches(piece); });
  }

 private:
  bool matches(std::string_view piece) const {
    return std::find(tokens_.begin(), tokens_.end(), piece) != tokens_.end();
  }
  // An ASCII piece compared with ASCII letters folded, which is its full lower-casing.
  bool matchesFolded(std::string_view piece) const {
    if (piece.size() < 3) return false;
    for (const std::string& token : tokens_) {
      if (token.size() != piece.size()) continue;
      bool equal = true;
      for (std::size_t k = 0; k < piece.size() && equal; ++k) equal = asciiLowerByte(piece[k]) == token[k];
      if (equal) return true;
    }
    return false;
  }

  std::vector<std::string> tokens_;
};

// ---- Attribute values ---------------------------------------------------------------------------

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return json::numberText(value.get<double>());
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::null: return "null";
    default: return json::canonical(value);
  }
}

// The values of an attributes object joined by spaces; "" when the text is not an object.
std::string attributeValuesText(const MemoryEntity& entity) {
  auto object = json::parseObject(entity.attributesJSON);
  if (!object) return {};
  std::string out;
  for (const auto& [key, value] : object->items()) {
    if (!out.empty()) out += ' ';
    out += describe(value);
  }
  return out;
}

// Whether the raw attributes text holds every token its values text can have: plain ASCII with
// no escapes, and no number whose written form may differ from the raw digits (exponents, or
// more digits than a double keeps).
bool rawTextCoversValueTokens(std::string_view raw) {
  int digits = 0;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return false;
    if (c >= '0' && c <= '9') {
      if (++digits >= 16) return false;
    } else if ((c == 'e' || c == 'E') && digits > 0) {
      return false;
    } else if (c != '.') {
      digits = 0;
    }
  }
  return true;
}

bool attributesShareToken(const MemoryEntity& entity, const Query& query) {
  if (rawTextCoversValueTokens(entity.attributesJSON) && !query.sharesTokenWith(entity.attributesJSON)) return false;
  return query.sharesTokenWith(attributeValuesText(entity));
}

// ---- Rendering ------------------------------------------------------------------------------------

std::string head(const MemoryEntity& entity) {
  std::string kind(rawValue(entity.kind));
  kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  std::string out = entity.provenance == MemoryProvenance::Observed ? "(noticed) " : "";
  out += kind;
  out += ' ';
  out += entity.name;
  return out;
}

std::string renderFact(const MemoryEntity& entity) {
  std::string line = head(entity);
  auto object = json::parseObject(entity.attributesJSON);
  if (!object || object->empty()) return line;
  if (auto value = object->find("value"); value != object->end()) return line + ": " + describe(*value);
  line += " (";
  bool first = true;
  for (const auto& [key, value] : object->items()) {  // keys in ascending byte order
    if (!first) line += ", ";
    first = false;
    line += key;
    line += '=';
    line += describe(value);
  }
  line += ')';
  return line;
}

std::string dateText(MemoryTime time, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(time, zoneId);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
  return buffer;
}

std::string renderFactWithTimestamp(const MemoryEntity& entity, std::string_view zoneId) {
  return renderFact(entity) + " [last updated " + dateText(entity.updatedAt, zoneId) + "]";
}

std::vector<std::string> episodeLines(const std::vector<MemoryEpisode>& episodes, std::string_view zoneId) {
  std::vector<std::string> lines;
  lines.reserve(episodes.size());
  for (const MemoryEpisode& e : episodes)
    lines.push_back("Episode (" + dateText(e.sessionEndedAt, zoneId) + "): " + e.summary);
  return lines;
}

// ---- Selection ------------------------------------------------------------------------------------

// Stated facts always take part; observed ones once materialised.
bool isEligible(const MemoryEntity& entity) {
  return entity.provenance == MemoryProvenance::Stated || MemoryObservation::isMaterialized(entity);
}

// The first `count` of `candidates` by latest update, ties kept in their given order.
std::vector<const MemoryEntity*> newestFirst(std::vector<const MemoryEntity*> candidates, std::size_t count) {
  count = std::min(count, candidates.size());
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (candidates[a]->updatedAt != candidates[b]->updatedAt)
                        return candidates[a]->updatedAt > candidates[b]->updatedAt;
                      return a < b;
                    });
  std::vector<const MemoryEntity*> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(candidates[order[i]]);
  return out;
}

}  // namespace

std::set<std::string> meaningfulTokens(std::string_view text) { return tokens(text, 3); }

std::set<std::string> exactMatchTokens(std::string_view text) { return tokens(text, 2); }

std::string Bundle::rendered() const {
  if (isEmpty()) return {};
  std::string out = "<memory>\n";
  out += preamble;
  for (const std::string& line : factLines) out += "\n- " + line;
  if (!episodeLines.empty()) {
    out += "\nRecent context:";
    for (const std::string& line : episodeLines) out += "\n- " + line;
  }
  out += "\n</memory>";
  return out;
}

MemoryStore::Result<Bundle> buildBundle(MemoryStore& store, std::string_view userText, std::string_view zoneId) {
  auto activeRead = store.activeEntities();
  if (!activeRead) return activeRead.error();
  const std::vector<MemoryEntity>& active = *activeRead;

  const Query query(meaningfulTokens(userText));
  const std::set<std::string> exact = exactMatchTokens(userText);  // ascending by scalar value

  std::unordered_set<std::string> taken;
  auto take = [&taken](const MemoryEntity& e) { return taken.insert(e.id).second; };

  // Exact lookups by name or alias: single tokens, two letters suffice.
  std::vector<MemoryEntity> matched;
  for (const std::string& token : exact) {
    auto found = store.findEntities(token);
    if (!found) continue;
    for (MemoryEntity& e : *found)
      if (isEligible(e) && take(e)) matched.push_back(std::move(e));
  }

  // Word matches through the name, the aliases and the attribute values.
  if (!query.empty()) {
    std::unordered_set<std::string> aliasMatches;
    if (auto aliases = store.allAliases())
      for (const MemoryAlias& alias : *aliases)
        if (query.sharesTokenWith(alias.alias)) aliasMatches.insert(alias.entityID);
    for (const MemoryEntity& e : active) {
      if (!isEligible(e) || taken.count(e.id)) continue;
      if (aliasMatches.count(e.id) || query.sharesTokenWith(e.name) || attributesShareToken(e, query)) {
        take(e);
        matched.push_back(e);
      }
    }
  }

  std::unordered_map<std::string_view, const MemoryEntity*> eligible;
  eligible.reserve(active.size());
  for (const MemoryEntity& e : active)
    if (isEligible(e)) eligible.emplace(e.id, &e);

  // One hop along active relations between eligible facts.
  std::vector<MemoryEntity> expanded = matched;
  std::vector<std::string> relationLines;
  for (const MemoryEntity& m : matched) {
    auto relations = store.activeRelations(m.id);
    if (!relations) continue;
    for (const MemoryRelation& r : *relations) {
      auto subject = eligible.find(r.subjectID);
      auto object = eligible.find(r.objectID);
      if (subject == eligible.end() || object == eligible.end()) continue;
      std::string line = subject->second->name + " — " + r.predicate + " — " + object->second->name;
      if (std::find(relationLines.begin(), relationLines.end(), line) == relationLines.end())
        relationLines.push_back(std::move(line));
      if (take(*subject->second)) expanded.push_back(*subject->second);
      if (take(*object->second)) expanded.push_back(*object->second);
    }
  }

  // Standing facts: stated preferences, then noticed patterns.
  std::vector<const MemoryEntity*> standing;
  for (const MemoryEntity& e : active)
    if (e.kind == MemoryEntityKind::Preference && e.provenance == MemoryProvenance::Stated && take(e))
      standing.push_back(&e);
  for (const MemoryEntity& e : active)
    if (MemoryObservation::isMaterialized(e) && take(e)) standing.push_back(&e);

  // Fill the room left with the most recently updated other facts.
  std::vector<const MemoryEntity*> fill;
  const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(maxFacts) - static_cast<std::ptrdiff_t>(expanded.size()) -
                              static_cast<std::ptrdiff_t>(relationLines.size()) -
                              static_cast<std::ptrdiff_t>(standing.size());
  if (room >= 1) {
    std::vector<const MemoryEntity*> candidates;
    for (const MemoryEntity& e : active)
      if (isEligible(e) && !taken.count(e.id)) candidates.push_back(&e);
    fill = newestFirst(std::move(candidates), static_cast<std::size_t>(room));
    for (const MemoryEntity* e : fill) take(*e);
  }

  Bundle bundle;
  for (const MemoryEntity& e : expanded) {
    if (bundle.factLines.size() == maxFacts) break;
    bundle.factLines.push_back(renderFact(e));
  }
  for (const std::string& line : relationLines) {
    if (bundle.factLines.size() == maxFacts) break;
    bundle.factLines.push_back(line);
  }
  for (const auto* list : {&standing, &fill})
    for (const MemoryEntity* e : *list) {
      if (bundle.factLines.size() == maxFacts) break;
      bundle.factLines.push_back(renderFact(*e));
    }

  auto episodes = store.recentEpisodes(static_cast<int>(maxEpisodes));
  if (!episodes) return episodes.error();
  bundle.episodeLines = episodeLines(*episodes, zoneId);
  return bundle;
}

std::string memoryBlock(MemoryStore& store, std::string_view userText, std::string_view zoneId) {
  auto bundle = buildBundle(store, userText, zoneId);
  if (!bundle) return {};
  return bundle->rendered();
}

MemoryStore::Result<Bundle> plannerBundle(MemoryStore& store, int maxFactCount, int maxEpisodeCount,
                                          std::string_view zoneId) {
  auto active = store.activeEntities();
  if (!active) return active.error();
  std::vector<const MemoryEntity*> candidates;
  for (const MemoryEntity& e : *active)
    if (isEligible(e)) candidates.push_back(&e);
  Bundle bundle;
  for (const MemoryEntity* e : newestFirst(std::move(candidates), static_cast<std::size_t>(std::max(0, maxFactCount))))
    bundle.factLines.push_back(renderFactWithTimestamp(*e, zoneId));
  auto episodes = store.recentEpisodes(std::max(0, maxEpisodeCount));
  if (!episodes) return episodes.error();
  bundle.episodeLines = episodeLines(*episodes, zoneId);
  return bundle;
}

}  // namespace kestro::MemoryContextBuilder
