#include "core/tools/document_slug.h"

#include "core/text/text.h"

namespace kestro::DocumentSlug {

std::string slug(std::string_view title) {
  std::u32string kept;
  for (const char32_t c : text::toUtf32(text::lowercased(title))) {
    const bool allowed = text::isLetter(c) || text::isDigit(c) || c == U'-' || c == U'_';
    kept.push_back(allowed ? c : U'-');
  }
  const auto first = kept.find_first_not_of(U'-');
  if (first == std::u32string::npos) return std::string(fallback);
  const auto last = kept.find_last_not_of(U'-');
  const std::string trimmed = text::fromUtf32(std::u32string_view(kept).substr(first, last - first + 1));
  std::string out = text::prefix(trimmed, 48);
  return out.empty() ? std::string(fallback) : out;
}

}  // namespace kestro::DocumentSlug
