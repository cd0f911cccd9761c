/*
 * Narrows one string view step by step until only the host is left. The whole text is first
 * checked for forbidden characters, then scheme, authority, user information and port are split
 * off in that order, and a failed check gives an absent result at once. The order matters, because
 * a colon or an at sign means something different in each part.
 */
#include "core/tools/url_host.h"

namespace kestro {
namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that may never stand unescaped anywhere in a URL; bytes of UTF-8 sequences pass
// (hosts and paths with international characters are read as written).
bool isForbidden(unsigned char c) {
  // The byte is unsigned, so UTF-8 bytes from 0x80 up pass; as negative signed values they would
  // count as control characters.
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

bool hasValidCharacters(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (isForbidden(c)) return false;
    if (c == '%') {
      // Both hex digits must lie inside the text: for "%4" the size is 2, so 0 + 2 >= 2 refuses it
      // before any read past the end.
      if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
          !isHex(static_cast<unsigned char>(s[i + 2]))) {
        return false;
      }
    }
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char ch : scheme) {
    const auto c = static_cast<unsigned char>(ch);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> urlHost(std::string_view url) {
  if (url.empty() || !hasValidCharacters(url)) return std::nullopt;

  std::string_view rest = url;
  const auto colon = rest.find(':');
  const auto firstDelimiter = rest.find_first_of("/?#");
  // In "//h:80/x" the slash at 0 comes before the colon, so no scheme is looked for.
  if (colon != std::string_view::npos && (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
    // A colon before any slash is a scheme, or the text is no URL at all (a relative
    // reference may not have a colon in its first segment).
    if (!isValidScheme(rest.substr(0, colon))) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  // Cut before the search for '@', so that one in a path or query cannot move the host.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:80" has close at 4, which gives host "::1" and port "80".
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const auto portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      port = authority.substr(portColon + 1);
      // Refuses an IPv6 address without brackets, such as "::1".
      if (port.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  // An empty port, as in "h:", passes.
  for (char ch : port) {
    if (!isDigit(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return std::string(host);
}

}  // namespace kestro
