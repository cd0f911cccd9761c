/*
 * Both tests count characters against one minimum; surrounding white space helps a window text
 * reach it but not a page text.
 */
#include "core/reader/page_text_rules.h"

#include "core/text/text.h"

namespace kestro::PageTextRules {

std::optional<std::string> usablePageText(std::string_view scriptResult) {
  std::string trimmed = text::trimmed(scriptResult);
  if (text::characterCount(trimmed) < kMinCharacters) return std::nullopt;
  return trimmed;
}

bool isUsableWindowText(std::string_view text) { return text::characterCount(text) >= kMinCharacters; }

}  // namespace kestro::PageTextRules
