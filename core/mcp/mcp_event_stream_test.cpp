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
  // LF, CR and CRLF each end a line, also where a CRLF is split across chunks (below).
  EXPECT_EQ(MCPEventStream::eventPayloads("data: a\rdata: b\n\n"), Payloads{"a\nb"});
  EXPECT_EQ(MCPEventStream::eventPayloads("data: a\r\rdata: b\r\n\r\n"), (Payloads{"a", "b"}));
  EXPECT_TRUE(MCPEventStream::eventPayloads("data: \xff\n\n").empty());
  EXPECT_TRUE(MCPEventStream::eventPayloads("").empty());
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// Fed in pieces, split anywhere (a CRLF and a blank line included), the reader finds the same
// events as in the whole body; a reader told to stop reads nothing more.
TEST(MCPEventStream, TheReaderFindsTheSameEventsWhereverTheChunksSplit) {
  const std::string body =
      "event: message\r\ndata: {\"a\":\r\ndata: 1}\r\n\r\n: ping\n\ndata: a\rdata: b\r\rdata: c\n\n\n\ndata: last";
  const Payloads whole = MCPEventStream::eventPayloads(body);
  ASSERT_EQ(whole, (Payloads{"{\"a\":\n1}", "a\nb", "c", "last"}));
  for (std::size_t step = 1; step <= 7; ++step) {
    Payloads pieces;
    MCPEventReader reader;
    const auto keep = [&](std::string_view payload) {
      pieces.emplace_back(payload);
      return true;
    };
    for (std::size_t at = 0; at < body.size(); at += step) reader.feed(std::string_view(body).substr(at, step), keep);
    reader.finish(keep);
    EXPECT_EQ(pieces, whole) << "chunks of " << step;
  }
  Payloads first;
  MCPEventReader stopping;
  EXPECT_FALSE(stopping.feed(body, [&](std::string_view payload) {
    first.emplace_back(payload);
    return false;
  }));
  EXPECT_FALSE(stopping.finish([&](std::string_view) { return true; }));
  EXPECT_EQ(first, Payloads{"{\"a\":\n1}"});
}

TEST(MCPEventStream, DecodeSSETakesOnlyTheRequestsReply) {
  const std::string progressThenReply =
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n\n"
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"tools\":[]}}\n\n";
  const auto reply = MCPEventStream::decodeSSE(progressThenReply, 7);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(std::holds_alternative<MCPListToolsResult>(reply->result));
  EXPECT_FALSE(MCPEventStream::decodeSSE(progressThenReply, 8));
  // A reply for another request, or with a text id, is never taken for this one.
  EXPECT_FALSE(MCPEventStream::decodeSSE("data: {\"jsonrpc\":\"2.0\",\"id\":\"7\",\"result\":{\"tools\":[]}}\n\n", 7));
  // A JSON text split over two data lines of one event.
  const auto split = MCPEventStream::decodeSSE(
      "data: {\"jsonrpc\":\"2.0\",\"id\":3,\r\ndata: \"error\":{\"code\":-1,\"message\":\"m\"}}\r\n\r\n", 3);
  ASSERT_TRUE(split);
  EXPECT_EQ(std::get<MCPRpcError>(split->result), (MCPRpcError{-1, "m"}));
}

}  // namespace
}  // namespace kestro
