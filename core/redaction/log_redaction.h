#pragma once
// The masking of every text that leaves the program in a log line or an error sentence: receipt
// values and messages, debug lines, and server bodies quoted in errors. Every credential shape of
// SecretRedactor, and first a bearer credential of any length with its word (the receipt log's
// own shape). Each match becomes "[redacted]". Safe from any thread.

#include <string>
#include <string_view>

namespace kestro {

std::string redactForLog(std::string_view text);

}  // namespace kestro
