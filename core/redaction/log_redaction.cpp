#include "core/redaction/log_redaction.h"

#include <vector>

#include "core/encoding/base64.h"
#include "core/memory/secret_redactor.h"
#include "core/text/regex.h"

namespace kestro {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

const std::vector<text::Regex>& logPatterns() {
  static const auto* patterns = [] {
    const char* sources[] = {
        // The language-model provider's API keys.
        "sk-ant-[A-Za-z0-9_-]+",
        // Secret keys in the common "sk-" form. The key must start a token and have a key-length
        // tail, so that hyphenated words such as "desk-top" or "ask-me" stay readable: receipts
        // are read back later as evidence of what happened. (Each look-behind follows its literal,
        // so the search can start at the literal.)
        "sk-(?<![A-Za-z0-9]sk-)[A-Za-z0-9_-]{16}[A-Za-z0-9_-]*",
        // Bearer credentials, the word and the whitespace included.
        "[Bb][Ee][Aa][Rr][Ee][Rr]\\s+[A-Za-z0-9_.~+/=-]+",
        // Web-search API keys ("tvly-…", "tvly-dev-…").
        "tvly-(?<![A-Za-z0-9]tvly-)[A-Za-z0-9_-]{8}[A-Za-z0-9_-]*",
    };
    auto* list = new std::vector<text::Regex>();
    for (const char* source : sources) {
      text::Regex pattern(source);
      // A pattern that does not compile is left out; the others still apply.
      if (pattern.isValid()) list->push_back(std::move(pattern));
    }
    return list;
  }();
  return *patterns;
}

// "Basic <base64 of user:password>": only a token that decodes to text with a colon counts, so
// "basic setup" or "Basic Configuration" stay as they are. The word may be glued to what comes
// before it (a key that ran into it).
std::string redactBasicCredentials(const std::string& input) {
  static const text::Regex basic("[Bb][Aa][Ss][Ii][Cc]\\s+([A-Za-z0-9+/]{4}[A-Za-z0-9+/]*={0,2})(?![A-Za-z0-9+/=])");
  if (!basic.isValid()) return input;
  std::string out;
  std::size_t copied = 0;
  for (const text::RegexMatch& match : basic.allMatches(input)) {
    const std::optional<std::string> decoded = encoding::base64Decode(match.groups[0].value_or(""));
    if (!decoded || decoded->find(':') == std::string::npos) continue;
    out.append(input, copied, match.byteStart - copied);
    out += kRedacted;
    copied = match.byteEnd;
  }
  if (copied == 0) return input;
  out.append(input, copied, std::string::npos);
  return out;
}

}  // namespace

std::string redactForLog(std::string_view input) {
  // Pass after pass while a replacement left something glued to it, as SecretRedactor does: a
  // credential glued to another is only seen once its neighbour has gone.
  std::string text(input);
  for (int pass = 0; pass < SecretRedactor::maxPasses; ++pass) {
    std::string next = redactBasicCredentials(text);
    for (const text::Regex& pattern : logPatterns()) next = pattern.replaceAllLiteral(next, kRedacted);
    next = SecretRedactor::redact(next);
    const bool changed = next != text;
    text = std::move(next);
    if (!changed || !SecretRedactor::mayHideGluedCredential(text)) break;
  }
  return text;
}

}  // namespace kestro
