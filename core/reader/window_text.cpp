/*
 * Decides which accessibility roles carry text and joins the gathered strings into one capped
 * text.
 */
#include "core/reader/window_text.h"

#include "core/text/text.h"

namespace kestro::WindowText {

bool isTextRole(std::string_view role) {
  return role == "AXStaticText" || role == "AXTextArea" || role == "AXTextField";
}

std::string assemble(const std::vector<std::string>& collected) {
  std::string joined;
  std::string last;
  bool any = false;
  for (const std::string& piece : collected) {
    std::string trimmed = text::trimmed(piece);
    // Only the last kept piece is compared: A, blank, A gives one A, while A, B, A keeps both.
    if (trimmed.empty() || (any && trimmed == last)) continue;
    if (any) joined += '\n';
    joined += trimmed;
    last = std::move(trimmed);
    any = true;
  }
  return text::prefix(joined, kMaxCharacters);
}

}  // namespace kestro::WindowText
