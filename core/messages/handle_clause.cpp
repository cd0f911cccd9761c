#include "core/messages/handle_clause.h"

#include "core/text/text.h"

namespace kestro::messages {

std::optional<HandleClause> handleMatchClause(const std::vector<std::string>& handles) {
  std::vector<std::string> terms;
  HandleClause clause;
  for (const std::string& handle : handles) {
    terms.push_back("handle.id = ?");
    clause.values.push_back(handle);
  }
  for (const std::string& handle : handles) {
    if (text::contains(handle, "@")) continue;
    std::u32string digits;
    for (char32_t c : text::toUtf32(handle)) {
      if (text::isDigit(c)) digits.push_back(c);
    }
    if (digits.size() < kMinimumSuffixDigits) continue;
    terms.push_back("handle.id LIKE ?");
    clause.values.push_back("%" + text::fromUtf32(digits));
  }
  if (terms.empty()) return std::nullopt;
  clause.sql = text::join(terms, " OR ");
  return clause;
}

}  // namespace kestro::messages
