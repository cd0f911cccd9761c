#include "core/intents/browser_tab_context.h"

#include <map>
#include <vector>

#include <unicode/uchar.h>

#include "core/text/text.h"

namespace kestro::BrowserTabContext {

namespace {

constexpr std::string_view kDocumentHost = "docs.google.com";
constexpr std::string_view kDriveHost = "drive.google.com";

const std::map<std::string, std::string, std::less<>>& kindBySegment() {
  static const std::map<std::string, std::string, std::less<>> map{
      {"document", "Google Doc"},
      {"spreadsheets", "Google Sheet"},
      {"presentation", "Google Slides deck"},
      {"forms", "Google Form"},
      {"file", "Google Drive file"}};
  return map;
}

struct ParsedAddress {
  std::string host;  // lower-cased
  std::vector<std::string> pathComponents;
};

// Just enough of an address for the document test: scheme "://" authority path.
std::optional<ParsedAddress> parseAddress(std::string_view address) {
  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  for (char c : address.substr(0, schemeEnd)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  std::string_view rest = address.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view afterAuthority =
      authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    host = close == std::string_view::npos ? std::string_view{} : host.substr(0, close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  ParsedAddress parsed;
  parsed.host = text::asciiLower(host);
  const auto pathEnd = afterAuthority.find_first_of("?#");
  parsed.pathComponents = text::split(afterAuthority.substr(0, pathEnd), '/');
  return parsed;
}

bool isIdCharacter(char32_t c) {
  if (c == '-' || c == '_') return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

// The address is outside text: a page decides it. Brackets and line breaks are percent-encoded so
// that it can neither close the tab line early nor forge another bracketed hint or line.
std::string quotedAddress(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    switch (c) {
      case '[': out += "%5B"; break;
      case ']': out += "%5D"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace

std::optional<DriveDoc> driveDoc(std::string_view address) {
  const std::string trimmed = text::trimmed(address);
  const auto parsed = parseAddress(trimmed);
  if (!parsed) return std::nullopt;
  if (parsed->host != kDocumentHost && parsed->host != kDriveHost) return std::nullopt;
  const auto& parts = parsed->pathComponents;
  std::size_t d = 0;
  while (d < parts.size() && parts[d] != "d") ++d;
  if (d == parts.size() || d == 0 || d + 1 >= parts.size()) return std::nullopt;
  const auto kind = kindBySegment().find(text::lowercased(parts[d - 1]));
  if (kind == kindBySegment().end()) return std::nullopt;
  const std::string& id = parts[d + 1];
  if (text::characterCount(id) < 10) return std::nullopt;
  for (char32_t c : text::toUtf32(id)) {
    if (!isIdCharacter(c)) return std::nullopt;
  }
  return DriveDoc{kind->second, id};
}

std::optional<std::string> contextLine(const std::optional<std::string>& urlString) {
  if (!urlString) return std::nullopt;
  const std::string trimmed = text::trimmed(*urlString);
  if (trimmed.empty()) return std::nullopt;
  // The document test reads the whole address, so a long document address still yields its id.
  const auto doc = driveDoc(trimmed);
  std::string shown = trimmed;
  if (text::characterCount(shown) > maxQuotedURLLength) {
    shown = text::prefix(shown, maxQuotedURLLength) + "\u2026";
  }
  shown = quotedAddress(shown);
  if (doc) {
    return "[Browser tab: " + shown + " \u2014 the " + doc->kind +
           " the user is looking at; its document ID is " + doc->id + "]";
  }
  return "[Browser tab: " + shown + "]";
}

}  // namespace kestro::BrowserTabContext
