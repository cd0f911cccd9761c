#include "core/memory/secret_redactor.h"

#include <optional>
#include <vector>

#include "core/text/regex.h"

namespace kestro {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

// Short prefixes ("sk-", "ek_", "sk_", "ghp_") also end ordinary words and identifiers
// ("risk-assessment", "week_planning"): a key must not be glued to a letter or digit before it.
// The look-behind follows the prefix, so that the search can still start at the literal.
#define KESTRO_NOT_GLUED(prefix) prefix "(?<![A-Za-z0-9]" prefix ")"

// The private-key marker lines of a PEM block: any run of upper-case letters and spaces between
// the opening word and the words that name a private key ("RSA ", "ENCRYPTED ", "OPENSSH ").
constexpr const char* kPemBegin = "-----BEGIN [A-Z ]*PRIVATE KEY-----";
constexpr const char* kPemEnd = "-----END [A-Z ]*PRIVATE KEY-----";

// A pattern and a piece of text every match contains: a text without it skips the pattern.
struct Pattern {
  text::Regex regex;
  std::string_view needle;
  bool caseless = false;
};

struct Patterns {
  // Rows before the private-key block, in order.
  std::vector<Pattern> keys;
  std::optional<text::Regex> pemBegin;
  std::optional<text::Regex> pemEnd;
  // Rows after it.
  std::vector<Pattern> assignments;
};

void add(std::vector<Pattern>& list, std::string_view needle, const char* source, bool caseless = false) {
  text::Regex pattern(source);
  // A pattern that does not compile is left out; the others keep their order.
  if (pattern.isValid()) list.push_back({std::move(pattern), needle, caseless});
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` is lower-case.
bool containsCaseless(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (asciiLower(text[i]) != needle[0]) continue;
    std::size_t k = 1;
    while (k < needle.size() && asciiLower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool mayMatch(std::string_view text, const Pattern& pattern) {
  if (!pattern.caseless) return text.find(pattern.needle) != std::string_view::npos;
  return containsCaseless(text, pattern.needle);
}

std::optional<text::Regex> compiled(const char* source) {
  text::Regex pattern(source);
  if (!pattern.isValid()) return std::nullopt;
  return pattern;
}

const Patterns& patterns() {
  static const Patterns* built = [] {
    auto* p = new Patterns();
    add(p->keys, "sk-ant-", "sk-ant-[A-Za-z0-9_-]+");                            // 1 Anthropic API key
    add(p->keys, "sk-", KESTRO_NOT_GLUED("sk-") "[A-Za-z0-9_-]{8}[A-Za-z0-9_-]*");             // 2 provider secret key
    add(p->keys, "sk_", "sk_(?:live|test)_[A-Za-z0-9]{8}[A-Za-z0-9]*");                     // 3 payment secret key
    add(p->keys, "whsec_", "whsec_[A-Za-z0-9]{8}[A-Za-z0-9]*");                             // 4 webhook signing secret
    add(p->keys, "ek_", KESTRO_NOT_GLUED("ek_") "[A-Za-z0-9]{8}[A-Za-z0-9]*");               // 5 ephemeral client key
    add(p->keys, "sk_", KESTRO_NOT_GLUED("sk_") "[A-Za-z0-9]{20}[A-Za-z0-9]*");              // 6 secret key, underscore form
    // 7 JSON Web Token. It starts only where a run of token characters starts: a search that
    // tried every "eyJ" inside one long run would read the rest of the run from each (quadratic).
    add(p->keys, "eyJ", "eyJ(?<![A-Za-z0-9_-]eyJ)[A-Za-z0-9_-]*+\\.eyJ[A-Za-z0-9_-]*+\\.[A-Za-z0-9_-]++");
    add(p->keys, "gh", "gh[pousr]_(?<![A-Za-z0-9]gh[pousr]_)[A-Za-z0-9]{20}[A-Za-z0-9]*");  // 8 GitHub token
    add(p->keys, "github_pat_", "github_pat_[A-Za-z0-9_]{22}[A-Za-z0-9_]*");                 //   and its fine-grained form
    add(p->keys, "AIza", "AIza[A-Za-z0-9_-]{20}[A-Za-z0-9_-]*");                              // 9 Google API key
    add(p->keys, "AKIA", "AKIA[A-Z0-9]{16}");                                    // 10 AWS access key id
    // Tokens of the apps people connect: Slack (bot, user, app and refresh tokens), Notion
    // (integration tokens in both forms), Linear (API keys and OAuth tokens).
    add(p->keys, "xox", "xox[abeoprs]-[A-Za-z0-9-]{10}[A-Za-z0-9-]*");
    add(p->keys, "xapp-", "xapp-[A-Za-z0-9-]{10}[A-Za-z0-9-]*");
    add(p->keys, "ntn_", "ntn_[A-Za-z0-9]{20}[A-Za-z0-9]*");
    add(p->keys, "secret_", "secret_[A-Za-z0-9]{32}[A-Za-z0-9]*");
    add(p->keys, "lin_", "lin_(?:api|oauth)_[A-Za-z0-9]{20}[A-Za-z0-9]*");
    // 11 bearer credential, also inside a URL-encoded value ("Bearer%20…", "Bearer+…").
    add(p->keys, "bearer", "[Bb][Ee][Aa][Rr][Ee][Rr](?:\\s+|%20|\\+)[A-Za-z0-9_.~+/=%-]{8}[A-Za-z0-9_.~+/=%-]*", true);
    p->pemBegin = compiled(kPemBegin);                                           // 12 and 13
    p->pemEnd = compiled(kPemEnd);
    // 14 api key assignment: "api_key=…", "API key: …", "{"api_key":"…"}".
    add(p->assignments, "key",
        "[Aa][Pp][Ii][ _-]?[Kk][Ee][Yy][\"']?\\s*[:=]\\s*(?:\"[^\"\\s]{8}[^\"\\s]*\"?|'[^'\\s]{8}[^'\\s]*'?|[^\\s\"']{8}[^\\s\"']*)", true);
    return p;
  }();
  return *built;
}

// Keys named like credentials ("password", "passwd", "passphrase", "secret", "token" and the
// compounds that end in them: "client_secret", "refresh_token", "refreshToken", "x-auth-token"; and
// private, secret, access, signing and encryption keys), up to where their value starts: in JSON
// (also JSON inside a JSON string, its quotes escaped), in form and query strings, in "key: value"
// text. The value itself is read by hand (valueEnd): a regular expression repeating over a long
// value runs out of the matcher's stack and gives the text back unmasked.
const text::Regex& credentialKey() {
  static const text::Regex pattern(
      R"((?:(?<![A-Za-z0-9])(?i:password|passwd|passphrase|secret|token))"
      R"(|(?<=[_-])(?i:password|passwd|passphrase|secret|token))"
      R"(|(?<=[a-z0-9])(?:Password|Passwd|Passphrase|Secret|Token))"
      R"(|(?<![A-Za-z0-9])(?i:private|secret|access|signing|encryption)[_-]?(?i:key)))"
      R"((?:\\?["'])?[ \t]*[:=][ \t]*)");
  return pattern;
}

struct ValueSpan {
  std::size_t start = 0;  // the value's first byte
  std::size_t end = 0;    // one past its last byte
};

bool endsUnquotedValue(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '"' || c == '\'' ||
         c == ',' || c == ';' || c == '}' || c == '&' || c == '<' || c == '>' || c == '\\';
}

// The value that starts at `at`: a JSON string (also one with escaped quotes, inside another),
// a single-quoted text, or a run of at least 6 bytes up to white space or punctuation that ends
// values. None when there is no such value (an unterminated string, a short run).
std::optional<ValueSpan> valueAt(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  if (at + 1 < n && text[at] == '\\' && text[at + 1] == '"') {
    for (std::size_t i = at + 2; i < n && text[i] != '\n'; ++i) {
      if (text[i] != '\\' || i + 1 >= n) continue;
      if (text[i + 1] == '"') return ValueSpan{at + 2, i};
      ++i;
    }
    return std::nullopt;
  }
  if (at < n && text[at] == '"') {
    for (std::size_t i = at + 1; i < n && text[i] != '\n'; ++i) {
      if (text[i] == '\\') {
        ++i;
        continue;
      }
      if (text[i] == '"') return ValueSpan{at + 1, i};
    }
    return std::nullopt;
  }
  if (at < n && text[at] == '\'') {
    const std::size_t close = text.find_first_of("'\n", at + 1);
    if (close == std::string_view::npos || text[close] != '\'') return std::nullopt;
    return ValueSpan{at + 1, close};
  }
  std::size_t end = at;
  while (end < n && !endsUnquotedValue(text[end])) ++end;
  if (end - at < 6) return std::nullopt;
  return ValueSpan{at, end};
}

// Masks the values of credential-named keys, keeping the key, the separator and the quotes:
// {"password": "[redacted]"}, refresh_token=[redacted].
std::string maskCredentialValues(const std::string& text) {
  const text::Regex& pattern = credentialKey();
  if (!pattern.isValid()) return text;
  bool named = false;
  for (std::string_view word : {"pass", "secret", "token", "key"}) named = named || containsCaseless(text, word);
  if (!named) return text;
  std::string out;
  std::size_t copied = 0;
  for (const text::RegexMatch& match : pattern.allMatches(text)) {
    if (match.byteStart < copied) continue;  // inside a value already masked
    const std::optional<ValueSpan> value = valueAt(text, match.byteEnd);
    if (!value) continue;
    out.append(text, copied, value->start - copied);
    out += kRedacted;
    copied = value->end;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

// Row 12: each begin marker with the nearest end marker after it (shortest match), left to
// right. Two passes of the marker patterns keep it linear however many markers there are.
std::string redactWholeBlocks(const std::string& text, const text::Regex& begin, const text::Regex& end) {
  const std::vector<text::RegexMatch> begins = begin.allMatches(text);
  if (begins.empty()) return text;
  const std::vector<text::RegexMatch> ends = end.allMatches(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t nextEnd = 0;
  for (const text::RegexMatch& b : begins) {
    if (b.byteStart < copied) continue;  // inside a block already replaced
    while (nextEnd < ends.size() && ends[nextEnd].byteStart < b.byteEnd) ++nextEnd;
    if (nextEnd == ends.size()) break;  // no end marker after this one, nor after any later one
    out.append(text, copied, b.byteStart - copied);
    out += kRedacted;
    copied = ends[nextEnd].byteEnd;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Length of the run of Base64 characters that starts the line.
std::size_t base64Run(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isBase64Character(line[n])) ++n;
  return n;
}

// "Proc-Type: 4,ENCRYPTED", "DEK-Info: AES-128-CBC,…": the header lines of an encrypted key.
bool isHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : line.substr(0, colon))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Row 13: a begin marker left without its end marker, with the key lines that follow it (Base64
// lines, the header lines of an encrypted key and the blank line after them): the key itself
// must not survive because its last line was cut off.
std::string redactOpenBlocks(const std::string& text, const text::Regex& begin) {
  const std::vector<text::RegexMatch> begins = begin.allMatches(text);
  if (begins.empty()) return text;
  std::string out;
  std::size_t copied = 0;
  for (const text::RegexMatch& b : begins) {
    if (b.byteStart < copied) continue;
    std::size_t stop = b.byteEnd;
    bool afterHeader = false;
    for (;;) {
      std::size_t lineStart = stop;
      if (lineStart < text.size() && text[lineStart] == '\r') ++lineStart;
      if (lineStart >= text.size() || text[lineStart] != '\n') break;
      ++lineStart;
      std::size_t lineEnd = text.find('\n', lineStart);
      if (lineEnd == std::string::npos) lineEnd = text.size();
      std::string_view line(text.data() + lineStart, lineEnd - lineStart);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool header = isHeaderLine(line);
      const std::size_t run = base64Run(line);
      if (!line.empty() && run == line.size()) {
        stop = lineStart + line.size();
      } else if (header || (line.empty() && afterHeader)) {
        stop = lineStart + line.size();
      } else {
        // A key line that runs into other text (a block quoted inside a sentence, cut short):
        // its key part goes, the text after it stays.
        if (run >= 16) stop = lineStart + run;
        break;
      }
      afterHeader = header;
    }
    out.append(text, copied, b.byteStart - copied);
    out += kRedacted;
    copied = stop;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

namespace {

std::string redactOnce(std::string text) {
  const Patterns& p = patterns();
  for (const Pattern& pattern : p.keys)
    if (mayMatch(text, pattern)) text = pattern.regex.replaceAllLiteral(text, kRedacted);
  if (text.find("PRIVATE KEY-----") != std::string::npos) {
    if (p.pemBegin && p.pemEnd) text = redactWholeBlocks(text, *p.pemBegin, *p.pemEnd);
    if (p.pemBegin) text = redactOpenBlocks(text, *p.pemBegin);
  }
  for (const Pattern& pattern : p.assignments)
    if (mayMatch(text, pattern)) text = pattern.regex.replaceAllLiteral(text, kRedacted);
  return maskCredentialValues(text);
}

}  // namespace

bool SecretRedactor::mayHideGluedCredential(std::string_view text) {
  for (std::size_t at = text.find(kRedacted); at != std::string_view::npos; at = text.find(kRedacted, at + 1)) {
    const std::size_t after = at + kRedacted.size();
    if (after >= text.size()) break;
    const char c = text[after];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') return true;
  }
  return false;
}

std::string SecretRedactor::redact(std::string_view input) {
  // Pass after pass while a replacement left something glued to it: a credential glued to another
  // ("AKIA…ghp_…") is only seen as one once its neighbour has been replaced.
  std::string text(input);
  for (int pass = 0; pass < maxPasses; ++pass) {
    std::string next = redactOnce(text);
    const bool changed = next != text;
    text = std::move(next);
    if (!changed || !mayHideGluedCredential(text)) break;
  }
  return text;
}

}  // namespace kestro
