/*
 * Cleans a reply for the speech service in two passes. The first maps or drops single code points,
 * and the second tidies the dots and spaces this leaves behind.
 */
#include "core/voice/sanitize_for_tts.h"

#include <unicode/uchar.h>

#include "core/text/text.h"

namespace kestro {

namespace {

// Repeats the replacement until the pattern no longer occurs.
std::string replaceUntilGone(std::string text, std::string_view from, std::string_view to) {
  while (text.find(from) != std::string::npos) text = text::replaceAll(text, from, to);
  return text;
}

}  // namespace

std::string sanitizeForTTS(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const char32_t c : text::toUtf32(input)) {
    switch (c) {
      case U'"':
      case 0x200B: case 0x200C: case 0x200D: case 0xFEFF:
      case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x2036:
        continue;
      case 0x00A0: case 0x2009: case 0x200A: case 0x202F:
        out += ' ';
        continue;
      case 0x2013: case 0x2014: case 0x2015:
        out += " - ";
        continue;
      case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2035:
        out += '\'';
        continue;
      case 0x2026:
        out += "...";
        continue;
      default:
        break;
    }
    // ASCII skips the property lookup, and U+2764, which lacks the property, stays in the text.
    if (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) continue;
    text::appendUtf8(out, c);
  }
  // One pass only halves a run: four dots become two, then one.
  out = replaceUntilGone(std::move(out), "..", ".");
  out = text::replaceAll(out, " .", ".");
  out = text::replaceAll(out, " ,", ",");
  // "Note:  . Next" arrives here as "Note: . Next", having lost one space above.
  out = text::replaceAll(out, ": .", ": ");
  // Runs last because the steps above can leave double spaces, as a dash that already had spaces
  // does.
  out = replaceUntilGone(std::move(out), "  ", " ");
  return text::trimmed(out);
}

}  // namespace kestro
