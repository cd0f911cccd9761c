#include "core/memory/memory_context_builder.h"

#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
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

constexpr bool isAsciiWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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

// The ASCII bytes that belong to words: letters and digits.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> word{};
  for (int c = 0; c < 256; ++c) word[static_cast<std::size_t>(c)] = c < 0x80 && isAsciiWordByte(static_cast<char>(c));
  return word;
}();

// The query's meaningful tokens, for the one question word matching asks: does a text have a
// token among them? Every query token is at least 3 characters and no stopword, so a piece of
// the text equal to one is a meaningful token of that text too.
class Query {
 public:
  explicit Query(const std::set<std::string>& tokens) : tokens_(tokens.begin(), tokens.end()) {
    for (const std::string& token : tokens_) {
      if (token.size() < 64) lengths_ |= std::uint64_t{1} << token.size();
      else longTokens_ = true;
      const auto* p = reinterpret_cast<const unsigned char*>(token.data());
      const std::uint32_t head = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
      heads_[bucket(head) >> 6] |= std::uint64_t{1} << (bucket(head) & 63);
      if (std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) digitTokens_ = true;
    }
  }

  bool empty() const { return tokens_.empty(); }

  // Whether one of the text's meaningful tokens is a query token.
  bool sharesTokenWith(std::string_view text) const {
    if (tokens_.empty() || text.size() < 3) return false;
    if (auto ascii = asciiSharesToken(text)) return *ascii;
    const std::string lowered = text::lowercased(text);
    return forEachPiece(lowered, false, [&](std::string_view piece) {
      return std::find(tokens_.begin(), tokens_.end(), piece) != tokens_.end();
    });
  }

  // Whether an attributes text needs reading in full: some word of its raw text is a query
  // token, or the raw text may not show the words of its values as written. Escapes and text
  // that is not ASCII can hide any word; a number is written back in its shortest form, which
  // can only change tokens that hold a digit. Otherwise no value can share a token with the
  // query.
  bool attributesNeedReading(std::string_view raw) const {
    if (tokens_.empty()) return false;
    bool hiding = false;
    for (char c : raw) hiding |= static_cast<unsigned char>(c) >= 0x80 || c == '\\';
    if (hiding || (digitTokens_ && numbersMayChange(raw))) return true;
    return asciiSharesToken(raw).value_or(true);
  }

 private:
  static std::uint32_t bucket(std::uint32_t head) { return (head * 2654435761u) >> 20; }  // 12 bits

  static bool isWordByte(unsigned char c) { return kWordBytes[c]; }

  // For ASCII text: its words are its runs of ASCII letters and digits, and ASCII letters fold to
  // their lower case. Each 3-byte window is looked up among the query tokens' first three bytes
  // (letters folded by setting bit 5, which digits already have); only a hit at the start of a
  // word is compared in full. Absent when the text is not ASCII.
  std::optional<bool> asciiSharesToken(std::string_view text) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] >= 0x80) return std::nullopt;
      window = ((window << 8) | (p[i] | 0x20u)) & 0xFFFFFFu;
      if (i < 2) continue;
      const std::uint32_t head = ((window & 0xFF) << 16) | (window & 0xFF00) | (window >> 16);
      const std::uint32_t b = bucket(head);
      if ((heads_[b >> 6] >> (b & 63) & 1) == 0) continue;
      const std::size_t start = i - 2;
      if (start > 0 && isWordByte(p[start - 1])) continue;  // inside a word, not at its start
      std::size_t end = start;
      while (end < n && isWordByte(p[end])) ++end;
      if (end - start >= 3 && wordMatches(text, start, end)) return true;
    }
    return false;
  }

  // A number whose written-back form may differ from its raw digits: any fraction (trailing
  // zeros are dropped, small ones take an exponent), an exponent, or more digits than a double
  // keeps. Plain integers are written back as they stand.
  static bool numbersMayChange(std::string_view raw) {
    int digits = 0;
    bool afterPoint = false;
    for (char c : raw) {
      if (c >= '0' && c <= '9') {
        if (afterPoint || ++digits >= 16) return true;
      } else if (((c == 'e' || c == 'E') && digits > 0)) {
        return true;
      } else {
        afterPoint = c == '.' && digits > 0;
        digits = 0;
      }
    }
    return false;
  }

  bool wordMatches(std::string_view text, std::size_t start, std::size_t end) const {
    const std::size_t length = end - start;
    if (length < 64 ? (lengths_ >> length & 1) == 0 : !longTokens_) return false;
    const std::string_view piece = text.substr(start, length);
    for (const std::string& token : tokens_) {
      if (token.size() != length) continue;
      bool equal = true;
      for (std::size_t k = 0; k < length && equal; ++k) equal = asciiLowerByte(piece[k]) == token[k];
      if (equal) return true;
    }
    return false;
  }

  std::vector<std::string> tokens_;
  std::uint64_t lengths_ = 0;  // bit n: some token has n bytes
  bool longTokens_ = false;
  bool digitTokens_ = false;
  std::array<std::uint64_t, 64> heads_{};  // buckets of the tokens' first three bytes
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
std::string attributeValuesText(std::string_view attributesJSON) {
  auto object = json::parseObject(attributesJSON);
  if (!object) return {};
  std::string out;
  for (const auto& [key, value] : object->items()) {
    if (!out.empty()) out += ' ';
    out += describe(value);
  }
  return out;
}

