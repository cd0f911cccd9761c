/*
 * Learns from finished tool calls which tool slugs, argument schemas and links are worth keeping,
 * and renders that knowledge as prompt text or as JSON. Results enter through observe, which runs
 * the static scanners over the text and passes what they find to the recording methods; schema
 * texts come in separately through recordSchemaText. Slugs and artifacts sit in vectors with the
 * newest at the back, so cuts take from the front and queries walk backwards. Public methods take
 * the mutex themselves and it is not recursive, so none of them may be called while it is held.
 * Slow work such as case mapping, parsing and rendering is mostly done on local copies outside the
 * lock.
 */
#include "core/mcp/composio_tool_memory.h"

#include "core/intents/composio_intent.h"
#include "core/json/json.h"
#include "core/text/iso_timestamp.h"
#include "core/text/local_time.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro {

namespace {

using Json = nlohmann::json;

// Smaller than maxSlugs, so with 40 slugs held the 15 oldest are left out of the prompt but still
// answer knownSlugs and knownToolkits.
constexpr std::size_t kSlugsInPrompt = 25;
constexpr double kRecentLinkSeconds = 172800;  // 48 hours

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<std::string> uppercasedAll(const std::vector<std::string>& slugs) {
  std::vector<std::string> out;
  out.reserve(slugs.size());
  for (const auto& slug : slugs) out.push_back(text::uppercased(slug));
  return out;
}

// Safe for any two times the clock holds, however far apart (a restored date may be old).
double secondsBetween(ComposioToolMemory::TimePoint earlier, ComposioToolMemory::TimePoint later) {
  return elapsedSeconds(earlier, later);
}

// A list of strings, or absent when the value is anything else.
std::optional<std::vector<std::string>> stringList(const Json& value) {
  // An empty array gives an empty list, which is not the same as absent: callers treat absent as a
  // spoiled file.
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

// The decoded file, before it replaces the state.
struct Snapshot {
  std::vector<std::string> slugs;
  std::vector<ComposioToolMemory::Artifact> artifacts;
  std::vector<std::string> schemaSlugs;
  std::vector<std::string> executedSlugs;
  std::map<std::string, std::string> schemaTexts;
};

// Decoding is all or nothing: one bad element anywhere gives an absent result, and the live state
// is not touched here. "slugs" and "artifacts" must be present, though either may be an empty
// array. Size limits are not applied here; restore does that.
std::optional<Snapshot> decodeSnapshot(std::string_view bytes) {
  const auto root = json::parseObject(bytes);
  if (!root) return std::nullopt;
  Snapshot snapshot;

  const auto slugs = root->find("slugs");
  if (slugs == root->end()) return std::nullopt;
  auto slugList = stringList(*slugs);
  if (!slugList) return std::nullopt;
  snapshot.slugs = std::move(*slugList);

  const auto artifacts = root->find("artifacts");
  if (artifacts == root->end() || !artifacts->is_array()) return std::nullopt;
  for (const auto& item : *artifacts) {
    if (!item.is_object()) return std::nullopt;
    const auto url = item.find("url");
    const auto label = item.find("label");
    const auto recordedAt = item.find("recordedAt");
    if (url == item.end() || !url->is_string() || label == item.end() || !label->is_string() ||
        recordedAt == item.end() || !recordedAt->is_string()) {
      return std::nullopt;
    }
    const auto date = parseIsoTimestamp(recordedAt->get_ref<const std::string&>());
    if (!date) return std::nullopt;
    snapshot.artifacts.push_back({url->get<std::string>(), label->get<std::string>(), *date});
  }

  // Optional members: absent or null reads as empty; any other type spoils the whole file.
  for (const auto& [key, target] : {std::pair{"schemaSlugs", &snapshot.schemaSlugs},
                                    std::pair{"executedSlugs", &snapshot.executedSlugs}}) {
    const auto it = root->find(key);
    if (it == root->end() || it->is_null()) continue;
    auto list = stringList(*it);
    if (!list) return std::nullopt;
    *target = std::move(*list);
  }
  if (const auto texts = root->find("schemaTexts"); texts != root->end() && !texts->is_null()) {
    if (!texts->is_object()) return std::nullopt;
    for (auto it = texts->begin(); it != texts->end(); ++it) {
      if (!it.value().is_string()) return std::nullopt;
      snapshot.schemaTexts.emplace(it.key(), it.value().get<std::string>());
    }
  }
  return snapshot;
}

}  // namespace

// --- InsertionOrderedSet ------------------------------------------------------------------------

void ComposioToolMemory::InsertionOrderedSet::insert(const std::string& value) {
  // Inserting a member again does not refresh its age. After inserting A, B, A the order is still
  // A, B, and trimOldest(1) removes A. The check on the insert result also keeps each value once
  // in order_, so both containers hold the same values.
  if (members_.insert(value).second) order_.push_back(value);
}

void ComposioToolMemory::InsertionOrderedSet::trimOldest(std::size_t keep) {
  while (order_.size() > keep) {
    // The member is erased first because front() is a reference into the deque, which pop_front
    // would end.
    members_.erase(order_.front());
    order_.pop_front();
  }
}

void ComposioToolMemory::InsertionOrderedSet::clear() {
  order_.clear();
  members_.clear();
}

// The age order is lost in this copy. A set restored from it takes alphabetical order as its
// insertion order.
std::vector<std::string> ComposioToolMemory::InsertionOrderedSet::sorted() const {
  std::vector<std::string> out(order_.begin(), order_.end());
  std::sort(out.begin(), out.end());
  return out;
}

// --- ComposioToolMemory -------------------------------------------------------------------------

ComposioToolMemory::ComposioToolMemory(NowFunction now, std::string zoneId)
    : now_(std::move(now)), zoneId_(std::move(zoneId)) {}

// The language makes initialisation of a local static thread-safe, so simultaneous first calls
// still build one instance.
ComposioToolMemory& ComposioToolMemory::shared() {
  static ComposioToolMemory memory;
  return memory;
}

ComposioToolMemory::TimePoint ComposioToolMemory::now() const {
  // An empty std::function throws when called, so the default constructor argument has to be
  // caught here and replaced by the system clock.
  return now_ ? now_() : std::chrono::system_clock::now();
}

// A successful call goes through up to three steps: slugs are recorded, links are gathered, and
// the gathered links become artifacts. Each helper locks for itself, so another thread may see the
// slugs before the links.
void ComposioToolMemory::observe(std::string_view toolName, const std::optional<std::string>& urlArgument,
                                 std::string_view resultText, bool success) {
  const std::string name = text::uppercased(toolName);
  if (!success) {
    evictSlugsNamedInNotFoundFailure(resultText);
    return;
  }

  // A substring test rather than equality, because the name can carry a server prefix, as in
  // "mcp__c__COMPOSIO_SEARCH_TOOLS".
  const bool isSchemaTool = contains(name, "COMPOSIO_GET_TOOL_SCHEMAS");
  const bool isMultiExecute = contains(name, "COMPOSIO_MULTI_EXECUTE");
  if (isSchemaTool || isMultiExecute || contains(name, "COMPOSIO_SEARCH_TOOLS")) {
    const auto found = extractSlugs(resultText);
    recordSlugs(found);
    // Search and execute results also name slugs, but naming one does not show its schema was
    // fetched. Marking those here would make needsSchemaFetch answer false too early.
    if (isSchemaTool) markSchemaFetched(found);
  }

  std::vector<std::string> links;
  if (isMultiExecute) {
    markExecuted(extractExecutedSlugs(resultText));
    links = extractArtifactURLs(resultText);
    rememberResultURLs(links);
  }

  // An open_url of a link that an execution result held: the user opened a result.
  if (urlArgument && text::startsWith(*urlArgument, "http") && toolName == "open_url") {
    // The comparison uses the identity, so a link opened with another query, fragment or letter
    // case still matches the one the result held.
    const std::string identity = urlIdentity(*urlArgument);
    bool known = false;
    {
      // The inner scope releases the mutex before record locks it again further down; holding it
      // longer would deadlock.
      std::lock_guard<std::mutex> guard(lock_);
      known = resultURLs_.contains(identity);
    }
    if (known) links.push_back(*urlArgument);
  }

  std::vector<Artifact> artifacts;
  // Read once, so all artifacts of one call carry the same time.
  const TimePoint recordedAt = now();
  for (const auto& link : links) {
    // Each link, whether scanned or opened, must pass this filter before it becomes an artifact; a
    // rejected one is dropped without affecting the others.
    if (auto kept = sanitizedArtifactURL(link)) {
      artifacts.push_back({std::move(*kept), std::string(toolName), recordedAt});
    }
  }
  record(artifacts);
}

// Two conditions must hold: the text says something is missing, and it speaks of a tool, slug or
// action. "File not found" alone evicts nothing, while "Tool GMAIL_SEND not found" removes that
// slug.
void ComposioToolMemory::evictSlugsNamedInNotFoundFailure(std::string_view resultText) {
  const std::string lower = text::lowercased(resultText);
  if (!contains(lower, "not found") && !contains(lower, "does not exist")) return;
  if (!contains(lower, "tool") && !contains(lower, "slug") && !contains(lower, "action")) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Searches the original text, not the lower-cased copy, because slugs are upper-case and would
  // never match there. Only the slug list shrinks; the schema and execution marks stay.
  std::erase_if(slugs_, [&](const std::string& slug) { return contains(resultText, slug); });
}

void ComposioToolMemory::recordSlugs(const std::vector<std::string>& slugs) {
  if (slugs.empty()) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& slug : slugs) {
    // A slug seen again is moved to the newest end instead of being duplicated: with A, B, C held,
    // recording A gives B, C, A. Slugs in regular use therefore outlast the cut below.
    if (const auto it = std::find(slugs_.begin(), slugs_.end(), slug); it != slugs_.end()) slugs_.erase(it);
    slugs_.push_back(slug);
  }
  // With 43 slugs the first 3 go. The size check is required, since end() minus 40 on a shorter
  // vector would point before its beginning.
  if (slugs_.size() > maxSlugs) slugs_.erase(slugs_.begin(), slugs_.end() - maxSlugs);
}

