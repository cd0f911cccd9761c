#include "core/voice/caption_line_layout.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "core/text/text.h"

namespace kestro {

namespace {

int count(std::string_view s) { return static_cast<int>(text::characterCount(s)); }

// A character is white space when its first scalar is.
bool isSpaceCharacter(const std::string& character) {
  const std::u32string scalars = text::toUtf32(character);
  return !scalars.empty() && u_isUWhiteSpace(static_cast<UChar32>(scalars.front()));
}

bool isLetterOrNumber(const std::string& character) {
  for (const char32_t c : text::toUtf32(character)) {
    const auto cp = static_cast<UChar32>(c);
    if (u_isalpha(cp) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
  }
  return false;
}

}  // namespace

int CaptionLine::end() const { return start + count(text); }

namespace CaptionLineLayout {

std::vector<std::string> characters(std::string_view input) {
  std::vector<std::string> out;
  const std::string valid = text::validUtf8(input);
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    for (const char32_t c : text::toUtf32(valid)) out.push_back(text::fromUtf32(std::u32string(1, c)));
    return out;
  }
  it->setText(wide);
  int32_t begin = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; begin = end, end = it->next()) {
    std::string piece;
    wide.tempSubStringBetween(begin, end).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  return out;
}

std::vector<CaptionLine> lines(std::string_view input, const std::function<bool(const std::string&)>& fits) {
  std::vector<CaptionLine> out;
  std::string current;
  int start = 0;
  for (const std::string& word : text::splitWhitespace(input)) {
    if (current.empty()) {
      current = word;
      continue;
    }
    std::string candidate = current + " " + word;
    if (fits(candidate)) {
      current = std::move(candidate);
      continue;
    }
    out.push_back({current, start});
    start += count(current) + 1;
    current = word;
  }
  if (!current.empty()) out.push_back({current, start});
  return out;
}

std::string canonical(const std::vector<CaptionLine>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].text;
  }
  return out;
}

int lineIndex(int offset, const std::vector<CaptionLine>& lines) {
  int found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].start < offset) found = static_cast<int>(i);
  return found;
}

int windowStart(int bottomLine, int lineCount, int visible) {
  const int v = std::max(visible, 1);
  return std::min(std::max(bottomLine - v + 1, 0), std::max(lineCount - v, 0));
}

int contentCount(int n, std::string_view input) {
  if (n < 1) return 0;
  int seen = 0;
  int content = 0;
  for (const std::string& c : characters(input)) {
    if (seen++ >= n) break;
    if (!isSpaceCharacter(c)) ++content;
  }
  return content;
}

int offset(int contentCount, std::string_view input) {
  if (contentCount < 1) return 0;
  const std::vector<std::string> chars = characters(input);
  int walked = 0;
  int content = 0;
  for (const std::string& c : chars) {
    ++walked;
    if (!isSpaceCharacter(c) && ++content == contentCount) return walked;
  }
  return static_cast<int>(chars.size());
}

std::string content(std::string_view input) {
  std::string out;
  for (const std::string& c : characters(input))
    if (!isSpaceCharacter(c)) out += c;
  return out;
}

}  // namespace CaptionLineLayout

namespace CaptionWordPacer {

int nextBoundary(const std::vector<std::string>& chars, int index) {
  const int n = static_cast<int>(chars.size());
  if (index >= n) return n;
  int i = std::max(index, 0);
  while (i < n && isSpaceCharacter(chars[static_cast<std::size_t>(i)])) ++i;
  while (i < n && !isSpaceCharacter(chars[static_cast<std::size_t>(i)])) ++i;
  return i;
}

double delay(std::string_view word, int backlog) {
  const std::vector<std::string> chars = CaptionLineLayout::characters(word);
  const double base = 0.052 + 0.013 * static_cast<double>(chars.size());
  std::size_t trailingStart = 0;
  for (std::size_t i = chars.size(); i > 0; --i) {
    if (isLetterOrNumber(chars[i - 1])) {
      trailingStart = i;
      break;
    }
  }
  double pause = 0;
  bool sentence = false;
  bool clause = false;
  for (std::size_t i = trailingStart; i < chars.size(); ++i) {
    const std::string& c = chars[i];
    if (c == "." || c == "!" || c == "?" || c == "\u2026") sentence = true;
    if (c == "," || c == ";" || c == ":" || c == "\u2014" || c == "\u2013") clause = true;
  }
  if (sentence) {
    pause = 0.19;
  } else if (clause) {
    pause = 0.1;
  }
  double d = std::min(base + pause, 0.34);
  if (backlog > 220) {
    d *= 0.35;
  } else if (backlog > 90) {
    d *= 0.55;
  }
  return std::max(d, 0.026);
}

}  // namespace CaptionWordPacer

}  // namespace kestro
