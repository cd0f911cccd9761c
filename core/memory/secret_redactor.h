#pragma once
// Replaces every credential-shaped piece of a text with "[redacted]": provider API keys,
// payment and webhook secrets, ephemeral client keys, JSON Web Tokens, GitHub tokens, Google
// and AWS keys, Slack, Notion and Linear tokens, bearer headers (also URL-encoded), private-key
// blocks and api key assignments; and the values of keys named like credentials ("password",
// "client_secret", "refresh_token", ...), key and quotes kept. Memory extraction runs each turn
// through it before the transcript goes into a prompt, the memory writes refuse what it would
// change, and the logs run every line through it. The passes repeat until nothing changes (at
// most `maxPasses`, and only while a replacement left something glued to it), so credentials
// glued together all go. Every pattern reads a text in linear time, and none repeats in a way
// that runs the matcher out of stack on a long run (which gave the text back unmasked).
// Stateless; the patterns are compiled once per process; safe from any thread.

#include <string>
#include <string_view>

namespace kestro {

class SecretRedactor {
 public:
  SecretRedactor() = delete;

  static constexpr int maxPasses = 4;

  // The text with every match of every pattern replaced, pattern after pattern (each pass sees
  // the replacements of the ones before), so "API key: <key>" becomes one "[redacted]" and
  // "Bearer <JSON Web Token>" becomes "Bearer [redacted]". Never fails.
  static std::string redact(std::string_view text);

  // Whether a "[redacted]" in the text runs straight into letters, digits, "_" or "-": a
  // credential that would only be seen once its glued neighbour was replaced. Another pass is
  // needed then, and only then.
  static bool mayHideGluedCredential(std::string_view text);
};

}  // namespace kestro