void ComposioToolMemory::markSchemaFetched(const std::vector<std::string>& slugs) {
  if (slugs.empty()) return;
  // Upper-casing happens before the lock is taken to keep the hold short. needsSchemaFetch
  // upper-cases its argument too, so the two sides meet on the same key.
  const auto keys = uppercasedAll(slugs);
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& key : keys) schemaSlugs_.insert(key);
  trimTrackedSlugs();
}

void ComposioToolMemory::markExecuted(const std::vector<std::string>& slugs) {
  if (slugs.empty()) return;
  const auto keys = uppercasedAll(slugs);
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& key : keys) executedSlugs_.insert(key);
  trimTrackedSlugs();
}

void ComposioToolMemory::trimTrackedSlugs() {
  schemaSlugs_.trimOldest(maxTrackedSlugs);
  executedSlugs_.trimOldest(maxTrackedSlugs);
}

void ComposioToolMemory::rememberResultURLs(const std::vector<std::string>& links) {
  if (links.empty()) return;
  std::vector<std::string> identities;
  identities.reserve(links.size());
  // Identities are stored rather than links, because observe and restore look up and fill this set
  // by identity.
  for (const auto& link : links) identities.push_back(urlIdentity(link));
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& identity : identities) resultURLs_.insert(identity);
  resultURLs_.trimOldest(maxResultURLs);
}

