#include "core/redaction/request_secret_masking.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/encoding/base64.h"
#include "core/redaction/log_redaction.h"
#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

// The secret as a JSON string's content: as our serializer writes it, with every non-ASCII
// character escaped, and with "/" escaped as some servers write it.
std::vector<std::string> jsonForms(const std::string& secret) {
  std::vector<std::string> forms;
  try {
    const nlohmann::json value = secret;
    for (const bool ascii : {false, true}) {
      std::string dumped = value.dump(-1, ' ', ascii);
      forms.push_back(dumped.substr(1, dumped.size() - 2));
    }
  } catch (const nlohmann::json::exception&) {
    // Not valid UTF-8: no JSON writer could have echoed it as a string.
  }
  for (std::size_t i = 0, n = forms.size(); i < n; ++i) forms.push_back(text::replaceAll(forms[i], "/", "\\/"));
  return forms;
}

std::string percentEncoded(const std::string& secret) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : secret) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

void addHeaderSecrets(std::vector<std::string>& secrets, std::string_view value) {
  const std::string whole = text::trimmed(value);
  if (whole.empty()) return;
  secrets.push_back(whole);
  const std::size_t space = whole.find(' ');
  if (space == std::string::npos) return;
  const std::string scheme = text::asciiLower(whole.substr(0, space));
  const std::string credential = text::trimmed(std::string_view(whole).substr(space + 1));
  if (credential.empty()) return;
  secrets.push_back(credential);
  if (scheme != "basic") return;
  if (const std::optional<std::string> decoded = encoding::base64Decode(credential)) {
    secrets.push_back(*decoded);
    if (const std::size_t colon = decoded->find(':'); colon != std::string::npos) {
      secrets.push_back(decoded->substr(colon + 1));
    }
  }
}

std::string maskRequestSecrets(std::string_view input, const std::vector<std::string>& secrets) {
  return redactForLog(maskSecretValues(input, secrets));
}

std::string maskSecretValues(std::string_view input, const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestMasked) continue;
    forms.push_back(secret);
    for (std::string& form : jsonForms(secret)) forms.push_back(std::move(form));
    forms.push_back(percentEncoded(secret));
  }
  // The longest first: a secret that holds another is masked whole.
  std::sort(forms.begin(), forms.end(),
            [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  std::string text(input);
  for (const std::string& form : forms) {
    if (form.size() >= kShortestMasked) text = text::replaceAll(text, form, kRedacted);
  }
  return text;
}

}  // namespace kestro
