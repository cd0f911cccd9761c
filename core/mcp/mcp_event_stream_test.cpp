#include "core/mcp/mcp_event_stream.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Payloads = std::vector<std::string>;

TEST(MCPEventStream, EventPayloads) {
  EXPECT_EQ(MCPEventStream::eventPayloads("event: message\nid: 1\ndata: {\"a\":1}\n\n"), Payloads{"{\"a\":1}"});
  // Several data lines join with a line feed; no space after the colon is read too.
  EXPECT_EQ(MCPEventStream::eventPayloads("data:{\"a\":\ndata:  1}\n\n"), Payloads{"{\"a\":\n 1}"});
  // CRLF like LF; comments, retry and empty data are skipped; a final event needs no blank line.
  EXPECT_EQ(MCPEventStream::eventPayloads(": ping\r\nretry: 5\r\n\r\ndata: \r\n\r\ndata: one\r\n\r\ndata: two"),
            (Payloads{"one", "two"}));
  // A lone CR is not a line end.
  EXPECT_EQ(MCPEventStream::eventPayloads("data: a\rdata: b\n\n"), Payloads{"a\rdata: b"});
  EXPECT_TRUE(MCPEventStream::eventPayloads("data: \xff\n\n").empty());
  EXPECT_TRUE(MCPEventStream::eventPayloads("").empty());
}

}  // namespace
}  // namespace kestro
