/*
 * Picks the first link in a tool result that passes as a sign-in link. extract() checks the tool
 * name, has candidates() cut the text into links that parseLink() accepts, and asks isConnectURL()
 * about them in scan order. In the connection tool's results an https link can also pass by the
 * text before it, which contextBefore() supplies; otherwise host, path and query decide. Links
 * travel as views into the result text, so that text must outlive them; only the returned link is
 * a copy.
 */
#include "core/mcp/composio_connect_link.h"

#include "core/text/text.h"

#include <algorithm>

namespace kestro::ComposioConnectLink {

namespace {

constexpr std::size_t kContextCharacters = 48;
// The context is cut from at most this many bytes before the link, so a long result is not
// walked from its start for every link. 48 characters fit unless they average over 21 bytes.
constexpr std::size_t kContextWindowBytes = 1024;
constexpr std::size_t kMinLinkCharacters = 11;

// The backslash matters for JSON quoted inside JSON: there the link's closing quote is written \"
// and the link must end before the backslash.
bool isStop(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '<': case '>': case ')':
    case ']': case '}': case ',': case '\\':
      return true;
    default:
      return false;
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

struct Candidate {
  std::string_view link;
  std::size_t start = 0;  // byte offset in the text
};

// The parts of an absolute http(s) link that the link test reads.
struct LinkParts {
  std::string_view host;
  std::string_view path;
  std::string_view query;  // without the "?"
};

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that never stand unescaped in a URL, and percent signs without two hex digits,
// make the text no URL. Bytes of UTF-8 sequences pass (international hosts and paths).
bool hasURLCharacters(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, since a UTF-8 byte such as 0xF0 would be negative in a signed char and fall under
    // the 0x20 test.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
      case '%':
        if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
            !isHex(static_cast<unsigned char>(s[i + 2]))) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<LinkParts> parseLink(std::string_view link) {
  if (!hasURLCharacters(link)) return std::nullopt;
  std::string_view rest = link;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  LinkParts parts;
  std::string_view port;
  // Colons inside brackets belong to the address: "[::1]:8080" gives the host "::1" and the port
  // "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (parts.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  // An empty port passes, since all_of holds for no characters; "80x" does not.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;

  // The fragment goes first, so a "?" after the "#" opens no query and a marker in the fragment
  // does not count.
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  parts.path = rest.substr(0, question);
  if (question != std::string_view::npos) parts.query = rest.substr(question + 1);
  return parts;
}

std::string_view contextBefore(std::string_view text, std::size_t linkStart) {
  // For a link at byte 5000 the window starts at byte 3976; a link within the first 1024 bytes
  // gets all the text before it.
  std::size_t from = linkStart > kContextWindowBytes ? linkStart - kContextWindowBytes : 0;
  // Start on a character boundary, never inside a UTF-8 sequence.
  while (from > 0 && from < linkStart && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  const std::string_view window = text.substr(from, linkStart - from);
  const std::size_t characters = text::characterCount(window);
  if (characters <= kContextCharacters) return window;
  // With 60 characters in the window the first 12 are skipped; the count is turned into a byte
  // offset, as substr needs.
  return window.substr(text::byteOffsetOfCharacter(window, characters - kContextCharacters));
}

// The candidate links in scan order.
std::vector<Candidate> candidates(std::string_view text) {
  std::vector<Candidate> out;
  std::size_t cursor = 0;
  bool httpsLeft = true;
  while (cursor < text.size()) {
    std::size_t start = std::string_view::npos;
    if (httpsLeft) {
      start = text.find("https://", cursor);
      httpsLeft = start != std::string_view::npos;
    }
    if (start == std::string_view::npos) start = text.find("http://", cursor);
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < text.size() && !isStop(text[end])) ++end;
    const std::string_view link = text.substr(start, end - start);
    if (text::characterCount(link) >= kMinLinkCharacters && parseLink(link)) {
      out.push_back({link, start});
    }
    // A refused link is stepped over too. The end lies past the start, since no character of the
    // scheme is a stop, so the loop always advances.
    cursor = end;
  }
  return out;
}

bool isConnectURL(const Candidate& candidate, std::string_view text, bool keyNamesAdmit) {
  const std::string_view link = candidate.link;
  if (keyNamesAdmit && link.starts_with("https://")) {
    // Lower-cased so that "redirectUrl" meets the entry "redirecturl"; the key names must
    // therefore stay lower-case.
    const std::string lowerContext = text::lowercased(contextBefore(text, candidate.start));
    for (const auto& key : urlKeyNames()) {
      if (contains(lowerContext, key)) return true;
    }
  }
  // The candidate has already parsed once; this second pass fetches its parts.
  const auto parts = parseLink(link);
  if (!parts) return false;
  const std::string host = text::lowercased(parts->host);
  if (!contains(host, "composio")) return false;
  if (host.starts_with("connect.")) return true;
  // The "?" keeps a marker from forming across the seam: path "/au" and query "th=1" give
  // "/au?th=1", which does not hold "auth".
  const std::string pathAndQuery = text::lowercased(std::string(parts->path) + "?" + std::string(parts->query));
  for (const auto& marker : connectPathMarkers()) {
    if (contains(pathAndQuery, marker)) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& urlKeyNames() {
  static const std::vector<std::string> names{
      "redirect_url", "redirecturl",       "redirect_uri",     "connect_url",    "connecturl",     "connection_url",
      "auth_url",     "authurl",           "authorization_url", "authorizationurl", "activation_url", "activationurl"};
  return names;
}

const std::vector<std::string>& connectPathMarkers() {
  static const std::vector<std::string> markers{"connect", "auth", "oauth", "/s/"};
  return markers;
}

std::optional<std::string> extract(std::string_view toolName, std::string_view resultText) {
  if (!contains(toolName, "COMPOSIO")) return std::nullopt;
  const bool keyNamesAdmit = contains(toolName, "COMPOSIO_MANAGE_CONNECTIONS");
  for (const auto& candidate : candidates(resultText)) {
    if (isConnectURL(candidate, resultText, keyNamesAdmit)) return std::string(candidate.link);
  }
  return std::nullopt;
}

}  // namespace kestro::ComposioConnectLink
