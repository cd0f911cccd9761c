/*
 * Recognises the wake phrase on lower-cased a–z tokens but cuts it from the original text, so what
 * remains keeps its case and accents. The token check yields how many words to drop, one or two;
 * the slicer counts that many letter runs, and leading punctuation then goes. Text without a wake
 * phrase comes back merely trimmed.
 */
#include "core/voice/wake_word_filter.h"

#include <set>

#include "core/text/text.h"

namespace kestro::WakeWordFilter {

namespace {

const std::set<std::string>& wakeTokens() {
  static const std::set<std::string> tokens = {"kestro", "kestrel", "kesstro", "kestrow"};
  return tokens;
}

const std::set<std::string>& optionalPrefixes() {
  static const std::set<std::string> tokens = {"hey", "ok", "okay", "hi", "yo"};
  return tokens;
}

// The text from the first character after the n-th run of letters (any script); "" when the
// text ends inside or right after that run, the whole text when it holds fewer runs.
std::string sliceAfter(std::size_t tokenCount, const std::string& text) {
  if (tokenCount < 1) return text;
  const std::u32string scalars = text::toUtf32(text);
  std::size_t count = 0;
  bool inRun = false;
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    // A combining mark belongs to the character before it.
    if (text::isMark(c) && i > 0) continue;
    if (text::isLetter(c)) {
      inRun = true;
      continue;
    }
    // For "Hey Kestro, open Mail" and two tokens, the runs end at indexes 3 and 10, leaving ",
    // open Mail".
    if (inRun) {
      inRun = false;
      if (++count == tokenCount) return text::fromUtf32(scalars.substr(i));
    }
  }
  // The wake phrase alone therefore strips to an empty string.
  if (inRun && count + 1 == tokenCount) return "";
  return text;
}

bool isLeadingPunctuation(char32_t c) {
  if (text::isWhitespaceOrNewline(c)) return true;
  switch (c) {
    case U',': case U'.': case U'!': case U'?': case U':': case U';': case U'-': case U'\u2014': return true;
    default: return false;
  }
}

std::string stripLeadingPunctuation(const std::string& text) {
  const std::u32string scalars = text::toUtf32(text);
  std::size_t i = 0;
  while (i < scalars.size() && isLeadingPunctuation(scalars[i])) ++i;
  return text::fromUtf32(scalars.substr(i));
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text::lowercased(text)) {
    // Works on bytes: those of a multi-byte UTF-8 character all lie outside a–z and so end the
    // token.
    if (c >= 'a' && c <= 'z') {
      current.push_back(c);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before reuse.
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string strip(std::string_view input) {
  const std::string text = text::trimmed(input);
  if (text.empty()) return "";
  const auto tokens = tokenize(text);
  // Text such as "123" has no tokens; returning here keeps the tokens[0] reads below valid.
  if (tokens.empty()) return text;
  std::size_t phrase = 0;
  // A greeting counts only directly before the name: "hey there kestro" stays whole. The size test
  // must precede the read of tokens[1].
  if (optionalPrefixes().contains(tokens[0]) && tokens.size() >= 2 && wakeTokens().contains(tokens[1])) {
    phrase = 2;
  } else if (wakeTokens().contains(tokens[0])) {
    phrase = 1;
  } else {
    return text;
  }
  return text::trimmed(stripLeadingPunctuation(sliceAfter(phrase, text)));
}

}  // namespace kestro::WakeWordFilter
