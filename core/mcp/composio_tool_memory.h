#pragma once
// What the agent loops have learnt about the tool-integration service (Composio), reached as one
// MCP server whose tools are meta-tools (search, schema fetch, multi-execute, ...):
// - the tool slugs seen in meta-tool results, so the model can skip a search;
// - which slugs had their argument schemas fetched or were executed, so the tool router can ask
//   for a schema fetch before a slug's first execution;
// - the schema texts themselves, so a later task can build arguments without fetching again;
// - links that execution results held, and recent links the user's tasks made or opened
//   (artifacts), so "open the doc from yesterday" is answered with open_url, not a new search.
//
// From this it renders two prompt blocks and turns itself into the JSON of
// "composio-knowledge.json" and back. It never touches files or the network itself: the
// knowledge store restores it once and saves it when callers have updated it.
//
// One process-wide instance (`shared()`) is used at once by the session, the tool router's tasks,
// the delegated agent and background threads. One non-recursive mutex guards all state; each
// operation holds it only for its own reads and writes (so `observe` is not atomic as a whole),
// and prompt text and JSON are built after it is released.
//
// Text rules: a slug is an upper-case identifier of a toolkit name and an action joined by
// underscores; its toolkit is its first segment, lower-cased. Case mapping is Unicode's full,
// locale-independent mapping; "contains" is a plain substring test; lengths count characters.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro {

class ComposioToolMemory {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using NowFunction = std::function<TimePoint()>;

  // A recent link.
  struct Artifact {
    std::string url;    // as it stood in the text
    std::string label;  // the tool name observe was given (the multi-execute tool, or open_url)
    TimePoint recordedAt;
    bool operator==(const Artifact&) const = default;
  };

  static constexpr std::size_t maxSlugs = 40;
  static constexpr std::size_t maxArtifacts = 5;
  static constexpr std::size_t maxTrackedSlugs = 200;  // schema-fetched and executed, each
  static constexpr std::size_t maxSchemaTexts = 16;
  static constexpr std::size_t maxSchemaTextCharacters = 2500;
  static constexpr std::size_t maxResultURLs = 100;

  // `now` stamps new artifacts and is the default of `promptBlock`; `zoneId` (an IANA id, empty
  // for the system's zone) decides the calendar days of "today" and "yesterday".
  explicit ComposioToolMemory(NowFunction now = {}, std::string zoneId = {});
  ComposioToolMemory(const ComposioToolMemory&) = delete;
  ComposioToolMemory& operator=(const ComposioToolMemory&) = delete;

  // The process-wide instance (system clock and zone), created on first use.
  static ComposioToolMemory& shared();

  // Learns from one finished tool call: its name, its string "url" argument if it had one, the
  // result text and whether it succeeded (the router passes false when every sub-tool of a
  // batch failed). A failure only evicts slugs that a "not found" text names.
  void observe(std::string_view toolName, const std::optional<std::string>& urlArgument,
               std::string_view resultText, bool success);
  // Upper-cased into the schema-fetched / executed sets (200 each; the oldest inserted leave).
  void markSchemaFetched(const std::vector<std::string>& slugs);
  void markExecuted(const std::vector<std::string>& slugs);
  // Merges artifacts: an equal url is replaced and moves to the newest end; 5 are kept.
  void record(const std::vector<Artifact>& artifacts);
  // Stores the first 2,500 characters of the text under every slug (upper-cased); 16 texts are
  // kept, the one recorded longest ago leaving first.
  void recordSchemaText(const std::vector<std::string>& slugs, std::string_view schemaText);

