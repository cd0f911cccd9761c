#pragma once
// The details the session writes into its receipts: the provider and token counts of a model
// call, and a tool call's arguments.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/llm/llm_usage.h"

namespace kestro::ReceiptDetails {

using Detail = std::map<std::string, std::string>;

// "provider", and with usage "input_tokens" (all three input counts added up),
// "cache_read_tokens", "cache_creation_tokens" and "output_tokens", in decimal.
Detail receiptDetail(std::string_view provider, const std::optional<LLMUsage>& usage);

// True for an argument whose name says it carries a credential: one of its words (split at
// "_", "-", spaces and lower-to-upper case changes) is password, passwd, passphrase, secret,
// token, authorization, cookie or apikey, or it holds "api" followed by "key".
bool isCredentialName(std::string_view argumentName);

// Every argument under "arg_" + its name. Receipts outlive the session in a plain file, so a
// credential-named argument is recorded as "[redacted]" and every other value has its
// credential-shaped pieces masked (SecretRedactor).
Detail argDetail(const std::map<std::string, std::string>& arguments);

inline constexpr std::string_view redactedValue = "[redacted]";

}  // namespace kestro::ReceiptDetails
