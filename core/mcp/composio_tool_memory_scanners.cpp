// The text scanners of the tool memory: slugs in meta-tool arguments and results, links in
// execution results, link identity, links never to remember, a slug's toolkit.

#include "core/mcp/composio_tool_memory.h"

#include "core/text/regex.h"
#include "core/text/text.h"

#include <algorithm>
#include <array>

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

// The shared walk of the three slug scanners: candidates in order of position, skipping long
// ones, meta-tools and repeats, until 15 are taken.
std::vector<std::string> collectSlugs(const text::Regex& pattern, std::string_view text, bool wholeMatch) {
  std::vector<std::string> slugs;
  pattern.forEachMatch(text, [&](text::RegexMatch& match) {
    std::string candidate;
    if (wholeMatch) {
      candidate = std::move(match.text);
    } else if (!match.groups.empty() && match.groups[0]) {
      candidate = std::move(*match.groups[0]);
    } else {
      return true;
    }
    // Slugs are ASCII by their pattern: bytes are characters.
    if (candidate.size() > kMaxSlugCharacters) return true;
    if (ComposioToolMemory::metaToolSlugs().count(candidate) != 0) return true;
    if (std::find(slugs.begin(), slugs.end(), candidate) != slugs.end()) return true;
    slugs.push_back(std::move(candidate));
    return slugs.size() < kMaxSlugs;
  });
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
  return collectSlugs(requestedSlugPattern(), arguments, /*wholeMatch=*/true);
}

std::vector<std::string> ComposioToolMemory::extractSlugs(std::string_view resultText) {
  return collectSlugs(slugValuePattern(), resultText, /*wholeMatch=*/false);
}

std::vector<std::string> ComposioToolMemory::extractExecutedSlugs(std::string_view resultText) {
  return collectSlugs(executedSlugPattern(), resultText, /*wholeMatch=*/false);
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