void ComposioToolMemory::record(const std::vector<Artifact>& artifacts) {
  if (artifacts.empty()) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& artifact : artifacts) {
    // Equality here is on the exact url, not on its identity, so two links to one page with
    // different queries take two of the five places.
    const auto it = std::find_if(artifacts_.begin(), artifacts_.end(),
                                 [&](const Artifact& held) { return held.url == artifact.url; });
    if (it != artifacts_.end()) artifacts_.erase(it);
    artifacts_.push_back(artifact);
  }
  if (artifacts_.size() > maxArtifacts) artifacts_.erase(artifacts_.begin(), artifacts_.end() - maxArtifacts);
}

void ComposioToolMemory::recordSchemaText(const std::vector<std::string>& slugs, std::string_view schemaText) {
  const std::string kept = text::prefix(schemaText, maxSchemaTextCharacters);
  if (kept.empty() || slugs.empty()) return;
  const auto keys = uppercasedAll(slugs);
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& key : keys) {
    // The key's old place in the order must go before it is appended again. With a key listed
    // twice, the trimming loop would count too many entries and could erase a text that was just
    // refreshed.
    if (schemaTexts_.count(key) != 0) std::erase(schemaTextOrder_, key);
    schemaTexts_[key] = kept;
    schemaTextOrder_.push_back(key);
  }
  // The limit counts slugs, not distinct texts: one schema text recorded under three slugs takes
  // three of the 16 places. Map and order shrink together, so each key stays in both or in
  // neither.
  while (schemaTextOrder_.size() > maxSchemaTexts) {
    schemaTexts_.erase(schemaTextOrder_.front());
    schemaTextOrder_.pop_front();
  }
}

