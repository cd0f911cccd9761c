/*
 * Feeds SseLineReader the same text cut in different ways and expects the same lines, then checks
 * that a handler can end the reading for good.
 */
#include "core/text/sse_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

std::vector<std::string> linesOf(const std::vector<std::string>& chunks) {
  SseLineReader reader;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  for (const auto& chunk : chunks) reader.feed(chunk, collect);
  // Hands out a last line without a terminator, such as "tail".
  reader.finish(collect);
  return lines;
}

TEST(SseLineReader, EveryLineEndingAndEverySplit) {
  const std::vector<std::string> expected{"a", "b", "", "c", "d", "tail"};
  const std::string body = "a\nb\r\n\rc\rd\ntail";
  EXPECT_EQ(linesOf({body}), expected);
  // The same body cut at every position, and byte by byte: a CR LF split across two chunks is one
  // line end, not two.
  for (std::size_t cut = 0; cut <= body.size(); ++cut)
    EXPECT_EQ(linesOf({body.substr(0, cut), body.substr(cut)}), expected) << cut;
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(linesOf(bytes), expected);
  // The second CR is no line feed, so it ends an empty line. The LF then belongs to that CR and
  // adds nothing.
  EXPECT_EQ(linesOf({"x\r", "\r", "\n"}), (std::vector<std::string>{"x", ""}));
}

TEST(SseLineReader, StopsWhenTheHandlerSaysSo) {
  SseLineReader reader;
  std::vector<std::string> lines;
  reader.feed("one\ntwo\nthree\n", [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "two";
  });
  // The stop outlasts the chunk: a later feed answers false without calling its handler.
  EXPECT_FALSE(reader.feed("four\n", [&](std::string_view) { return true; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace kestro
