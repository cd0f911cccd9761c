#pragma once
// A live caption reveals a reply word by word inside a box of a few lines. These pure helpers
// wrap the words with a caller's fit test, choose the visible lines, carry a reveal position
// across a re-wrap, and pace the words. Lengths, offsets and positions count user-perceived
// characters; white space includes line breaks.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct CaptionLine {
  std::string text;  // the line's words joined by single spaces
  int start = 0;     // offset of its first character in the canonical caption text
  int end() const;   // start + its character count
  friend bool operator==(const CaptionLine&, const CaptionLine&) = default;
};

namespace CaptionLineLayout {

// Greedy wrap: a word joins the current line when `fits` accepts the longer line; the fit test
// is asked only about lines of two or more words, so an over-wide word still gets a line.
std::vector<CaptionLine> lines(std::string_view text, const std::function<bool(const std::string&)>& fits);
// The lines' texts joined by line feeds.
std::string canonical(const std::vector<CaptionLine>& lines);
// The last line whose start is strictly before the offset; 0 when none.
int lineIndex(int offset, const std::vector<CaptionLine>& lines);
// The first of `visible` lines (at least 1) ending at `bottomLine` where it can, within 0...count.
int windowStart(int bottomLine, int lineCount, int visible);
// Non-white-space characters among the first n.
int contentCount(int n, std::string_view text);
// The offset just after the k-th non-white-space character (the text's length when it ends first).
int offset(int contentCount, std::string_view text);
// The text without white space.
std::string content(std::string_view text);

// The text split into user-perceived characters.
std::vector<std::string> characters(std::string_view text);

}  // namespace CaptionLineLayout

namespace CaptionWordPacer {

// The index just past the next word at or after `index`; the character count at the end.
int nextBoundary(const std::vector<std::string>& chars, int index);
// Seconds before the next word: 0.052 + 0.013 per character, plus 0.19 after a sentence mark or
// 0.1 after a clause mark, at most 0.34; scaled by 0.55 above a backlog of 90 and 0.35 above
// 220; at least 0.026.
double delay(std::string_view word, int backlog);

}  // namespace CaptionWordPacer

}  // namespace kestro
