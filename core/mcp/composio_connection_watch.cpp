/*
 * Works out by text matching alone what a result, a stall text or a task says about an app
 * connection. isActive is the positional part: it turns regex matches and toolkit mentions into
 * spans of UTF-16 units and compares their distances. The denial and missing-connection checks
 * look for fixed phrases in the lower-cased text, the first adding a regex for its short tokens.
 * toolkitSlug pulls a slug out by regex, while toolkitHint searches a task's normalised words for
 * known service markers. Patterns, phrase lists and the marker table are function-local statics,
 * built on first use and only read afterwards.
 */
#include "core/mcp/composio_connection_watch.h"

#include "core/intents/composio_intent.h"
#include "core/text/regex.h"
#include "core/text/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace kestro::ComposioConnectionWatch {

namespace {

// Measured between facing edges and inclusive: a gap of 200 still counts, 201 does not.
constexpr std::size_t kMaxActiveDistance = 200;

// A half-open range in UTF-16 code units.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The first two tests make an empty span overlap nothing. Touching spans such as [0,5) and [5,9)
// do not overlap either, because the ends are exclusive.
bool overlaps(const Span& a, const Span& b) {
  return a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end;
}

// The gap between facing ends: [2,7) and [10,16) are 3 apart in either order, while touching or
// overlapping spans give 0.
std::size_t distance(const Span& a, const Span& b) {
  if (overlaps(a, b)) return 0;
  return a.end <= b.start ? b.start - a.end : (a.start >= b.end ? a.start - b.end : 0);
}

// UTF-16 offsets of the byte offsets of a valid UTF-8 text (index = byte offset).
std::vector<std::uint32_t> utf16Offsets(std::string_view s) {
  // One slot more than there are bytes, so the end of a match that reaches the end of the text can
  // be looked up too. For the bytes C3 A9 78 ("é", "x") the table is 0, 1, 1, 2.
  std::vector<std::uint32_t> offsets(s.size() + 1);
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    offsets[i] = units;
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: counted with its lead
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  offsets[s.size()] = units;
  return offsets;
}

// `units` must come from this same text, since the byte offsets of the matches index it directly.
std::vector<Span> tokenRanges(std::string_view text, const text::Regex& pattern,
                              const std::vector<std::uint32_t>& units) {
  std::vector<Span> spans;
  for (const auto& match : pattern.allMatches(text)) spans.push_back({units[match.byteStart], units[match.byteEnd]});
  return spans;
}

std::size_t nearest(const Span& from, const std::vector<Span>& spans) {
  // With no spans the result stays at this maximum, farther than any real distance.
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const auto& span : spans) best = std::min(best, distance(from, span));
  return best;
}

// The word boundaries keep "inactive" and "disconnected" out, but the second word of "not
// connected" does match here; isActive removes it by overlap.
const text::Regex& activeWords() {
  static const text::Regex pattern(R"re(\bactive\b|\bconnected\b)re", text::Regex::CaseInsensitive);
  return pattern;
}

const text::Regex& inactiveWords() {
  static const text::Regex pattern(
      R"re(\binactive\b|\bdisconnected\b|not\s+connected|\binitiated\b|\binitializing\b|\bpending\b|\bexpired\b|\bfailed\b|\berror\b)re",
      text::Regex::CaseInsensitive);
  return pattern;
}

// "403" neither inside a longer number nor part of an id ("msg-403", "x403", "403_b");
// "forbidden" as a word.
const text::Regex& deniedTokens() {
  static const text::Regex pattern(R"re((?<![\w\-])403(?![\w\-])|\bforbidden\b)re", text::Regex::CaseInsensitive);
  return pattern;
}

// The phrases must be lower-case already, since only the text is folded before the substring
// search.
bool containsAny(std::string_view resultText, const std::vector<std::string>& phrases) {
  const std::string lower = text::lowercased(resultText);
  if (lower.empty()) return false;
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& phrase) { return lower.find(phrase) != std::string::npos; });
}

// Lower-cased, every character that is neither a letter nor a digit a space, padded with one
// space on each side: markers are then found as whole words.
std::string normalizedWords(std::string_view s) {
  // Works on code points, so a letter of several bytes is judged whole.
  std::u32string chars = text::toUtf32(text::lowercased(s));
  for (auto& c : chars) {
    if (!text::isLetter(c) && !text::isDigit(c)) c = U' ';
  }
  // The padding lets a marker match at either end of a task: " gmail " is found in " open gmail "
  // but not in " gmails ".
  std::string padded = " ";
  padded.append(text::fromUtf32(chars)).append(" ");
  return padded;
}

struct Hint {
  std::string needle;  // the normalised marker
  std::string toolkit;
};

// Longest markers first; equally long ones keep their list order.
const std::vector<Hint>& hints() {
  static const std::vector<Hint> table = [] {
    std::vector<std::string> markers = ComposioIntent::serviceMarkers();
    // toolkitHint returns the first hit, so a marker must come before any shorter one it contains,
    // or the shorter one would win.
    std::stable_sort(markers.begin(), markers.end(), [](const std::string& a, const std::string& b) {
      return text::characterCount(a) > text::characterCount(b);
    });
    std::vector<Hint> out;
    for (const auto& marker : markers) {
      std::string toolkit;
      // Aliases are looked up by the marker as listed, before normalisation. Only a marker without
      // one gets a derived name, "a b.c" giving "abc".
      const auto alias = ComposioIntent::toolkitAliases().find(marker);
      if (alias != ComposioIntent::toolkitAliases().end()) {
        toolkit = alias->second;
      } else {
        for (char c : marker) {
          if (c != ' ' && c != '.') toolkit += c;
        }
      }
      out.push_back({normalizedWords(marker), std::move(toolkit)});
    }
    return out;
  }();
  return table;
}

}  // namespace

