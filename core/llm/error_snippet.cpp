#include "core/llm/error_snippet.h"

#include "core/redaction/log_redaction.h"
#include "core/text/text.h"

namespace kestro::ErrorSnippet {

std::string cap(std::string_view text) {
  // Masked before the cut, so that half a key never survives at the end.
  std::string trimmed = text::trimmed(redactForLog(text));
  // Grapheme counting only matters once the bytes could exceed the cap.
  if (trimmed.size() <= capLength || text::characterCount(trimmed) <= capLength) return trimmed;
  return text::prefix(trimmed, capLength - 3) + "\u2026";
}

}  // namespace kestro::ErrorSnippet
