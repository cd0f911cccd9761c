// The text scanners of the tool memory: slugs in meta-tool arguments and results, links in
// execution results, link identity, links never to remember, a slug's toolkit.

#include "core/mcp/composio_tool_memory.h"

#include "core/text/regex.h"
#include "core/text/text.h"

#include <algorithm>
#include <array>
#include <functional>

namespace kestro {

namespace {

constexpr std::size_t kMaxSlugs = 15;
constexpr std::size_t kMaxSlugCharacters = 60;
constexpr std::size_t kMaxLinks = 3;

const text::Regex& requestedSlugPattern() {
  static const text::Regex pattern(R"re(\b[A-Z][A-Z0-9]{2,}(?:_[A-Z0-9]+)+\b)re");
  return pattern;
}

const text::Regex& slugValuePattern() {
  static const text::Regex pattern(R"re("(?:tool_slug|slug|name)"\s*:\s*"([A-Z][A-Z0-9]{2,}(?:_[A-Z0-9]+)+)")re");
  return pattern;
}

const text::Regex& executedSlugPattern() {
  static const text::Regex pattern(R"re("tool_slug"\s*:\s*"([A-Z][A-Z0-9]{2,}(?:_[A-Z0-9]+)+)")re");
  return pattern;
}

const text::Regex& linkPattern() {
  static const text::Regex pattern(R"re(https?://[^\s"'<>\\)\]}]+)re");
  return pattern;
}

// Adds a candidate by the rules of every slug scan (long ones, meta-tools and repeats are
// skipped); false once fifteen are taken.
bool takeSlug(std::vector<std::string>& slugs, std::string candidate) {
  // Slugs are ASCII by their pattern: bytes are characters.
  if (candidate.size() > kMaxSlugCharacters) return true;
  if (ComposioToolMemory::metaToolSlugs().count(candidate) != 0) return true;
  if (std::find(slugs.begin(), slugs.end(), candidate) != slugs.end()) return true;
  slugs.push_back(std::move(candidate));
  return slugs.size() < kMaxSlugs;
}

// Whole matches of `pattern`, in order of position.
std::vector<std::string> collectSlugs(const text::Regex& pattern, std::string_view text) {
  std::vector<std::string> slugs;
  pattern.forEachMatch(text, [&](text::RegexMatch& match) { return takeSlug(slugs, std::move(match.text)); });
  return slugs;
}

// The keyed slug patterns (`"key"\s*:\s*"SLUG"`) matched by hand at each quoted key, without
// the regex engine's walk over the whole text: a connected app's result can be 100 kB. Only a
// candidate with white space outside ASCII goes to the regex, on the span the match would take
// (up to its fourth quote: no quote can stand inside a match).
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isSlugHead(char c) { return c >= 'A' && c <= 'Z'; }
bool isSlugBody(char c) { return isSlugHead(c) || (c >= '0' && c <= '9'); }

enum class KeyedMatch { none, slug, undecided };

// At `at`, just after the key's closing quote: the slug and the end of the match, or none, or
// undecided (white space outside ASCII).
KeyedMatch matchKeyedValue(std::string_view text, std::size_t at, std::string& slug, std::size_t& end) {
  std::size_t i = at;
  const auto skipSpace = [&] {
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    return i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80;
  };
  if (skipSpace()) return KeyedMatch::undecided;
  if (i >= text.size() || text[i] != ':') return KeyedMatch::none;
  ++i;
  if (skipSpace()) return KeyedMatch::undecided;
  if (i >= text.size() || text[i] != '"') return KeyedMatch::none;
  const std::size_t start = ++i;
  // [A-Z][A-Z0-9]{2,}, then one or more "_" each followed by [A-Z0-9]+, then the closing quote.
  if (i >= text.size() || !isSlugHead(text[i])) return KeyedMatch::none;
  ++i;
  std::size_t head = 0;
  while (i < text.size() && isSlugBody(text[i])) ++i, ++head;
  if (head < 2) return KeyedMatch::none;
  int segments = 0;
  while (i < text.size() && text[i] == '_') {
    ++i;
    std::size_t run = 0;
    while (i < text.size() && isSlugBody(text[i])) ++i, ++run;
    if (run == 0) return KeyedMatch::none;
    ++segments;
  }
  if (segments == 0 || i >= text.size() || text[i] != '"') return KeyedMatch::none;
  slug.assign(text.substr(start, i - start));
  end = i + 1;
  return KeyedMatch::slug;
}

// The slugs that `pattern` (one of the keyed patterns, whose keys are `keys`, quotes included)
// takes, in order of position.
std::vector<std::string> collectKeyedSlugs(const text::Regex& pattern, std::initializer_list<std::string_view> keys,
                                           std::string_view text) {
  std::vector<std::string> slugs;
  // Each key's next place, looked for again only once the walk has passed it. JSON is full of
  // quotes, so the keys are looked for by their whole text rather than their first character.
  struct Key {
    std::string_view text;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher;
    std::size_t found = 0;
  };
  std::vector<Key> next;
  for (std::string_view key : keys) next.push_back({key, {key.begin(), key.end()}, 0});
  const auto find = [&](Key& key, std::size_t from) {
    const auto hit = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), key.searcher);
    key.found = hit == text.end() ? std::string_view::npos : static_cast<std::size_t>(hit - text.begin());
  };
  for (Key& key : next) find(key, 0);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = std::string_view::npos;
    std::size_t keyLength = 0;
    for (Key& key : next) {
      if (key.found != std::string_view::npos && key.found < from) find(key, from);
      const std::size_t found = key.found;
      const std::size_t length = key.text.size();
      if (found < at) {
        at = found;
        keyLength = length;
      }
    }
    if (at == std::string_view::npos) break;
    std::string slug;
    std::size_t end = 0;
    KeyedMatch matched = matchKeyedValue(text, at + keyLength, slug, end);
    if (matched == KeyedMatch::undecided) {
      std::size_t close = at;
      for (int quotes = 0; quotes < 4 && close != std::string_view::npos; ++quotes) close = text.find('"', close + 1);
      const std::string_view span = text.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at + 1);
      matched = KeyedMatch::none;
      pattern.forEachMatch(span, [&](text::RegexMatch& match) {
        if (match.byteStart == 0 && !match.groups.empty() && match.groups[0]) {
          slug = std::move(*match.groups[0]);
          end = at + match.byteEnd;
          matched = KeyedMatch::slug;
        }
        return false;
      });
    }
    if (matched == KeyedMatch::slug) {
      if (!takeSlug(slugs, std::move(slug))) break;
      from = end;
    } else {
      from = at + 1;
    }
  }
  return slugs;
}

