// libFuzzer entry point for an MCP server's event stream: the events' data come out the same
// whether the stream arrives in one piece, byte by byte or in the cuts the input names (a CRLF
// split across two reads included), and agree with reading the body whole; a reader stopped by
// its caller hands out nothing more.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_event_stream.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::string> readInPieces(std::string_view body, std::size_t piece) {
  kestro::MCPEventReader reader;
  std::vector<std::string> payloads;
  auto keep = [&](std::string_view payload) {
    payloads.emplace_back(payload);
    return true;
  };
  for (std::size_t at = 0; at < body.size(); at += piece) KESTRO_FUZZ_CHECK(reader.feed(body.substr(at, piece), keep));
  KESTRO_FUZZ_CHECK(reader.finish(keep));
  return payloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = 1 + data[0] % 64;
  const std::string_view body = kestro::fuzz::text(data + 1, size - 1);
  const std::vector<std::string> whole = kestro::MCPEventStream::eventPayloads(body);
  KESTRO_FUZZ_CHECK(readInPieces(body, body.size() + 1) == whole);
  KESTRO_FUZZ_CHECK(readInPieces(body, 1) == whole);
  KESTRO_FUZZ_CHECK(readInPieces(body, cut) == whole);
  for (const std::string& payload : whole) {
    KESTRO_FUZZ_CHECK(!payload.empty());
    (void)kestro::MCPEventStream::replyTo(payload, 1);
  }
  (void)kestro::MCPEventStream::decodeSSE(body, 1);

  // Stopped after the first event, the reader hands out nothing more, then or later.
  kestro::MCPEventReader stopping;
  std::size_t handed = 0;
  auto stopAtFirst = [&](std::string_view) {
    ++handed;
    return false;
  };
  bool going = true;
  for (std::size_t at = 0; at < body.size() && going; at += cut) going = stopping.feed(body.substr(at, cut), stopAtFirst);
  if (going) going = stopping.finish(stopAtFirst);
  KESTRO_FUZZ_CHECK(handed == (whole.empty() ? 0u : 1u));
  KESTRO_FUZZ_CHECK(!stopping.feed("data: more\n\n", stopAtFirst));
  KESTRO_FUZZ_CHECK(handed == (whole.empty() ? 0u : 1u));
  return 0;
}
