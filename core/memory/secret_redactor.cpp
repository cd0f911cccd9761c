#include "core/memory/secret_redactor.h"

#include <optional>

#include "core/encoding/base64.h"
#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

// Every shape is read by hand, left to right, in one reading of the text: a regular expression
// per shape converted and searched the whole text once per row, and those that began without a
// literal (the credential keys) tried a match at every position (5 ms for a 24,000-character
// log line; every line and receipt passes here). The shapes are those of the regular expressions
// in the comments, with the same greedy runs; each row still sees the replacements of the rows
// before it.

// ---- Characters ---------------------------------------------------------------------------------

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
bool isKeyChar(char c) { return isAlnum(c) || c == '_' || c == '-'; }             // [A-Za-z0-9_-]
bool isAlnumOrDash(char c) { return isAlnum(c) || c == '-'; }                     // [A-Za-z0-9-]
bool isAlnumOrUnderscore(char c) { return isAlnum(c) || c == '_'; }               // [A-Za-z0-9_]
bool isUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || isDigit(c); }      // [A-Z0-9]
bool isBase64Char(char c) { return isAlnum(c) || c == '+' || c == '/'; }          // [A-Za-z0-9+/]
// [A-Za-z0-9_.~+/=-]: a token68 credential.
bool isTokenChar(char c) {
  return isKeyChar(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}
bool isBearerChar(char c) { return isTokenChar(c) || c == '%'; }                  // also URL-encoded

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` (lower-case) at `at`, ASCII letters in any case.
bool caselessAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (asciiLower(text[at + k]) != word[k]) return false;
  return true;
}

bool hasAt(std::string_view text, std::size_t i, std::string_view literal) {
  return i <= text.size() && text.substr(i, literal.size()) == literal;
}

// The end of the run of `isIn` characters from `from`.
template <typename Pred>
std::size_t runEnd(std::string_view text, std::size_t from, Pred isIn) {
  std::size_t end = from;
  while (end < text.size() && isIn(text[end])) ++end;
  return end;
}

// The end of a run of at least `least` `isIn` characters from `from`, taken whole; none when shorter.
template <typename Pred>
std::optional<std::size_t> runOf(std::string_view text, std::size_t from, std::size_t least, Pred isIn) {
  if (from > text.size()) return std::nullopt;
  const std::size_t end = runEnd(text, from, isIn);
  if (end - from < least) return std::nullopt;
  return end;
}

// "\s*" and "\s+": the end of the white space (any Unicode white space, line breaks included)
// from `from`.
std::size_t spaceEnd(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (std::size_t length = text::whitespaceOrNewlineLength(text, end)) end += length;
  return end;
}

// A key prefix glued to a letter or digit before it ("risk-assessment", "week_planning") is a
// word, not a key.
bool gluedBefore(std::string_view text, std::size_t at) { return at > 0 && isAlnum(text[at - 1]); }

// ---- Rewriting the text ------------------------------------------------------------------------

// One reading's output: the text with spans replaced by "[redacted]", written once into a buffer
// the caller keeps from reading to reading. Nothing is written until the first replacement, so a
// reading that finds nothing costs no copy.
class Splice {
 public:
  Splice(std::string_view text, std::string& out) : text_(text), out_(out) {}

  // Replaces [start, end): spans come left to right and never overlap.
  void replace(std::size_t start, std::size_t end) {
    if (!started_) {
      out_.clear();
      out_.reserve(text_.size() + kRedacted.size());
      started_ = true;
    }
    out_.append(text_.substr(copied_, start - copied_));
    out_ += kRedacted;
    // A span that already reads "[redacted]" changes nothing.
    altered_ = altered_ || text_.substr(start, end - start) != kRedacted;
    copied_ = end;
  }
  // Completes the output; whether the reading replaced anything (the output is to be used then).
  bool finish() {
    if (!started_) return false;
    out_.append(text_.substr(copied_));
    return true;
  }
  bool altered() const { return altered_; }

 private:
  std::string_view text_;
  std::string& out_;
  std::size_t copied_ = 0;
  bool started_ = false;
  bool altered_ = false;
};

// ---- One shape, replaced throughout ---------------------------------------------------------------

// Answers the end of the shape's match that starts at `start` (where its literal is), or none.
using Matcher = std::optional<std::size_t> (*)(std::string_view text, std::size_t start);

struct Shape {
  std::string_view literal;  // what every match begins with (lower-case when caseless)
  bool caseless = false;
  Matcher match = nullptr;
};

std::size_t findCaseless(std::string_view text, std::string_view word, std::size_t from) {
  const char first = word[0];
  const char upper = static_cast<char>(first - 'a' + 'A');
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if ((text[i] == first || text[i] == upper) && caselessAt(text, i, word)) return i;
  }
  return std::string_view::npos;
}

std::size_t findLiteral(std::string_view text, const Shape& shape, std::size_t from) {
  return shape.caseless ? findCaseless(text, shape.literal, from) : text.find(shape.literal, from);
}

// Every match of the shape, left to right, replaced by "[redacted]": the search goes on at a
// match's end, or at the next place the literal stands.
bool replaceAll(std::string_view text, const Shape& shape, Splice& splice) {
  std::size_t from = 0;
  for (std::size_t start = findLiteral(text, shape, from); start != std::string::npos;
       start = findLiteral(text, shape, from)) {
    const std::optional<std::size_t> end = shape.match(text, start);
    if (!end) {
      from = start + 1;
      continue;
    }
    splice.replace(start, *end);
    from = *end;
  }
  return splice.finish();
}

// ---- The key shapes ---------------------------------------------------------------------------------

// 1 An Anthropic API key: "sk-ant-[A-Za-z0-9_-]+".
std::optional<std::size_t> anthropicKey(std::string_view t, std::size_t s) { return runOf(t, s + 7, 1, isKeyChar); }
// 2 A provider secret key: "sk-[A-Za-z0-9_-]{8,}", not glued.
std::optional<std::size_t> providerKey(std::string_view t, std::size_t s) {
  if (gluedBefore(t, s)) return std::nullopt;
  return runOf(t, s + 3, 8, isKeyChar);
}
// 3 A payment secret key: "sk_(live|test)_[A-Za-z0-9]{8,}".
std::optional<std::size_t> paymentKey(std::string_view t, std::size_t s) {
  if (!hasAt(t, s + 3, "live_") && !hasAt(t, s + 3, "test_")) return std::nullopt;
  return runOf(t, s + 8, 8, isAlnum);
}
// 4 A webhook signing secret: "whsec_[A-Za-z0-9]{8,}".
std::optional<std::size_t> webhookSecret(std::string_view t, std::size_t s) { return runOf(t, s + 6, 8, isAlnum); }
// 5 An ephemeral client key: "ek_[A-Za-z0-9]{8,}", not glued.
std::optional<std::size_t> ephemeralKey(std::string_view t, std::size_t s) {
  if (gluedBefore(t, s)) return std::nullopt;
  return runOf(t, s + 3, 8, isAlnum);
}
// 6 A secret key in the underscore form: "sk_[A-Za-z0-9]{20,}", not glued.
std::optional<std::size_t> underscoreKey(std::string_view t, std::size_t s) {
  if (gluedBefore(t, s)) return std::nullopt;
  return runOf(t, s + 3, 20, isAlnum);
}
// 7 A JSON Web Token: "eyJ…" "." "eyJ…" "." and a run, starting where a run of token characters
// starts (every "eyJ" inside one long run is passed over at once).
std::optional<std::size_t> webToken(std::string_view t, std::size_t s) {
  if (s > 0 && isKeyChar(t[s - 1])) return std::nullopt;
  const std::size_t header = runEnd(t, s + 3, isKeyChar);
  if (header >= t.size() || t[header] != '.' || !hasAt(t, header + 1, "eyJ")) return std::nullopt;
  const std::size_t payload = runEnd(t, header + 4, isKeyChar);
  if (payload >= t.size() || t[payload] != '.') return std::nullopt;
  return runOf(t, payload + 1, 1, isKeyChar);
}
// 8 A GitHub token: "gh[pousr]_[A-Za-z0-9]{20,}", not glued; and "github_pat_[A-Za-z0-9_]{22,}".
std::optional<std::size_t> gitHubToken(std::string_view t, std::size_t s) {
  if (s + 3 >= t.size() || std::string_view("pousr").find(t[s + 2]) == std::string_view::npos || t[s + 3] != '_' ||
      gluedBefore(t, s))
    return std::nullopt;
  return runOf(t, s + 4, 20, isAlnum);
}
std::optional<std::size_t> gitHubFineGrainedToken(std::string_view t, std::size_t s) {
  return runOf(t, s + 11, 22, isAlnumOrUnderscore);
}
// 9 A Google API key: "AIza[A-Za-z0-9_-]{20,}".
std::optional<std::size_t> googleKey(std::string_view t, std::size_t s) { return runOf(t, s + 4, 20, isKeyChar); }
// 10 An AWS access key id: "AKIA[A-Z0-9]{16}".
std::optional<std::size_t> awsKeyID(std::string_view t, std::size_t s) {
  if (t.size() - s < 20) return std::nullopt;
  for (std::size_t i = s + 4; i < s + 20; ++i)
    if (!isUpperOrDigit(t[i])) return std::nullopt;
  return s + 20;
}
// Tokens of the apps people connect: Slack ("xox[abeoprs]-…", "xapp-…"), Notion ("ntn_…",
// "secret_…"), Linear ("lin_api_…", "lin_oauth_…"); and web-search keys ("tvly-…", not glued).
std::optional<std::size_t> slackToken(std::string_view t, std::size_t s) {
  if (s + 4 >= t.size() || std::string_view("abeoprs").find(t[s + 3]) == std::string_view::npos || t[s + 4] != '-')
    return std::nullopt;
  return runOf(t, s + 5, 10, isAlnumOrDash);
}
std::optional<std::size_t> slackAppToken(std::string_view t, std::size_t s) { return runOf(t, s + 5, 10, isAlnumOrDash); }
std::optional<std::size_t> notionToken(std::string_view t, std::size_t s) { return runOf(t, s + 4, 20, isAlnum); }
std::optional<std::size_t> notionLegacyToken(std::string_view t, std::size_t s) { return runOf(t, s + 7, 32, isAlnum); }
std::optional<std::size_t> linearKey(std::string_view t, std::size_t s) {
  if (hasAt(t, s + 4, "api_")) return runOf(t, s + 8, 20, isAlnum);
  if (hasAt(t, s + 4, "oauth_")) return runOf(t, s + 10, 20, isAlnum);
  return std::nullopt;
}
std::optional<std::size_t> webSearchKey(std::string_view t, std::size_t s) {
  if (gluedBefore(t, s)) return std::nullopt;
  return runOf(t, s + 5, 8, isKeyChar);
}
// 11 A bearer credential, the word included: "bearer" in any case, white space (or "%20" or "+"
// inside a URL-encoded value), then at least 8 token characters.
std::optional<std::size_t> bearer(std::string_view t, std::size_t s) {
  std::size_t token = spaceEnd(t, s + 6);
  if (token == s + 6) {
    if (hasAt(t, s + 6, "%20")) token = s + 9;
    else if (hasAt(t, s + 6, "+")) token = s + 7;
    else return std::nullopt;
  }
  return runOf(t, token, 8, isBearerChar);
}

// The log's bearer: "bearer" in any case, white space, then at least one token character.
std::optional<std::size_t> anyBearer(std::string_view t, std::size_t s) {
  const std::size_t token = spaceEnd(t, s + 6);
  if (token == s + 6) return std::nullopt;
  return runOf(t, token, 1, isTokenChar);
}
const Shape kAnyBearerShape{"bearer", true, anyBearer};

const Shape kKeyShapes[] = {
    {"sk-ant-", false, anthropicKey},
    {"sk-", false, providerKey},
    {"sk_", false, paymentKey},
    {"whsec_", false, webhookSecret},
    {"ek_", false, ephemeralKey},
    {"sk_", false, underscoreKey},
    {"eyJ", false, webToken},
    {"gh", false, gitHubToken},
    {"github_pat_", false, gitHubFineGrainedToken},
    {"AIza", false, googleKey},
    {"AKIA", false, awsKeyID},
    {"xox", false, slackToken},
    {"xapp-", false, slackAppToken},
    {"ntn_", false, notionToken},
    {"secret_", false, notionLegacyToken},
    {"lin_", false, linearKey},
    {"tvly-", false, webSearchKey},
    {"bearer", true, bearer},
};

// Basic credentials, the word included: "basic" in any case, white space, then Base64 of at
// least 4 characters with at most two "=" and nothing Base64 after it. Only a token that decodes
// to text with a colon (user:password) counts, so "basic setup" or "Basic Configuration" stay.
// Read before the keys: a key glued in front ("…EXAMPLEBasic dXNl…") would otherwise take the
// word into its own run and leave the credentials behind.
std::optional<std::size_t> basicCredentials(std::string_view t, std::size_t s) {
  const std::size_t token = spaceEnd(t, s + 5);
  if (token == s + 5) return std::nullopt;
  const std::size_t run = runEnd(t, token, isBase64Char);
  if (run - token < 4) return std::nullopt;
  std::size_t end = run;
  while (end < t.size() && t[end] == '=' && end - run < 3) ++end;
  if (end - run > 2 || (end < t.size() && (isBase64Char(t[end]) || t[end] == '='))) return std::nullopt;
  const std::optional<std::string> decoded = encoding::base64Decode(t.substr(token, end - token));
  if (!decoded || decoded->find(':') == std::string::npos) return std::nullopt;
  return end;
}
const Shape kBasicShape{"basic", true, basicCredentials};

// 14 An api key assignment, label included: "api", an optional " ", "_" or "-", "key" (any case),
// an optional quote, white space, ":" or "=", white space, then at least 8 characters: a
// double-quoted run (its closing quote taken when there), a single-quoted one, or a bare run.
std::optional<std::size_t> apiKeyAssignment(std::string_view t, std::size_t s) {
  std::size_t i = s + 3;
  if (caselessAt(t, i, "key")) {
    i += 3;
  } else if (i < t.size() && (t[i] == ' ' || t[i] == '_' || t[i] == '-') && caselessAt(t, i + 1, "key")) {
    i += 4;
  } else {
    return std::nullopt;
  }
  if (i < t.size() && (t[i] == '"' || t[i] == '\'')) ++i;
  i = spaceEnd(t, i);
  if (i >= t.size() || (t[i] != ':' && t[i] != '=')) return std::nullopt;
  i = spaceEnd(t, i + 1);
  if (i >= t.size()) return std::nullopt;
  const char quote = t[i] == '"' || t[i] == '\'' ? t[i] : '\0';
  const auto valueChar = [&](std::size_t k) {
    const char c = t[k];
    if (quote != '\0' ? c == quote : (c == '"' || c == '\'')) return false;
    return text::whitespaceOrNewlineLength(t, k) == 0;
  };
  const std::size_t from = quote != '\0' ? i + 1 : i;
  std::size_t end = from;
  while (end < t.size() && valueChar(end)) ++end;
  if (end - from < 8) return std::nullopt;
  if (quote != '\0' && end < t.size() && t[end] == quote) ++end;
  return end;
}
const Shape kApiKeyShape{"api", true, apiKeyAssignment};

// The private-key marker lines of a PEM block, "-----BEGIN [A-Z ]*PRIVATE KEY-----" and
// "-----END [A-Z ]*PRIVATE KEY-----": any run of upper-case letters and spaces between the opening
// word and the words that name a private key ("RSA ", "ENCRYPTED ", "OPENSSH "). The run ends
// where the marker's dashes start, so it must end in "PRIVATE KEY". Left to right, each after the
// one before.
struct Marker {
  std::size_t byteStart = 0;
  std::size_t byteEnd = 0;
};

// The markers of one kind, read as they are asked for: a text of many markers costs no list.
class Markers {
 public:
  Markers(std::string_view text, std::string_view opening) : text_(text), opening_(opening) { next(); }

  // The marker at hand; none when no marker is left.
  const std::optional<Marker>& current() const { return current_; }

  void next() {
    current_.reset();
    for (std::size_t start = text_.find(opening_, from_); start != std::string_view::npos;
         start = text_.find(opening_, from_)) {
      const std::size_t words = start + opening_.size();
      const std::size_t run = runEnd(text_, words, [](char c) { return (c >= 'A' && c <= 'Z') || c == ' '; });
      constexpr std::string_view kWords = "PRIVATE KEY";
      if (run - words >= kWords.size() && text_.substr(run - kWords.size(), kWords.size()) == kWords &&
          hasAt(text_, run, "-----")) {
        current_ = Marker{start, run + 5};
        from_ = run + 5;
        return;
      }
      from_ = start + 1;
    }
    from_ = text_.size();
  }

 private:
  std::string_view text_;
  std::string_view opening_;
  std::size_t from_ = 0;
  std::optional<Marker> current_;
};

// ---- Values of keys named like credentials -----------------------------------------------------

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

// Whether a credential-looking run holds a digit, a symbol or a capital after its first
// character: "hunter22", "Tr0ub4dor&3", not "required" or "expired".
bool looksLikeCredential(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (isDigit(c) || (i > 0 && c >= 'A' && c <= 'Z')) return true;
    if (static_cast<unsigned char>(c) < 0x80 && !isLetter(c)) return true;
  }
  return false;
}

// A value said in words ("password is hunter22"), from `at`: a quoted one, or the word up to
// white space without the sentence's punctuation after it, of at least 6 characters that look
// like a credential; so "the password is required" or "the token is expired" stay readable.
std::optional<ValueSpan> saidValueAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == '\\')) return valueAt(text, at);
  std::size_t end = at;
  while (end < text.size() && text::whitespaceOrNewlineLength(text, end) == 0) ++end;
  while (end > at && std::string_view(".,;:!?)").find(text[end - 1]) != std::string_view::npos) --end;
  if (end - at < 6 || !looksLikeCredential(text.substr(at, end - at))) return std::nullopt;
  return ValueSpan{at, end};
}

constexpr std::string_view kCredentialWords[] = {"password", "passwd", "passphrase", "secret", "token"};
constexpr std::string_view kCamelCredentialWords[] = {"Password", "Passwd", "Passphrase", "Secret", "Token"};
constexpr std::string_view kKeyAdjectives[] = {"private", "secret", "access", "signing", "encryption"};

// The end of a credential key word that starts at `s`, or none: "password", "passwd",
// "passphrase", "secret" or "token" in any case, not glued to a letter or digit before it or
// after "_" or "-" ("client_secret", "x-auth-token"), or capitalised after a lower-case letter or
// digit ("refreshToken"); or "private", "secret", "access", "signing" or "encryption" with an
// optional "_" or "-" and "key".
std::optional<std::size_t> credentialWordEnd(std::string_view t, std::size_t s) {
  const bool free = !gluedBefore(t, s);
  const bool compound = s > 0 && (t[s - 1] == '_' || t[s - 1] == '-');
  const bool camel = s > 0 && ((t[s - 1] >= 'a' && t[s - 1] <= 'z') || isDigit(t[s - 1]));
  if (free || compound) {
    for (std::string_view word : kCredentialWords)
      if (caselessAt(t, s, word)) return s + word.size();
  }
  if (camel) {
    for (std::string_view word : kCamelCredentialWords)
      if (hasAt(t, s, word)) return s + word.size();
  }
  return std::nullopt;
}

std::optional<std::size_t> keyWordEnd(std::string_view t, std::size_t s) {
  if (gluedBefore(t, s)) return std::nullopt;
  for (std::string_view word : kKeyAdjectives) {
    if (!caselessAt(t, s, word)) continue;
    std::size_t i = s + word.size();
    if (i < t.size() && (t[i] == '_' || t[i] == '-') && caselessAt(t, i + 1, "key")) return i + 4;
    if (caselessAt(t, i, "key")) return i + 3;
    return std::nullopt;
  }
  return std::nullopt;
}

// After a key: its closing quote (also an escaped one, in JSON inside a JSON string), spaces or
// tabs, ":" or "=", spaces or tabs. Answers where the value starts.
std::optional<std::size_t> assignmentEnd(std::string_view t, std::size_t i) {
  if (i + 1 < t.size() && t[i] == '\\' && (t[i + 1] == '"' || t[i + 1] == '\'')) {
    i += 2;
  } else if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
    ++i;
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i >= t.size() || (t[i] != ':' && t[i] != '=')) return std::nullopt;
  ++i;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

// After a key, in words: spaces, "is" or "was" (any case), spaces. Answers where the value starts.
std::optional<std::size_t> saidEnd(std::string_view t, std::size_t i) {
  const std::size_t word = runEnd(t, i, [](char c) { return c == ' ' || c == '\t'; });
  if (word == i) return std::nullopt;
  std::size_t after = word;
  if (caselessAt(t, word, "is")) after += 2;
  else if (caselessAt(t, word, "was")) after += 3;
  else return std::nullopt;
  const std::size_t value = runEnd(t, after, [](char c) { return c == ' ' || c == '\t'; });
  if (value == after) return std::nullopt;
  return value;
}

// An Authorization header's credential, its scheme kept: "Authorization: Token [redacted]",
// "\"authorization\":\"Basic [redacted]\"". The value starts at `i`: an optional quote, an
// optional scheme word and spaces, then at least 8 token characters; without a scheme they must
// look like a credential ("Authorization: required" stays).
std::optional<ValueSpan> authorizationCredential(std::string_view t, std::size_t i) {
  if (i + 1 < t.size() && t[i] == '\\' && t[i + 1] == '"') {
    i += 2;
  } else if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
    ++i;
  }
  std::size_t credential = i;
  bool scheme = false;
  if (i < t.size() && isLetter(t[i])) {
    const std::size_t word = runEnd(t, i, isAlnumOrDash);
    const std::size_t spaces = runEnd(t, word, [](char c) { return c == ' ' || c == '\t'; });
    if (spaces > word) {
      credential = spaces;
      scheme = true;
    }
  }
  const std::optional<std::size_t> end = runOf(t, credential, 8, isTokenChar);
  if (!end || (!scheme && !looksLikeCredential(t.substr(credential, *end - credential)))) return std::nullopt;
  return ValueSpan{credential, *end};
}

// Masks the values of credential-named keys, keeping the key, the separator and the quotes:
// {"password": "[redacted]"}, refresh_token=[redacted], "my wifi password is [redacted]",
// "Authorization: Token [redacted]". One reading: a key is looked for at each letter that can
// start one, and the reading goes on after the value it masked.
bool maskCredentialValues(std::string_view t, Splice& splice) {
  std::size_t i = 0;
  while (i < t.size()) {
    const char first = asciiLower(t[i]);
    if (first != 'p' && first != 's' && first != 't' && first != 'a' && first != 'e') {
      ++i;
      continue;
    }
    std::optional<ValueSpan> value;
    std::optional<std::size_t> keyEnd = credentialWordEnd(t, i);
    std::optional<std::size_t> assigned = keyEnd ? assignmentEnd(t, *keyEnd) : std::nullopt;
    if (!assigned) {
      // "secret_key: …" is a key of its own when "secret" alone takes no value.
      if (std::optional<std::size_t> adjective = keyWordEnd(t, i)) {
        keyEnd = adjective;
        assigned = assignmentEnd(t, *adjective);
      }
    }
    if (assigned) {
      value = valueAt(t, *assigned);
    } else if (keyEnd) {
      if (std::optional<std::size_t> said = saidEnd(t, *keyEnd)) {
        value = saidValueAt(t, *said);
        assigned = said;
      }
    } else if (first == 'a' && caselessAt(t, i, "authorization")) {
      keyEnd = i + 13;
      assigned = assignmentEnd(t, *keyEnd);
      if (assigned) value = authorizationCredential(t, *assigned);
    }
    if (!value) {
      i = assigned ? *assigned : i + 1;
      continue;
    }
    splice.replace(value->start, value->end);
    i = value->end;
  }
  return splice.finish();
}

// ---- Private-key blocks -------------------------------------------------------------------------

// Row 12: each begin marker with the nearest end marker after it (shortest match), left to
// right. The begin and end markers are read side by side, once each: linear however many there are.
bool redactWholeBlocks(std::string_view text, Splice& splice) {
  Markers ends(text, "-----END ");
  std::size_t copied = 0;
  for (Markers begins(text, "-----BEGIN "); begins.current(); begins.next()) {
    const Marker b = *begins.current();
    if (b.byteStart < copied) continue;  // inside a block already replaced
    while (ends.current() && ends.current()->byteStart < b.byteEnd) ends.next();
    if (!ends.current()) break;  // no end marker after this one, nor after any later one
    splice.replace(b.byteStart, ends.current()->byteEnd);
    copied = ends.current()->byteEnd;
  }
  return splice.finish();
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
bool redactOpenBlocks(std::string_view text, Splice& splice) {
  std::size_t copied = 0;
  for (Markers begins(text, "-----BEGIN "); begins.current(); begins.next()) {
    const Marker b = *begins.current();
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
      std::string_view line = text.substr(lineStart, lineEnd - lineStart);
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
    splice.replace(b.byteStart, stop);
    copied = stop;
  }
  return splice.finish();
}

// The text under redaction and the buffer the next reading writes into. A reading that replaced
// something trades the two, so each reading writes the text at most once, and once both buffers
// have grown to the text's size no pass allocates again.
class Passes {
 public:
  explicit Passes(std::string_view input) : text_(input) {}

  const std::string& text() const { return text_; }
  // Whether a reading of this pass changed the text.
  bool changed() const { return changed_; }
  void startPass() { changed_ = false; }
  std::string take() { return std::move(text_); }

  // `reading(text, splice)` replaces spans through `splice` and answers `splice.finish()`.
  template <typename Reading>
  void apply(Reading&& reading) {
    Splice splice(text_, spare_);
    if (!reading(std::string_view(text_), splice)) return;
    changed_ = changed_ || splice.altered();
    text_.swap(spare_);
  }

 private:
  std::string text_;
  std::string spare_;
  bool changed_ = false;
};

// The shapes in order: Basic credentials, the keys (rows 1 to 11 with the apps' tokens), whole
// private-key blocks and cut ones (12, 13), api key assignments (14), then credential values.
// The log's form takes a bearer credential of any length first, its word included.
void redactOnce(Passes& passes, SecretRedactor::Form form) {
  const auto shape = [&passes](const Shape& s) {
    passes.apply([&s](std::string_view text, Splice& splice) { return replaceAll(text, s, splice); });
  };
  if (form == SecretRedactor::Form::log) shape(kAnyBearerShape);
  shape(kBasicShape);
  for (const Shape& s : kKeyShapes) shape(s);
  if (passes.text().find("PRIVATE KEY-----") != std::string::npos) {
    passes.apply(redactWholeBlocks);
    passes.apply(redactOpenBlocks);
  }
  shape(kApiKeyShape);
  passes.apply(maskCredentialValues);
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

std::string SecretRedactor::redact(std::string_view input, Form form) {
  // Pass after pass while a replacement left something glued to it: a credential glued to another
  // ("AKIA…ghp_…") is only seen as one once its neighbour has been replaced.
  Passes passes(input);
  for (int pass = 0; pass < maxPasses; ++pass) {
    passes.startPass();
    redactOnce(passes, form);
    if (!passes.changed() || !mayHideGluedCredential(passes.text())) break;
  }
  return passes.take();
}

}  // namespace kestro