  // Known slugs of the services the text names (ComposioIntent::matchedServiceTokens), newest
  // first.
  std::vector<std::string> knownSlugs(std::string_view matching) const;
  // Up to two distinct stored schema texts of those slugs under a header; "" when none.
  std::string knownSchemaBlock(std::string_view matching) const;
  // True unless the slug's schema was fetched or the slug was executed.
  bool needsSchemaFetch(std::string_view slug) const;
  // The slugs a result names (extractSlugs) that still need a schema fetch, in their order.
  std::vector<std::string> slugsNeedingSchemas(std::string_view resultText) const;
  // The newest artifact when it was recorded at most `within` seconds before `now` (or after it).
  // Older artifacts are never answered.
  std::optional<Artifact> latestArtifact(double within, TimePoint now) const;
  std::optional<Artifact> newestArtifact() const;
  // Toolkits of the known slugs, newest first, each once.
  std::vector<std::string> knownToolkits() const;
  // The knowledge block for a prompt: the discovered slugs and the links of the last 48 hours;
  // "" when neither exists.
  std::string promptBlock(TimePoint now) const;
  std::string promptBlock() const;

  // The content of "composio-knowledge.json": pretty-printed, keys sorted, dates in UTC with
  // whole seconds ("2026-03-05T14:07:00Z"). Absent only when encoding fails.
  std::optional<std::string> snapshotJSON() const;
  // Replaces the state from a snapshot and answers true; bytes that do not decode (not JSON,
  // "slugs" or "artifacts" missing, a wrong type, a date in another form) change nothing and
  // answer false. Keeps the last 40 slugs, the last 5 artifacts, the first 200 of each slug mark
  // list and the first 16 schema texts by key.
  bool restore(std::string_view json);
  void removeAll();

  // --- Scanners: pure, no lock, any thread. Patterns are compiled once. ---

  // The six meta-tool names, never taken as slugs.
  static const std::set<std::string>& metaToolSlugs();
  // Up to 15 distinct slugs named anywhere in a meta-tool call's arguments.
  static std::vector<std::string> extractRequestedSlugs(std::string_view arguments);
  // Up to 15 distinct slugs given as the string value of a "tool_slug", "slug" or "name" key.
  static std::vector<std::string> extractSlugs(std::string_view resultText);
  // Up to 15 distinct slugs given as the value of a "tool_slug" key.
  static std::vector<std::string> extractExecutedSlugs(std::string_view resultText);
  // Up to 3 distinct http(s) links, trailing punctuation removed.
  static std::vector<std::string> extractArtifactURLs(std::string_view text);
  // The link cut before its query or fragment, trailing slashes removed, lower-cased.
  static std::string urlIdentity(std::string_view url);
  // The link unchanged, or absent when it must not be remembered: a sign-in page, the
  // integration service's own site, or a credential in the query or the fragment.
  static std::optional<std::string> sanitizedArtifactURL(std::string_view url);
  // The slug's first underscore-separated segment, lower-cased (the whole slug when it has none).
  static std::string toolkit(std::string_view slug);

  // Host markers of links that are never remembered.
  static constexpr std::string_view integrationServiceDomain = "composio.dev";
  static constexpr std::string_view googleSignInHost = "accounts.google.com";

 private:
  // A set that remembers the order of first insertion, so a cut removes the oldest members.
  class InsertionOrderedSet {
   public:
    void insert(const std::string& value);
    bool contains(const std::string& value) const { return members_.count(value) != 0; }
    std::size_t size() const { return members_.size(); }
    void trimOldest(std::size_t keep);
    void clear();
    std::vector<std::string> sorted() const;

   private:
    std::deque<std::string> order_;
    std::unordered_set<std::string> members_;
  };

  void evictSlugsNamedInNotFoundFailure(std::string_view resultText);
  void recordSlugs(const std::vector<std::string>& slugs);
  void rememberResultURLs(const std::vector<std::string>& links);
  void trimTrackedSlugs();  // with the lock held
  TimePoint now() const;

  NowFunction now_;
  std::string zoneId_;

  mutable std::mutex lock_;
  std::vector<std::string> slugs_;  // oldest first
  std::vector<Artifact> artifacts_;  // oldest first
  InsertionOrderedSet schemaSlugs_;
  InsertionOrderedSet executedSlugs_;
  std::map<std::string, std::string> schemaTexts_;
  std::deque<std::string> schemaTextOrder_;  // oldest first
  InsertionOrderedSet resultURLs_;
};

}  // namespace kestro
