#pragma once
// Replaces every credential-shaped piece of a text with "[redacted]": Basic credentials, provider
// API keys, payment and webhook secrets, ephemeral client keys, JSON Web Tokens, GitHub tokens,
// Google and AWS keys, Slack, Notion, Linear and web-search keys, bearer headers (also
// URL-encoded), private-key blocks and api key assignments; and the values of keys named like
// credentials ("password", "client_secret", "refresh_token", ...), key and quotes kept, also
// when said in words ("my wifi password is …"), and the credential of an Authorization header
// after its scheme ("Authorization: Token …"). Memory extraction runs each turn
// through it before the transcript goes into a prompt, the memory writes refuse what it would
// change, and the logs run every line through it. The passes repeat until nothing changes (at
// most `maxPasses`, and only while a replacement left something glued to it), so credentials
// glued together all go. Each shape is one left-to-right reading of the text, most of them by
// hand: linear time, and no matcher stack to run out of on a long run (which gave the text back
// unmasked). Stateless; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

class SecretRedactor {
 public:
  SecretRedactor() = delete;

  static constexpr int maxPasses = 4;

  // `log`: the form of every log line, receipt and quoted server body, which also masks a bearer
  // credential of any length, its word included, before the other shapes ("Bearer xyz" and
  // "Bearer <JSON Web Token>" become "[redacted]").
  enum class Form : std::uint8_t { memory, log };

  // The text with every match of every pattern replaced, pattern after pattern (each pass sees
  // the replacements of the ones before), so "API key: <key>" becomes one "[redacted]" and
  // "Bearer <JSON Web Token>" becomes "Bearer [redacted]". Never fails.
  static std::string redact(std::string_view text, Form form = Form::memory);

  // Whether a "[redacted]" in the text runs straight into letters, digits, "_" or "-": a
  // credential that would only be seen once its glued neighbour was replaced. Another pass is
  // needed then, and only then.
  static bool mayHideGluedCredential(std::string_view text);
};

}  // namespace kestro