const std::vector<std::string>& missingConnectionPhrases() {
  static const std::vector<std::string> phrases{
      "no connected account",      "connected account not found", "connected account is not found",
      "no_connected_account",      "connected_account_not_found", "not connected",
      "no active connection",      "connection required",         "needs to be connected",
      "pending_connection",        "invalid_grant",               "token has been expired or revoked",
      "re-authenticate",           "reauthenticate",              "reauthorize",
      "authorization expired",     "insufficient authentication scopes"};
  return phrases;
}

const std::vector<std::string>& permissionDeniedPhrases() {
  static const std::vector<std::string> phrases{
      "does not have access",     "doesn't have access",     "do not have access",
      "caller does not have permission", "does not have permission", "permission denied",
      "insufficient permission",  "insufficientpermissions"};
  return phrases;
}

std::vector<std::map<std::string, std::string>> argumentLadder(const std::optional<std::string>& toolkit) {
  const std::string slug = toolkit ? text::lowercased(text::trimmed(*toolkit)) : std::string();
  // The inner braces are one empty map, so the ladder holds a single attempt without arguments
  // rather than no attempt.
  if (slug.empty()) return {{}};
  return {{{"toolkit", slug}}, {}};
}

bool isActive(std::string_view resultText, std::string_view toolkit) {
  const std::string lower = text::lowercased(resultText);
  const std::string slug = text::lowercased(text::trimmed(toolkit));
  if (lower.empty() || slug.empty()) return false;

  // Built from the lower-cased text, the one that is searched, because folding case can change
  // byte lengths.
  const auto units = utf16Offsets(lower);
  const std::vector<Span> negatives = tokenRanges(lower, inactiveWords(), units);
  std::vector<Span> positives = tokenRanges(lower, activeWords(), units);
  // In "not connected" the active word [4,13) lies inside the negative span [0,13) and must not
  // count as a positive.
  std::erase_if(positives, [&](const Span& p) {
    return std::any_of(negatives.begin(), negatives.end(), [&](const Span& n) { return overlaps(p, n); });
  });
  if (positives.empty()) return false;

  // One good mention is enough, so a failed one only moves the search on. The step is at least one
  // byte because an empty slug has already returned.
  for (std::size_t at = lower.find(slug); at != std::string::npos; at = lower.find(slug, at + slug.size())) {
    const Span mention{units[at], units[at + slug.size()]};
    const std::size_t toActive = nearest(mention, positives);
    if (toActive > kMaxActiveDistance) continue;
    // A tie goes to the negative word. In "gmail: active, slack: inactive" the mention of slack is
    // 2 from both words, so slack is not active; gmail is 2 from "active" and 17 from "inactive",
    // so it is.
    if (negatives.empty() || toActive < nearest(mention, negatives)) return true;
  }
  return false;
}

bool indicatesPermissionDenied(std::string_view resultText) {
  if (containsAny(resultText, permissionDeniedPhrases())) return true;
  return !resultText.empty() && deniedTokens().search(resultText);
}

bool indicatesMissingConnection(std::string_view resultText) {
  return containsAny(resultText, missingConnectionPhrases());
}

std::optional<std::string> toolkitSlug(std::string_view stallText) {
  static const std::array<text::Regex, 3> patterns{
      text::Regex(R"re("toolkit"\s*:\s*"([a-z0-9_-]+)")re", text::Regex::CaseInsensitive),
      text::Regex(R"re("toolkit_slug"\s*:\s*"([a-z0-9_-]+)")re", text::Regex::CaseInsensitive),
      text::Regex(R"re(toolkit[=:\s]+([a-z0-9_-]{2,}))re", text::Regex::CaseInsensitive),
  };
  // Compared after lower-casing, so "OAuth" is rejected as well. A rejected slug does not end the
  // search; the next pattern gets its turn.
  static const std::array<std::string_view, 4> rejected{"auth", "oauth", "https", "http"};
  for (const auto& pattern : patterns) {
    const auto match = pattern.firstMatch(stallText);
    if (!match || match->groups.empty() || !match->groups[0]) continue;
    std::string slug = text::lowercased(*match->groups[0]);
    // Matters for the two JSON patterns, which accept a single character; the third already
    // demands two.
    if (text::characterCount(slug) < 2) continue;
    if (std::find(rejected.begin(), rejected.end(), slug) != rejected.end()) continue;
    return slug;
  }
  return std::nullopt;
}

std::optional<std::string> toolkitHint(std::string_view task) {
  // The task is normalised like the needles, so punctuation around a name does not hide it:
  // "(Gmail)" still contains " gmail ".
  const std::string words = normalizedWords(task);
  for (const auto& hint : hints()) {
    if (words.find(hint.needle) != std::string::npos) return hint.toolkit;
  }
  return std::nullopt;
}

}  // namespace kestro::ComposioConnectionWatch
