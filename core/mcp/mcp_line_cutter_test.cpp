/*
 * Checks which lines come out of each chunk and how many bytes stay buffered between chunks,
 * through a helper that copies each line, as the view it gets ends with the call.
 */
#include "core/mcp/mcp_line_cutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace {

std::vector<std::string> cut(MCPLineCutter& cutter, std::string_view chunk) {
  std::vector<std::string> lines;
  cutter.append(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

using Lines = std::vector<std::string>;

TEST(MCPLineCutter, CutsAtLineFeedsAcrossChunks) {
  MCPLineCutter cutter;
  EXPECT_EQ(cut(cutter, "{\"id\":1}\n{\"id\":2}\n"), (Lines{"{\"id\":1}", "{\"id\":2}"}));
  EXPECT_EQ(cut(cutter, "{\"id\""), Lines{});
  EXPECT_EQ(cut(cutter, ":3"), Lines{});
  // Ends the line begun two chunks earlier, then gives the empty line; the four bytes of "rest"
  // wait for their line feed.
  EXPECT_EQ(cut(cutter, "}\r\n\nrest"), (Lines{"{\"id\":3}\r", ""}));
  EXPECT_EQ(cutter.bufferedSize(), 4u);
  EXPECT_EQ(cut(cutter, "\n"), Lines{"rest"});
  EXPECT_EQ(cutter.bufferedSize(), 0u);
}

TEST(MCPLineCutter, DropsAPartialLineOverSixteenMebibytes) {
  MCPLineCutter kept;
  // Exactly the limit is kept, because the cutter drops only what is larger.
  EXPECT_EQ(cut(kept, std::string(MCPLineCutter::kMaxPartialLine, 'x')), Lines{});
  EXPECT_EQ(kept.bufferedSize(), MCPLineCutter::kMaxPartialLine);
  const Lines whole = cut(kept, "\n");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].size(), MCPLineCutter::kMaxPartialLine);

  MCPLineCutter dropped;
  EXPECT_EQ(cut(dropped, std::string(MCPLineCutter::kMaxPartialLine + 1, 'x')), Lines{});
  EXPECT_EQ(dropped.bufferedSize(), 0u);
  // The buffer was emptied, so "tail" comes out alone.
  EXPECT_EQ(cut(dropped, "tail\n{\"id\":9}\n"), (Lines{"tail", "{\"id\":9}"}));
}

}  // namespace
}  // namespace kestro
