#include "core/session/receipt_details.h"

#include <array>
#include <vector>

#include "core/memory/secret_redactor.h"
#include "core/text/text.h"

namespace kestro::ReceiptDetails {

Detail receiptDetail(std::string_view provider, const std::optional<LLMUsage>& usage) {
  Detail detail{{"provider", std::string(provider)}};
  if (usage) {
    detail["input_tokens"] = std::to_string(usage->totalInputTokens());
    detail["cache_read_tokens"] = std::to_string(usage->cacheReadTokens);
    detail["cache_creation_tokens"] = std::to_string(usage->cacheCreationTokens);
    detail["output_tokens"] = std::to_string(usage->outputTokens);
  }
  return detail;
}

namespace {

std::vector<std::string> nameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  char previous = 0;
  for (char c : name) {
    const bool separator = c == '_' || c == '-' || c == ' ' || c == '.';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool previousLower = (previous >= 'a' && previous <= 'z') || (previous >= '0' && previous <= '9');
    if (separator || (upper && previousLower)) {
      if (!current.empty()) words.push_back(current);
      current.clear();
    }
    if (!separator) current += upper ? static_cast<char>(c - 'A' + 'a') : c;
    previous = c;
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

}  // namespace

bool isCredentialName(std::string_view argumentName) {
  static constexpr std::array<std::string_view, 8> credentialWords = {
      "password", "passwd", "passphrase", "secret", "token", "authorization", "cookie", "apikey"};
  const std::vector<std::string> words = nameWords(argumentName);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::string_view word : credentialWords)
      if (words[i] == word) return true;
    if (words[i] == "api" && i + 1 < words.size() && words[i + 1] == "key") return true;
  }
  return false;
}

Detail argDetail(const std::map<std::string, std::string>& arguments) {
  Detail detail;
  for (const auto& [name, value] : arguments) {
    std::string recorded = isCredentialName(name) ? std::string(redactedValue) : SecretRedactor::redact(value);
    detail.emplace("arg_" + name, std::move(recorded));
  }
  return detail;
}

}  // namespace kestro::ReceiptDetails