std::vector<std::string> ComposioToolMemory::knownSlugs(std::string_view matching) const {
  const std::set<std::string> tokens = ComposioIntent::matchedServiceTokens(matching);
  // A text that names no service yields nothing, rather than every slug.
  if (tokens.empty()) return {};
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto it = slugs_.rbegin(); it != slugs_.rend(); ++it) {
    if (tokens.count(toolkit(*it)) != 0) out.push_back(*it);
  }
  return out;
}

std::string ComposioToolMemory::knownSchemaBlock(std::string_view matching) const {
  // knownSlugs locks and releases by itself, so this call must stay outside the locked scope
  // below. The state may change in between, which is harmless because a slug without a stored text
  // is simply passed over.
  const auto candidates = knownSlugs(matching);
  if (candidates.empty()) return {};
  std::vector<std::string> texts;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& candidate : candidates) {
      if (texts.size() == 2) break;
      const auto it = schemaTexts_.find(text::uppercased(candidate));
      if (it == schemaTexts_.end()) continue;
      // One fetch stores the same text under all its slugs, so without this check both places
      // could be filled by identical text. Since candidates run newest first, the texts of the
      // latest slugs win.
      if (std::find(texts.begin(), texts.end(), it->second) == texts.end()) texts.push_back(it->second);
    }
  }
  if (texts.empty()) return {};
  return "Argument schemas already known for tools this task needs \u2014 build COMPOSIO_MULTI_EXECUTE_TOOL "
         "arguments straight from these and do NOT call COMPOSIO_GET_TOOL_SCHEMAS or "
         "COMPOSIO_SEARCH_TOOLS:\n\n" +
         text::join(texts, "\n\n");
}

bool ComposioToolMemory::needsSchemaFetch(std::string_view slug) const {
  const std::string key = text::uppercased(slug);
  std::lock_guard<std::mutex> guard(lock_);
  if (schemaSlugs_.contains(key)) return false;
  // A successful execution counts as well as a fetch: the arguments were already accepted once.
  return !executedSlugs_.contains(key);
}

std::vector<std::string> ComposioToolMemory::slugsNeedingSchemas(std::string_view resultText) const {
  std::vector<std::string> out;
  for (auto& slug : extractSlugs(resultText)) {
    // Takes the lock anew for each slug, so this method must not hold it around the loop.
    if (needsSchemaFetch(slug)) out.push_back(std::move(slug));
  }
  return out;
}

std::optional<ComposioToolMemory::Artifact> ComposioToolMemory::latestArtifact(double within, TimePoint now) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (artifacts_.empty()) return std::nullopt;
  // Only the back element is judged. If it is too old the answer is absent, with no search through
  // the others.
  const Artifact& newest = artifacts_.back();
  if (secondsBetween(newest.recordedAt, now) <= within) return newest;
  return std::nullopt;
}