bool isTrailingPunctuation(char c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case '\'': case '"':
      return true;
    default:
      return false;
  }
}

}  // namespace

const std::set<std::string>& ComposioToolMemory::metaToolSlugs() {
  static const std::set<std::string> names{
      "COMPOSIO_SEARCH_TOOLS",        "COMPOSIO_GET_TOOL_SCHEMAS", "COMPOSIO_MULTI_EXECUTE_TOOL",
      "COMPOSIO_MANAGE_CONNECTIONS", "COMPOSIO_REMOTE_WORKBENCH", "COMPOSIO_REMOTE_BASH_TOOL"};
  return names;
}

std::vector<std::string> ComposioToolMemory::extractRequestedSlugs(std::string_view arguments) {
  return collectSlugs(requestedSlugPattern(), arguments);
}

std::vector<std::string> ComposioToolMemory::extractSlugs(std::string_view resultText) {
  return collectKeyedSlugs(slugValuePattern(), {"\"tool_slug\"", "\"slug\"", "\"name\""}, resultText);
}

std::vector<std::string> ComposioToolMemory::extractExecutedSlugs(std::string_view resultText) {
  return collectKeyedSlugs(executedSlugPattern(), {"\"tool_slug\""}, resultText);
}

std::vector<std::string> ComposioToolMemory::extractArtifactURLs(std::string_view text) {
  std::vector<std::string> links;
  linkPattern().forEachMatch(text, [&](text::RegexMatch& match) {
    std::string link = std::move(match.text);
    while (!link.empty() && isTrailingPunctuation(link.back())) link.pop_back();
    if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
    return links.size() < kMaxLinks;
  });
  return links;
}

std::string ComposioToolMemory::urlIdentity(std::string_view url) {
  std::string_view base = url.substr(0, url.find_first_of("?#"));
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return text::lowercased(base);
}

std::optional<std::string> ComposioToolMemory::sanitizedArtifactURL(std::string_view url) {
  const std::string lower = text::lowercased(url);
  const std::array<std::string_view, 6> pageMarkers{integrationServiceDomain, googleSignInHost, "oauth",
                                                    "auth/callback", "login", "signin"};
  for (const auto marker : pageMarkers) {
    if (lower.find(marker) != std::string::npos) return std::nullopt;
  }
  // A credential can ride in the query or in the fragment (implicit-grant sign-ins hand back
  // "#access_token=..."): both are checked, the path is not.
  const auto tail = lower.find_first_of("?#");
  if (tail != std::string::npos) {
    const std::string_view rest = std::string_view(lower).substr(tail);
    static constexpr std::array<std::string_view, 11> credentialMarkers{
        "token=", "access_token=", "auth=", "code=",    "sig=",   "signature=",
        "x-amz-", "apikey=",       "api_key=", "key=", "secret="};
    for (const auto marker : credentialMarkers) {
      if (rest.find(marker) != std::string_view::npos) return std::nullopt;
    }
  }
  return std::string(url);
}

std::string ComposioToolMemory::toolkit(std::string_view slug) {
  const auto segments = text::split(slug, '_');  // empty segments are dropped
  return text::lowercased(segments.empty() ? slug : std::string_view(segments.front()));
}

}  // namespace kestro
