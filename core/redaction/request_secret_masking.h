#pragma once
// The one rule for quoting what a server sent back: before the text of a reply (its body, a
// message read from it, an error text a server made) goes into a sentence, a log line, a
// receipt, the history or a prompt, every secret the request carried is masked by value, then
// every credential shape (redactForLog, which ends with SecretRedactor). A server or a proxy
// that echoes the request (its headers, its body) thus never hands our key back to the user,
// the logs or the model, whatever the key looks like.
//
// By value means: the secret as sent, and the forms an echo commonly takes (escaped inside a
// JSON string, percent-encoded). Secrets shorter than `kShortestMasked` bytes are left to the
// patterns: masking every "ab" would make any text unreadable. Each match becomes
// "[redacted]". Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace kestro {

inline constexpr std::size_t kShortestMasked = 4;

// `text` with every one of `secrets` masked by value, then redactForLog.
std::string maskRequestSecrets(std::string_view text, const std::vector<std::string>& secrets);
// By value only: for text that goes on as a service's successful answer (a tool's result), where
// a pattern could mask content that merely looks like a key.
std::string maskSecretValues(std::string_view text, const std::vector<std::string>& secrets);

// Adds the secrets one credential header's value carries: the whole value, and, after an
// authentication scheme word ("Bearer <token>", "Basic <base64>"), the credential alone (for
// Basic also the decoded "user:password" and the password).
void addHeaderSecrets(std::vector<std::string>& secrets, std::string_view value);

}  // namespace kestro
