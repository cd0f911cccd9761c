// Interim: the full redactor (fourteen patterns compiled once, unterminated private-key blocks)
// arrives with the foundation work and replaces this file whole.
#include "core/memory/secret_redactor.h"

#include <vector>

#include "core/text/regex.h"

namespace kestro {

std::string SecretRedactor::redact(std::string_view input) {
  static const std::vector<text::Regex>* patterns = [] {
    auto* list = new std::vector<text::Regex>();
    for (const char* source : {
             "sk-ant-[A-Za-z0-9_-]+",
             "(?<![A-Za-z0-9])sk-[A-Za-z0-9_-]{8,}",
             "sk_(?:live|test)_[A-Za-z0-9]{8,}",
             "whsec_[A-Za-z0-9]{8,}",
             "(?<![A-Za-z0-9])ek_[A-Za-z0-9]{8,}",
             "(?<![A-Za-z0-9])sk_[A-Za-z0-9]{20,}",
             "eyJ[A-Za-z0-9_-]*\\.eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+",
             "(?<![A-Za-z0-9])gh[pousr]_[A-Za-z0-9]{20,}",
             "AIza[A-Za-z0-9_-]{20,}",
             "AKIA[A-Z0-9]{16}",
             "[Bb][Ee][Aa][Rr][Ee][Rr]\\s+[A-Za-z0-9_.~+/=-]{8,}",
             "(?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----",
             "-----BEGIN [A-Z ]*PRIVATE KEY-----(?:\\r?\\n[A-Za-z0-9+/=]+)*",
             "[Aa][Pp][Ii][ _-]?[Kk][Ee][Yy][\"']?\\s*[:=]\\s*(?:\"[^\"\\s]{8,}\"?|'[^'\\s]{8,}'?|[^\\s\"']{8,})",
         }) {
      text::Regex pattern(source);
      if (pattern.isValid()) list->push_back(std::move(pattern));
    }
    return list;
  }();
  std::string text(input);
  for (const text::Regex& pattern : *patterns) text = pattern.replaceAllLiteral(text, "[redacted]");
  return text;
}

}  // namespace kestro
