#pragma once
// The masking of every text that leaves the program in a log line or an error sentence: receipt
// values and messages, debug lines, and server bodies quoted in errors. First the receipt log's
// own three shapes (the language-model provider's keys, secret keys in the "sk-" form, bearer
// credentials with their word), then web-search keys ("tvly-…") and Basic credentials, then
// every credential shape of SecretRedactor. Each match becomes "[redacted]". Safe from any
// thread; the patterns are compiled once.

#include <string>
#include <string_view>

namespace kestro {

std::string redactForLog(std::string_view text);

}  // namespace kestro