bool attributesShareToken(std::string_view attributesJSON, const Query& query) {
  return query.attributesNeedReading(attributesJSON) && query.sharesTokenWith(attributeValuesText(attributesJSON));
}

// ---- Rendering ------------------------------------------------------------------------------------

// A stored text as it may stand in the block: on one line (every line break a space), and
// unable to open or close a memory block ("<memory>", "</memory>", any spacing or case, have
// their "<" written "&lt;"), so that a fact can never end the block early or start another.
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      out += ' ';
      continue;
    }
    // U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9) break lines too.
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') {
      out += ' ';
      ++i;
      continue;
    }
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += ' ';
      i += 2;
      continue;
    }
    if (c == '<') {
      std::size_t k = i + 1;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '/')) ++k;
      std::string word;
      for (std::size_t n = 0; n < 6 && k + n < text.size(); ++n) word += asciiLowerByte(text[k + n]);
      if (word == "memory") {
        out += "&lt;";
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string head(const MemoryEntity& entity) {
  std::string kind(rawValue(entity.kind));
  kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  std::string out = entity.provenance == MemoryProvenance::Observed ? "(noticed) " : "";
  out += kind;
  out += ' ';
  out += entity.name;
  return out;
}

std::string renderFactLineRaw(const MemoryEntity& entity) {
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

std::string renderFactLine(const MemoryEntity& entity) { return oneLine(renderFactLineRaw(entity)); }

std::string dateText(MemoryTime time, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(time, zoneId);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
  return buffer;
}

std::string renderFactWithTimestamp(const MemoryEntity& entity, std::string_view zoneId) {
  return renderFactLine(entity) + " [last updated " + dateText(entity.updatedAt, zoneId) + "]";
}

std::vector<std::string> episodeLines(const std::vector<MemoryEpisode>& episodes, std::string_view zoneId) {
  std::vector<std::string> lines;
  lines.reserve(episodes.size());
  for (const MemoryEpisode& e : episodes)
    lines.push_back("Episode (" + dateText(e.sessionEndedAt, zoneId) + "): " + oneLine(e.summary));
  return lines;
}

// ---- Selection ------------------------------------------------------------------------------------

// Stated facts always take part; observed ones once materialised.
bool isEligible(const MemoryEntity& entity) {
  return entity.provenance == MemoryProvenance::Stated || MemoryObservation::isMaterialized(entity);
}

bool isEligible(const MemoryStore::ActiveEntityRow& row) {
  return row.provenance != "observed" || row.confidence >= MemoryObservation::materializeConfidence;
}

// A stored time as one number that orders as the time text does: the digits of
// "yyyy-MM-ddTHH:mm:ss.SSSZ" read as one decimal number. Absent for any other text.
std::optional<std::int64_t> timeKey(std::string_view text) {
  static constexpr int kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z')
    return std::nullopt;
  std::int64_t key = 0;
  for (int at : kDigitAt) {
    const char c = text[static_cast<std::size_t>(at)];
    if (c < '0' || c > '9') return std::nullopt;
    key = key * 10 + (c - '0');
  }
  return key;
}

// Where an active entity stands in "oldest first": creation time, then the order rows were
// stored, as the store's reads of active entities order them.
struct AgeKey {
  std::int64_t created;
  std::int64_t rowid;
  bool operator<(const AgeKey& other) const {
    return created != other.created ? created < other.created : rowid < other.rowid;
  }
};

// "Newest first" by last update, equal updates in oldest-first order.
struct RecencyKey {
  std::int64_t updated;
  AgeKey age;
  bool operator<(const RecencyKey& other) const {
    return updated != other.updated ? updated > other.updated : age < other.age;
  }
};

// The `limit` smallest keys offered. Keys collect in a buffer of twice the limit; a full buffer
// is cut back to its `limit` smallest, whose largest then turns away every key not below it.
template <typename Key>
class Smallest {
 public:
  explicit Smallest(std::size_t limit) : limit_(limit) { keys_.reserve(2 * limit); }
  void offer(const Key& key) {
    if (limit_ == 0 || (bar_ && !(key < *bar_))) return;
    keys_.push_back(key);
    if (keys_.size() == 2 * limit_) {
      std::nth_element(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(limit_ - 1), keys_.end());
      keys_.resize(limit_);
      bar_ = *std::max_element(keys_.begin(), keys_.end());
    }
  }
  // A key that every key worth offering is below; none while fewer than `limit` were offered.
  const Key* bar() const { return bar_ ? &*bar_ : nullptr; }
  std::vector<Key> sorted() const {
    std::vector<Key> out = keys_;
    std::sort(out.begin(), out.end());
    if (out.size() > limit_) out.resize(limit_);
    return out;
  }

 private:
  std::size_t limit_;
  std::vector<Key> keys_;
  std::optional<Key> bar_;
};

// Creation as the reads of active entities order it; a text that is not a stored time sorts
// after every stored one.
std::int64_t createdKey(std::string_view text) {
  return timeKey(text).value_or(std::numeric_limits<std::int64_t>::max());
}

// The last update as the record reader reads it: a text that is not a stored time stands for
// the store's current time.
std::int64_t updatedKey(MemoryStore& store, std::string_view text) {
  if (auto key = timeKey(text)) return *key;
  return *timeKey(isoTimestampMilliseconds(store.now()));
}

// Offers a row to the newest-first list, reading its creation time only when it can matter.
void offerNewest(Smallest<RecencyKey>& newest, MemoryStore& store, const MemoryStore::ActiveEntityRow& row) {
  const std::int64_t updated = updatedKey(store, row.updatedAt);
  const RecencyKey* bar = newest.bar();
  if (bar && updated < bar->updated) return;
  newest.offer({updated, {createdKey(row.createdAt), row.rowid}});
}

}  // namespace

std::string renderFact(const MemoryEntity& entity) { return renderFactLine(entity); }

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

// The selection reads the active facts once, as one scan that keeps only what can reach the
// block: the word matches, the first standing facts of each kind and the newest facts for the
// fill. At most `maxFacts` of each of the last three can be shown: when there is room for a fill
// at all, fewer than `maxFacts` facts are taken before it, so the newest `maxFacts` always hold
// the fill; the standing lists likewise.
namespace {

MemoryStore::Result<Bundle> selectForTurn(MemoryStore& store, std::string_view userText, std::string_view zoneId) {
  const Query query(meaningfulTokens(userText));
  const std::set<std::string> exact = exactMatchTokens(userText);  // ascending by scalar value

  std::set<std::string, std::less<>> taken;
  auto take = [&taken](const MemoryEntity& e) { return taken.insert(e.id).second; };

  // Exact lookups by name or alias: single tokens, two letters suffice.
  std::vector<MemoryEntity> matched;
  for (const std::string& token : exact) {
    auto found = store.findEntities(token);
    if (!found) continue;
    for (MemoryEntity& e : *found)
      if (isEligible(e) && take(e)) matched.push_back(std::move(e));
  }

  // Word matches through the aliases are known by entity before the scan.
  std::set<std::string> aliasMatches;
  if (!query.empty()) {
    if (auto aliases = store.allAliases())
      for (const MemoryAlias& alias : *aliases)
        if (query.sharesTokenWith(alias.alias)) aliasMatches.insert(alias.entityID);
  }

  // The scan knows rows, not ids: the rows already taken and the rows matched through an alias.
  std::unordered_set<std::int64_t> takenRows;
  std::unordered_set<std::int64_t> aliasRows;
  for (const MemoryEntity& e : matched)
    if (auto row = store.rowOf(e.id); row && *row) takenRows.insert(**row);
  for (const std::string& id : aliasMatches)
    if (auto row = store.rowOf(id); row && *row) aliasRows.insert(**row);

  std::vector<AgeKey> wordMatches;
  Smallest<AgeKey> preferences(maxFacts);
  Smallest<AgeKey> noticed(maxFacts);
  Smallest<RecencyKey> newest(maxFacts);
  auto scanned = store.scanActiveEntities([&](const MemoryStore::ActiveEntityRow& row) {
    if (!isEligible(row)) return;
    if (!query.empty() && !takenRows.count(row.rowid) &&
        (aliasRows.count(row.rowid) || query.sharesTokenWith(row.name) ||
         attributesShareToken(row.attributesJSON, query)))
      wordMatches.push_back({createdKey(row.createdAt), row.rowid});
    if (row.provenance == "observed") noticed.offer({createdKey(row.createdAt), row.rowid});
    else if (row.kind == "preference") preferences.offer({createdKey(row.createdAt), row.rowid});
    offerNewest(newest, store, row);
  });
  if (scanned) return *scanned;

  auto fetch = [&store](std::int64_t rowid) -> MemoryStore::Result<std::optional<MemoryEntity>> {
    return store.entityAtRow(rowid);
  };
  std::sort(wordMatches.begin(), wordMatches.end());
  for (const AgeKey& key : wordMatches) {
    auto e = fetch(key.rowid);
    if (!e) return e.error();
    if (*e && take(**e)) matched.push_back(std::move(**e));
  }

  // One hop along active relations between eligible active facts.
  std::map<std::string, std::optional<MemoryEntity>, std::less<>> ends;
  auto eligibleEnd = [&](const std::string& id) -> const MemoryEntity* {
    auto found = ends.find(id);
    if (found == ends.end()) {
      std::optional<MemoryEntity> end;
      if (auto read = store.entity(id); read && *read && (*read)->isActive() && isEligible(**read)) end = **read;
      found = ends.emplace(id, std::move(end)).first;
    }
    return found->second ? &*found->second : nullptr;
  };
  std::vector<MemoryEntity> expanded = matched;
  std::vector<std::string> relationLines;
  for (const MemoryEntity& m : matched) {
    auto relations = store.activeRelations(m.id);
    if (!relations) continue;
    for (const MemoryRelation& r : *relations) {
      const MemoryEntity* subject = eligibleEnd(r.subjectID);
      const MemoryEntity* object = eligibleEnd(r.objectID);
      if (!subject || !object) continue;
      std::string line = oneLine(subject->name + " — " + r.predicate + " — " + object->name);
      if (std::find(relationLines.begin(), relationLines.end(), line) == relationLines.end())
        relationLines.push_back(std::move(line));
      if (take(*subject)) expanded.push_back(*subject);
      if (take(*object)) expanded.push_back(*object);
    }
  }

  // Standing facts (stated preferences, then noticed patterns) and the fill, only while there is
  // room for them.
  std::vector<MemoryEntity> standing;
  std::vector<MemoryEntity> fill;
  // Standing facts past the lines left are never shown, and once there are that many no fill
  // is made, so none past them is read.
  const std::size_t used = expanded.size() + relationLines.size();
  if (used < maxFacts) {
    const std::size_t left = maxFacts - used;
    for (const Smallest<AgeKey>* group : {&preferences, &noticed})
      for (const AgeKey& key : group->sorted()) {
        if (standing.size() == left) break;
        auto e = fetch(key.rowid);
        if (!e) return e.error();
        if (*e && take(**e)) standing.push_back(std::move(**e));
      }
    const std::size_t room = left - standing.size();
    for (const RecencyKey& key : newest.sorted()) {
      if (fill.size() == room) break;
      auto e = fetch(key.age.rowid);
      if (!e) return e.error();
      if (*e && take(**e)) fill.push_back(std::move(**e));
    }
  }

  Bundle bundle;
  for (const MemoryEntity& e : expanded) {
    if (bundle.factLines.size() == maxFacts) break;
    bundle.factLines.push_back(renderFactLine(e));
  }
  for (const std::string& line : relationLines) {
    if (bundle.factLines.size() == maxFacts) break;
    bundle.factLines.push_back(line);
  }
  for (const auto* list : {&standing, &fill})
    for (const MemoryEntity& e : *list) {
      if (bundle.factLines.size() == maxFacts) break;
      bundle.factLines.push_back(renderFactLine(e));
    }

  auto episodes = store.recentEpisodes(static_cast<int>(maxEpisodes));
  if (!episodes) return episodes.error();
  bundle.episodeLines = episodeLines(*episodes, zoneId);
  return bundle;
}

MemoryStore::Result<Bundle> selectForPlanner(MemoryStore& store, int maxFactCount, int maxEpisodeCount,
                                             std::string_view zoneId);

}  // namespace

// Both selections read one snapshot of the file: a write that lands between their reads cannot
// leave a relation line without its facts.
MemoryStore::Result<Bundle> buildBundle(MemoryStore& store, std::string_view userText, std::string_view zoneId) {
  std::optional<MemoryStore::Result<Bundle>> result;
  auto failure = store.readTransaction([&]() -> MemoryStore::Status {
    result.emplace(selectForTurn(store, userText, zoneId));
    return result->ok() ? std::nullopt : std::optional(result->error());
  });
  if (failure) return *failure;
  return std::move(*result);
}

MemoryStore::Result<Bundle> plannerBundle(MemoryStore& store, int maxFactCount, int maxEpisodeCount,
                                          std::string_view zoneId) {
  std::optional<MemoryStore::Result<Bundle>> result;
  auto failure = store.readTransaction([&]() -> MemoryStore::Status {
    result.emplace(selectForPlanner(store, maxFactCount, maxEpisodeCount, zoneId));
    return result->ok() ? std::nullopt : std::optional(result->error());
  });
  if (failure) return *failure;
  return std::move(*result);
}

std::string memoryBlock(MemoryStore& store, std::string_view userText, std::string_view zoneId) {
  auto bundle = buildBundle(store, userText, zoneId);
  if (!bundle) return {};
  return bundle->rendered();
}

namespace {

MemoryStore::Result<Bundle> selectForPlanner(MemoryStore& store, int maxFactCount, int maxEpisodeCount,
                                             std::string_view zoneId) {
  Smallest<RecencyKey> newest(static_cast<std::size_t>(std::max(0, maxFactCount)));
  auto scanned = store.scanActiveEntities([&](const MemoryStore::ActiveEntityRow& row) {
    if (isEligible(row)) offerNewest(newest, store, row);
  });
  if (scanned) return *scanned;
  Bundle bundle;
  for (const RecencyKey& key : newest.sorted()) {
    auto e = store.entityAtRow(key.age.rowid);
    if (!e) return e.error();
    if (*e) bundle.factLines.push_back(renderFactWithTimestamp(**e, zoneId));
  }
  auto episodes = store.recentEpisodes(std::max(0, maxEpisodeCount));
  if (!episodes) return episodes.error();
  bundle.episodeLines = episodeLines(*episodes, zoneId);
  return bundle;
}

}  // namespace

}  // namespace kestro::MemoryContextBuilder