std::optional<ComposioToolMemory::Artifact> ComposioToolMemory::newestArtifact() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (artifacts_.empty()) return std::nullopt;
  return artifacts_.back();
}

std::vector<std::string> ComposioToolMemory::knownToolkits() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto it = slugs_.rbegin(); it != slugs_.rend(); ++it) {
    std::string name = toolkit(*it);
    // Walking from the newest and keeping the first occurrence places each toolkit by its latest
    // slug: GMAIL_A, SLACK_B, GMAIL_C gives gmail, slack.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

std::string ComposioToolMemory::promptBlock() const { return promptBlock(now()); }

std::string ComposioToolMemory::promptBlock(TimePoint now) const {
  std::vector<std::string> slugs;
  std::vector<Artifact> artifacts;
  {
    // Copies are taken together, so slugs and links come from the same moment and the text is
    // built without blocking other threads.
    std::lock_guard<std::mutex> guard(lock_);
    slugs = slugs_;
    artifacts = artifacts_;
  }

  std::vector<std::string> blocks;
  if (!slugs.empty()) {
    // With 40 slugs this copies positions 15 to 39. The min keeps the start inside the vector when
    // fewer than 25 are held.
    std::vector<std::string> newest(slugs.end() - static_cast<std::ptrdiff_t>(std::min(kSlugsInPrompt, slugs.size())),
                                    slugs.end());
    // Recency decides which slugs are chosen, the alphabet how they are listed, so the same
    // selection always renders the same text whatever order it was recorded in.
    std::sort(newest.begin(), newest.end());
    blocks.push_back(
        "Composio tool slugs already discovered (skip COMPOSIO_SEARCH_TOOLS when one of these fits the task): " +
        text::join(newest, ", ") +
        ". These are NAMES only \u2014 before the FIRST COMPOSIO_MULTI_EXECUTE_TOOL of any slug you "
        "haven't successfully executed, call COMPOSIO_GET_TOOL_SCHEMAS for it and build the "
        "arguments from that schema. Never guess argument names or pass a human-readable name "
        "where the schema asks for an id.");
  }

  std::vector<std::string> lines;
  const long long today = text::localTime(now, zoneId_).dayNumber;
  for (auto it = artifacts.rbegin(); it != artifacts.rend(); ++it) {
    // Measured in elapsed seconds, unlike the day word below; a link exactly 48 hours old is still
    // listed.
    if (secondsBetween(it->recordedAt, now) > kRecentLinkSeconds) continue;
    // Counts calendar days in the configured zone, not spans of 24 hours. A link recorded at 23:50
    // reads "yesterday" at 00:10, twenty minutes later, and one from Monday 02:00 reads "earlier"
    // on Wednesday at 01:00, after 47 hours. A time later than now gives zero or less and reads
    // "today".
    const long long days = today - text::localTime(it->recordedAt, zoneId_).dayNumber;
    const char* dayWord = days == 1 ? "yesterday" : days >= 2 ? "earlier" : "today";
    lines.push_back("- " + it->url + " (from " + it->label + ", " + dayWord + ")");
  }
  if (!lines.empty()) {
    blocks.push_back(
        "Links Kestro recently created or opened \u2014 when the user asks to see, open, or pull up a recent "
        "result (\"the doc from yesterday\", \"what I was working on\"), use open_url with the matching link "
        "instead of re-searching for it:\n" +
        text::join(lines, "\n"));
  }
  return text::join(blocks, "\n\n");
}

std::optional<std::string> ComposioToolMemory::snapshotJSON() const {
  std::vector<std::string> slugs;
  std::vector<Artifact> artifacts;
  std::vector<std::string> schemaSlugs;
  std::vector<std::string> executedSlugs;
  std::map<std::string, std::string> schemaTexts;
  {
    // One hold for all five copies, so the saved file never mixes two states. Result links are not
    // copied; restore derives a smaller set from the artifacts.
    std::lock_guard<std::mutex> guard(lock_);
    slugs = slugs_;
    artifacts = artifacts_;
    schemaSlugs = schemaSlugs_.sorted();
    executedSlugs = executedSlugs_.sorted();
    schemaTexts = schemaTexts_;
  }
  try {
    Json root = Json::object();
    root["slugs"] = slugs;
    Json items = Json::array();
    for (const auto& artifact : artifacts) {
      items.push_back(Json{{"label", artifact.label}, {"recordedAt", isoTimestamp(artifact.recordedAt)},
                           {"url", artifact.url}});
    }
    root["artifacts"] = std::move(items);
    root["schemaSlugs"] = schemaSlugs;
    root["executedSlugs"] = executedSlugs;
    // Left out when empty, which decodeSnapshot reads back as an empty map.
    if (!schemaTexts.empty()) root["schemaTexts"] = schemaTexts;
    // Text scraped from tool results may hold invalid UTF-8: write it as U+FFFD, never fail.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

bool ComposioToolMemory::restore(std::string_view json) {
  // Decoding, trimming and identity building finish before the lock is taken. The replacement then
  // happens in one hold, so other threads see either the old state or the new one.
  auto snapshot = decodeSnapshot(json);
  if (!snapshot) return false;
  auto& s = *snapshot;
  // Slugs and artifacts are saved oldest first, so the cut takes the front. The mark lists below
  // are saved alphabetically and carry no age, so they are simply shortened at the end.
  if (s.slugs.size() > maxSlugs) s.slugs.erase(s.slugs.begin(), s.slugs.end() - maxSlugs);
  if (s.artifacts.size() > maxArtifacts) s.artifacts.erase(s.artifacts.begin(), s.artifacts.end() - maxArtifacts);
  if (s.schemaSlugs.size() > maxTrackedSlugs) s.schemaSlugs.resize(maxTrackedSlugs);
  if (s.executedSlugs.size() > maxTrackedSlugs) s.executedSlugs.resize(maxTrackedSlugs);
  // The file does not hold the recording order of the texts: the first 16 by key stay, and that
  // order stands in for it.
  while (s.schemaTexts.size() > maxSchemaTexts) s.schemaTexts.erase(std::prev(s.schemaTexts.end()));
  // The snapshot has no list of result links, so the set is rebuilt from the artifacts. After a
  // restart, opening a remembered link is still recognised by observe, while result links that did
  // not stay among the artifacts are not.
  std::vector<std::string> identities;
  for (const auto& artifact : s.artifacts) identities.push_back(urlIdentity(artifact.url));

  std::lock_guard<std::mutex> guard(lock_);
  slugs_ = std::move(s.slugs);
  artifacts_ = std::move(s.artifacts);
  schemaSlugs_.clear();
  for (const auto& slug : s.schemaSlugs) schemaSlugs_.insert(slug);
  executedSlugs_.clear();
  for (const auto& slug : s.executedSlugs) executedSlugs_.insert(slug);
  schemaTexts_ = std::move(s.schemaTexts);
  schemaTextOrder_.clear();
  // Reads the map just moved in, so it has to follow that assignment. Each key enters the order
  // once, as recordSchemaText relies on.
  for (const auto& [key, value] : schemaTexts_) schemaTextOrder_.push_back(key);
  resultURLs_.clear();
  for (const auto& identity : identities) resultURLs_.insert(identity);
  return true;
}

void ComposioToolMemory::removeAll() {
  // Everything is cleared in one hold; the schema texts and their order in particular must empty
  // together, because trimming walks one to erase from the other.
  std::lock_guard<std::mutex> guard(lock_);
  slugs_.clear();
  artifacts_.clear();
  schemaSlugs_.clear();
  executedSlugs_.clear();
  schemaTexts_.clear();
  schemaTextOrder_.clear();
  resultURLs_.clear();
}

}  // namespace kestro
