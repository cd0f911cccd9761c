#include "core/voice/spoken_text_trimmer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "core/text/folded_search.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::SpokenTextTrimmer {

namespace {

using text::Regex;

struct Patterns {
  Regex subreddit{"(^|[\\s(\"'\\[])r/([A-Za-z0-9_]{2,21})\\b"};
  Regex forumUser{"(^|[\\s(\"'\\[])u/([A-Za-z0-9_-]{2,20})\\b"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

constexpr std::array<std::string_view, 17> kKnownAbbreviations{
    "eg", "ie", "etc", "vs", "vol", "no", "mr", "mrs", "ms", "dr", "st", "jr", "sr", "inc", "ltd", "co", "corp"};

// Trailing characters that stay in the text after "the link": sentence punctuation, and the
// underscores of a __bold__ address, which its closing mark would otherwise leave over.
bool isTrailingAfterAddress(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '_';
}

// The first position of `c` at or after `from` (npos when none), remembered between calls whose
// `from` never goes back, so that a whole scan reads the text once.
class NextOf {
 public:
  NextOf(std::string_view text, char c) : text_(text), c_(c) {}
  std::size_t at(std::size_t from) {
    if (found_ == std::string_view::npos && searched_) return found_;
    if (!searched_ || found_ < from) {
      found_ = text_.find(c_, from);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  std::size_t found_ = std::string_view::npos;
  bool searched_ = false;
};

// Fenced code blocks go: "```", the rest of that line, a line feed, and everything up to the
// nearest "```" after it. Read once from left to right: a start that finds no line feed or no
// closing fence after it means no later start can.
std::string withoutFencedCode(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  NextOf lineFeed(text, '\n');
  while (true) {
    const std::size_t open = text.find("```", from);
    if (open == std::string_view::npos) break;
    const std::size_t feed = lineFeed.at(open + 3);
    if (feed == std::string_view::npos) break;
    const std::size_t close = text.find("```", feed + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(copied, open - copied));
    copied = from = close + 3;
  }
  out.append(text.substr(copied));
  return out;
}

// "[label](address)" becomes the label: the label runs to the nearest "]" (at least one
// character), "(" must follow it, and the address runs to the nearest ")" (at least one
// character). Read once from left to right, as the regular expression it replaces reads it, but
// without rereading the rest of the text from every "[" that has no ")" after it.
std::string withLinkLabels(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  NextOf closeBracket(text, ']');
  NextOf closeParen(text, ')');
  while (true) {
    const std::size_t open = text.find('[', from);
    if (open == std::string_view::npos) break;
    from = open + 1;
    const std::size_t labelEnd = closeBracket.at(open + 1);
    if (labelEnd == std::string_view::npos) break;  // nor after any later "["
    if (labelEnd == open + 1 || labelEnd + 1 >= text.size() || text[labelEnd + 1] != '(') continue;
    const std::size_t addressEnd = closeParen.at(labelEnd + 2);
    if (addressEnd == std::string_view::npos) break;
    if (addressEnd == labelEnd + 2) continue;
    out.append(text.substr(copied, open - copied));
    out.append(text.substr(open + 1, labelEnd - open - 1));
    copied = from = addressEnd + 1;
  }
  out.append(text.substr(copied));
  return out;
}

bool isSpaceAt(std::string_view text, std::size_t at) { return text::whitespaceOrNewlineLength(text, at) != 0; }

// "https?://[^\s)\]\}`*]+": an address ends at white space, a closing bracket, or a Markdown mark
// (backtick, asterisk) that wraps it, so that no mark is swallowed into "the link" and left
// over. Built front to back: replacing each address in place would move the rest of the text
// once per address.
std::string withAddressesSaid(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t start = text.find("http", from); start != std::string_view::npos; start = text.find("http", from)) {
    std::size_t i = start + 4;
    if (i < text.size() && text[i] == 's') ++i;
    if (text.substr(i, 3) != "://") {
      from = start + 1;
      continue;
    }
    i += 3;
    std::size_t runEnd = i;
    while (runEnd < text.size() && std::string_view(")]}`*").find(text[runEnd]) == std::string_view::npos &&
           !isSpaceAt(text, runEnd))
      ++runEnd;
    if (runEnd == i) {
      from = start + 1;
      continue;
    }
    std::size_t end = runEnd;
    while (end > start && isTrailingAfterAddress(text[end - 1])) --end;
    out.append(text.substr(copied, start - copied));
    out += "the link";
    copied = end;
    from = runEnd;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// "`([^`]+?)`" read as its content: from a backtick to the next one, at least one character
// between them.
std::string withInlineCodeUnwrapped(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t open = text.find('`');
  while (open != std::string_view::npos) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;  // nor after any later backtick
    if (close == open + 1) {
      open = close;
      continue;
    }
    out.append(text.substr(copied, open - copied));
    out.append(text.substr(open + 1, close - open - 1));
    copied = close + 1;
    open = text.find('`', copied);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Bold: "\*\*([^*]+?)\*\*" (or with "__") read as its content: from a doubled mark, at least
// one character without the mark, then the mark doubled again.
std::string withBoldUnwrapped(std::string_view text, char mark) {
  const std::string doubled(2, mark);
  std::string out;
  std::size_t copied = 0;
  std::size_t open = text.find(doubled);
  while (open != std::string_view::npos) {
    const std::size_t close = text.find(mark, open + 2);
    if (close == std::string_view::npos) break;
    if (close == open + 2 || close + 1 >= text.size() || text[close + 1] != mark) {
      open = text.find(doubled, open + 1);
      continue;
    }
    out.append(text.substr(copied, open - copied));
    out.append(text.substr(open + 2, close - open - 2));
    copied = close + 2;
    open = text.find(doubled, copied);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Italic: "(^|\W)\*([^*\s][^*]*?)\*(?=\W|$)" (or with "_") read as what is around the marks: the
// opening mark at the start or after a character that is not a word character, its content
// starting with neither the mark nor white space, the closing mark before a character that is not
// a word character or at the end. So "2*3*4" and "snake_case_name" stay.
std::string withItalicUnwrapped(std::string_view text, char mark) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;  // where the next match may start (its character before the mark included)
  std::size_t open = text.find(mark);
  while (open != std::string_view::npos) {
    const std::size_t close = text.find(mark, open + 1);
    if (close == std::string_view::npos) break;
    // The character before the mark belongs to the match: it must not be the closing mark of the
    // one before (the mark is ASCII, so no character runs across `from`).
    const bool opens =
        open == 0 ? from == 0 : open > from && !text::isWordCharacter(text::codePointBefore(text, open));
    const bool closes = close + 1 == text.size() || !text::isWordCharacter(text::codePointAt(text, close + 1));
    if (!opens || close == open + 1 || isSpaceAt(text, open + 1) || !closes) {
      open = close;
      continue;
    }
    out.append(text.substr(copied, open - copied));
    out.append(text.substr(open + 1, close - open - 1));
    copied = from = close + 1;
    open = text.find(mark, copied);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Each pass runs only on a text that holds its mark.
std::string stripEmphasis(std::string text) {
  if (text.find("**") != std::string::npos) text = withBoldUnwrapped(text, '*');
  if (text.find("__") != std::string::npos) text = withBoldUnwrapped(text, '_');
  if (text.find('*') != std::string::npos) text = withItalicUnwrapped(text, '*');
  if (text.find('_') != std::string::npos) text = withItalicUnwrapped(text, '_');
  return text;
}

bool hasNumericProperty(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Appends the line without its heading, bullet, quote or numbered-list marker (and then without
// its indentation); a line without one as it is.
void appendRewrittenLine(std::string& out, std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  const std::string_view rest = line.substr(start);

  std::size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && hashes < rest.size() && rest[hashes] == ' ') {
    std::size_t i = hashes;
    while (i < rest.size() && rest[i] == ' ') ++i;
    out.append(rest.substr(i));
    return;
  }
  if (rest.size() >= 2 && rest[1] == ' ' && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+' || rest[0] == '>')) {
    out.append(rest.substr(2));
    return;
  }

  // A numbered-list marker: a run of numeric characters followed by ". ". Of ASCII only the
  // digits are numeric.
  const auto lead = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
  if (lead >= 0x80 || (lead >= '0' && lead <= '9')) {
    const std::u32string wide = text::toUtf32(rest.substr(0, std::min<std::size_t>(rest.size(), 64)));
    std::size_t digits = 0;
    while (digits < wide.size() && hasNumericProperty(wide[digits])) ++digits;
    if (digits > 0) {
      const std::size_t bytes = text::fromUtf32(wide.substr(0, digits)).size();
      if (rest.substr(bytes, 2) == ". ") {
        out.append(rest.substr(bytes + 2));
        return;
      }
    }
  }
  out.append(line);
}

std::string stripLineLeadingMarkdown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    appendRewrittenLine(out, std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

bool isLetterLike(char32_t c) {
  return text::isLetter(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isAbbreviation(const std::string& word) {
  return std::find(kKnownAbbreviations.begin(), kKnownAbbreviations.end(), word) != kKnownAbbreviations.end();
}

}  // namespace

std::string strip(std::string_view input) {
  std::string text = withoutFencedCode(input);
  text = withLinkLabels(text);
  if (text.find("http") != std::string::npos) text = withAddressesSaid(text);
  if (text.find('`') != std::string::npos) text = withInlineCodeUnwrapped(text);
  text = stripEmphasis(std::move(text));
  text = stripLineLeadingMarkdown(text);
  // Every run of white space becomes one space, and the ends are trimmed.
  return text::collapseWhitespace(text);
}

std::string takeFirstSentence(std::string_view input) {
  const std::u32string chars = text::toUtf32(input);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c != U'.' && c != U'!' && c != U'?') continue;
    const bool followed = i + 1 == chars.size() || text::isWhitespaceOrNewline(chars[i + 1]);
    bool ends = false;
    if (c != U'.' || i == 0) {
      ends = followed;
    } else if (followed) {
      std::size_t begin = i;
      while (begin > 0 && (isLetterLike(chars[begin - 1]) || chars[begin - 1] == U'.')) --begin;
      std::u32string word;
      for (std::size_t k = begin; k < i; ++k)
        if (chars[k] != U'.') word += chars[k];
      ends = !isAbbreviation(text::lowercased(text::fromUtf32(word)));
    }
    if (ends) return text::trimmed(text::fromUtf32(chars.substr(0, i + 1)));
  }
  return text::trimmed(input);
}

std::string cap(std::string_view input, int capChars) {
  if (capChars < 1) return "";
  const auto n = static_cast<std::size_t>(capChars);
  if (input.size() <= n || text::characterCount(input) <= n) return std::string(input);
  std::string cut = text::prefix(input, n);
  const std::size_t space = cut.rfind(' ');
  if (space != std::string::npos) {
    const std::size_t distance = text::characterCount(std::string_view(cut).substr(space));
    if (distance <= std::max<std::size_t>(1, n / 5)) cut.resize(space);
  }
  return text::trimmed(cut) + "\u2026";
}

std::string removeFencedCode(std::string_view text) { return withoutFencedCode(text); }

std::string replaceMarkdownLinks(std::string_view text) { return withLinkLabels(text); }

std::string replaceBareURLs(std::string_view text) { return withAddressesSaid(text); }

std::string unwrapInlineCode(std::string_view text) { return withInlineCodeUnwrapped(text); }

std::string unwrapEmphasis(std::string_view text) { return stripEmphasis(std::string(text)); }

std::string trim(std::string_view text, int maxChars) { return cap(strip(text), maxChars); }

std::string firstSentence(std::string_view text, int capChars) {
  const std::string stripped = strip(text);
  if (stripped.empty()) return "";
  return cap(takeFirstSentence(stripped), capChars);
}

std::string speakableIdentifiers(std::string_view input) {
  const Patterns& p = patterns();
  std::string text(input);
  if (p.subreddit.isValid()) text = p.subreddit.replaceAll(text, "$1the $2 subreddit");
  if (p.forumUser.isValid()) text = p.forumUser.replaceAll(text, "$1the user $2");
  return text;
}

std::string sourceLabelsLine(const std::vector<std::string>& labels) {
  std::vector<std::string> kept;
  for (const std::string& label : labels) {
    std::string trimmed = text::trimmed(label);
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  switch (kept.size()) {
    case 0: return "";
    case 1: return "I listed a source on " + kept[0] + " below.";
    case 2: return "I listed sources on " + kept[0] + " and " + kept[1] + " below.";
    case 3: return "I listed sources on " + kept[0] + ", " + kept[1] + ", and " + kept[2] + " below.";
    default: return "I listed sources on " + kept[0] + ", " + kept[1] + ", " + kept[2] + ", and others below.";
  }
}

}  // namespace kestro::SpokenTextTrimmer
