/*
 * Checks how a streamed Anthropic reply is rebuilt from raw event bytes and turned into the reply
 * object callers use. The helper read() pushes a body through an AnthropicSSEReader in chunks of a
 * chosen size, stops at the first error from feed(), and otherwise takes the outcome from
 * finish(). The stream tests compare the rebuilt JSON and the callback's fragments, and some pass
 * that JSON on to AnthropicReplyReader::streamedReply. Chunk sizes vary because the result must
 * not depend on where the bytes are cut. The last two tests bypass read() and exercise the reply
 * reader and AnthropicErrorBodyReader directly.
 */
#include "core/llm/anthropic_stream_assembler.h"

#include "core/llm/anthropic_reply_reader.h"
#include "core/text/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestro {
namespace {

using Json = nlohmann::json;

// What one pass over a body produced: the text fragments in the order the callback received them,
// and the final message or the error that ended the stream.
struct StreamRun {
  std::vector<std::string> deltas;
  // Starts as a failure, so a run that somehow never sets it cannot pass for a successful one.
  LLMResult<Json> result = LLMCompletionError::decode("unset");
};

// Feeds the body in chunks of `chunkSize` bytes (0: one chunk).
StreamRun read(const std::string& body, std::size_t chunkSize = 0) {
  StreamRun run;
  AnthropicSSEReader reader;
  // The fragment is copied into a string because a string_view owns nothing, and the fragments are
  // compared only after the reader is gone.
  TextDeltaCallback onDelta = [&](std::string_view fragment) { run.deltas.emplace_back(fragment); };
  // The extra 1 keeps the step above zero for an empty body, and for any other body it makes the
  // first chunk cover everything.
  const std::size_t step = chunkSize == 0 ? body.size() + 1 : chunkSize;
  for (std::size_t at = 0; at < body.size(); at += step) {
    // An error from feed() ends the run at once. finish() is then not called, so the error
    // reported is the one from the stream and not one about a missing end.
    if (auto error = reader.feed(std::string_view(body).substr(at, step), onDelta)) {
      run.result = *error;
      return run;
    }
  }
  run.result = reader.finish(onDelta);
  return run;
}

// Mixes the framings the reader has to accept: an event line, "data:" with and without a space,
// and events ended by LF, CRLF and bare CR pairs. A ping sits between the block start and its
// deltas and must leave no trace. Output tokens are given twice, first 1 and then 7, while the
// other three counts come only from message_start.
const std::string kTextStream =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":10,\"cache_read_input_tokens\":20,"
    "\"cache_creation_input_tokens\":30,\"output_tokens\":1}}}\n\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
    "data: {\"type\": \"ping\"}\n\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\r\n\r\n"
    "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lo \\u00e9\\n\\\"q\\\"\"}}\r\r"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":7}}\n\n"
    "data: {\"type\":\"message_stop\"}\n\n";

TEST(AnthropicStreamAssembler, DeeplyNestedBlocksAreRefusedNotCopied) {
  // A code-execution result block and a tool input nested 12,000 levels deep (24 KB each):
  // copying such a value recursed once per level and overflowed the stack.
  const std::string deep = std::string(12000, '[') + std::string(12000, ']');
  // Block 0 holds the deep value directly in its event, while block 1 receives it as a string of
  // partial JSON that must be parsed separately. The two cases therefore reach the depth check by
  // different ways.
  const std::string body =
      "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":1}}}\n\n"
      "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":"
      "\"code_execution_tool_result\",\"content\":" + deep + "}}\n\n"
      "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\","
      "\"id\":\"t\",\"name\":\"n\",\"input\":{}}}\n\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\","
      "\"partial_json\":\"{\\\"x\\\":" + deep + "}\"}}\n\n"
      "data: {\"type\":\"message_stop\"}\n\n";
  // Each nested value is 24,000 bytes, so with chunks of 4096 both events arrive spread over
  // several feed() calls.
  StreamRun run = read(body, 4096);
  ASSERT_TRUE(run.result) << run.result.error().errorDescription();
  const Json& content = (*run.result)["content"];
  // The result block is dropped altogether, while the tool call survives with an empty input.
  // Neither one fails the stream, so a single bad block does not cost the user the rest of the
  // reply.
  ASSERT_EQ(content.size(), 1u) << content.dump();
  EXPECT_EQ(content[0]["type"], "tool_use");
  EXPECT_EQ(content[0]["input"], Json::object());
}

TEST(AnthropicStreamAssembler, TextStreamRebuildsOneBlockWithMergedUsageWhateverTheChunking) {
  // Zero gives the whole stream at once. One byte at a time splits each CRLF pair and each JSON
  // escape, and 7 and 64 move the cuts to other places inside the lines.
  for (std::size_t chunk : {0u, 1u, 7u, 64u}) {
    StreamRun run = read(kTextStream, chunk);
    ASSERT_TRUE(run.result.ok()) << chunk << ": " << run.result.error().errorDescription();
    EXPECT_EQ(run.deltas, (std::vector<std::string>{"Hel", "lo \u00e9\n\"q\""})) << chunk;
    // The two fragments join as "Hel" + "lo ..." in one block. In usage the later output count of
    // 7 replaces the 1, and the input counts survive the second usage object, which does not
    // mention them. Key order does not matter in this comparison.
    EXPECT_EQ(*run.result, (Json{{"content", Json::array({{{"type", "text"}, {"text", "Hello \u00e9\n\"q\""}}})},
                                 {"usage",
                                  {{"input_tokens", 10},
                                   {"cache_read_input_tokens", 20},
                                   {"cache_creation_input_tokens", 30},
                                   {"output_tokens", 7}}},
                                 {"stop_reason", "end_turn"}}));
    auto reply = AnthropicReplyReader::streamedReply(*run.result);
    ASSERT_TRUE(reply.ok());
    // The order is input, cache read, cache creation, output, which is why the four numbers in the
    // stream all differ: a swapped pair would show.
    EXPECT_EQ(reply->usage, (LLMUsage{10, 20, 30, 7}));
    EXPECT_FALSE(reply->hitMaxTokens);
  }
}

TEST(AnthropicStreamAssembler, ALongReplyComesBackWholeInTwoTextBlocksAroundAToolCall) {
  // 200 KB of text with two-byte characters in every fragment, then one fragment of 150 KB, a
  // tool input of 100 KB in many pieces, and a second text block: the reply holds each exactly
  // as streamed, wherever the text is cut to be held.
  auto delta = [](int index, const std::string& type, const std::string& field, const std::string& value) {
    // Building the event with dump() escapes line breaks and quotes in the value. nlohmann's
    // default object sorts its keys, so these events put "delta" first and "type" last, unlike the
    // handwritten ones in this file.
    return "data: " + Json{{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", type}, {field, value}}}}.dump() +
           "\n\n";
  };
  // The block opens with a space already in it. That starting text counts as content, so the
  // expected text below starts with the same space.
  std::string body = "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\" \"}}\n\n";
  std::string first = " ";
  // The loop runs on the size of the expected text, not of the body, which grows faster because
  // each piece is wrapped in an event.
  for (int i = 0; first.size() < 200'000; ++i) {
    const std::string piece = "caf\u00e9 " + std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    first += piece;
    body += delta(0, "text_delta", "text", piece);
  }
  // One fragment of 150,002 bytes, ending in a two-byte character, spans several chunks of 16,384
  // bytes.
  const std::string huge = std::string(150'000, 'h') + "\u00e9";
  first += huge;
  body += delta(0, "text_delta", "text", huge);
  body += "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\","
          "\"name\":\"n\",\"input\":{}}}\n\n";
  const std::string value(100'000, 'v');
  const std::string input = Json{{"value", value}}.dump();
  // The input is {"value":"..."} with 100,000 letters, 100,012 bytes in all, so it goes out as 101
  // deltas, the last of 12 bytes. It is pure ASCII, so no cut can split a character, which dump()
  // would reject with an exception.
  for (std::size_t at = 0; at < input.size(); at += 1000)
    body += delta(1, "input_json_delta", "partial_json", input.substr(at, 1000));
  body += "data: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  body += delta(2, "text_delta", "text", "and done. ");
  body += "data: {\"type\":\"message_stop\"}\n\n";

  StreamRun run = read(body, 16384);
  ASSERT_TRUE(run.result.ok()) << run.result.error().errorDescription();
  const Json& content = (*run.result)["content"];
  ASSERT_EQ(content.size(), 3u);
  // Compared through EXPECT_TRUE so that a failure does not print two texts of about 350 KB.
  EXPECT_TRUE(content[0]["text"] == first);
  EXPECT_EQ(content[1]["input"]["value"], value);
  EXPECT_EQ(content[2]["text"], "and done. ");
  // The reply joins its text blocks with nothing between them, even though a tool call stood
  // there, and trims only the two outer ends. Here that removes the opening space and the one
  // after "done."
  const std::string joined = text::trimmed(first + "and done. ");
  // The reference named content points into the message that is moved here, so the checks that use
  // it have to come before this line.
  auto reply = AnthropicReplyReader::streamedReply(std::move(*run.result));
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE(reply->text == joined);
  ASSERT_EQ(reply->toolCalls.size(), 1u);
  EXPECT_EQ(reply->toolCalls[0].arguments.at("value"), value);
}

TEST(AnthropicStreamAssembler, ToolUseThinkingAndResultBlocks) {
  // Events here end in a single line break with no blank line after them, so each data line has to
  // be handled by itself. Besides two tool calls and a result block, the stream holds a thinking
  // block, a text delta aimed at a tool block, a delta for index 9, which was never opened, and
  // three lines that are not usable events. All of these must be passed over without failing the
  // stream.
  const std::string body =
      "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hmm\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"signature_delta\",\"signature\":\"x\"}}\n"
      "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"tu_1\","
      "\"name\":\"open_app\",\"input\":{}}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"app\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"\\\": \\\"Notes\\\"}\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"not shown\"}}\n"
      "data: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"tu_2\",\"name\":\"x\"}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{broken\"}}\n"
      "data: {\"type\":\"content_block_start\",\"index\":3,\"content_block\":{\"type\":\"bash_code_execution_tool_result\","
      "\"content\":{\"content\":[{\"file_id\":\"f1\"}]}}}\n"
      "data: {\"type\":\"content_block_delta\",\"index\":9,\"delta\":{\"type\":\"text_delta\",\"text\":\"orphan\"}}\n"
      "data: not json\n"
      "data: [1,2]\n"
      "data: {\"no\":\"type\"}\n"
      "data: {\"type\":\"message_stop\"}\n";
  StreamRun run = read(body, 5);
  ASSERT_TRUE(run.result.ok());
  EXPECT_TRUE(run.deltas.empty()) << "tool-use text and orphan deltas never reach the callback";
  const Json& content = (*run.result)["content"];
  // Stream indexes 1, 2 and 3 become positions 0, 1 and 2, because the thinking block at index 0
  // is left out. Code that reads the result must not use the stream's index as a position.
  ASSERT_EQ(content.size(), 3u) << content.dump();
  // The two pieces, {"app and ": "Notes"}, are no JSON on their own. They are joined first and
  // parsed as a whole, and the parsed value replaces the empty input from the block start.
  EXPECT_EQ(content[0], Json({{"type", "tool_use"}, {"id", "tu_1"}, {"name", "open_app"}, {"input", {{"app", "Notes"}}}}));
  EXPECT_EQ(content[1]["input"], Json::object()) << "fragments that never form JSON give an empty input";
  EXPECT_EQ(content[2]["type"], "bash_code_execution_tool_result");
  // No event carried usage, yet the key is present with an empty object, whereas stop_reason is
  // left out when it never arrived.
  EXPECT_EQ((*run.result)["usage"], Json::object());
  EXPECT_FALSE(run.result->contains("stop_reason"));

  auto reply = AnthropicReplyReader::streamedReply(*run.result);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "");
  // The result block stays in the content but is not counted as a call, so three blocks give two
  // calls.
  ASSERT_EQ(reply->toolCalls.size(), 2u);
  EXPECT_EQ(reply->toolCalls[0].argument("app"), "Notes");
  // An empty usage object still gives a usage value, with default counts. Only a message with no
  // usage key gives none, as the test of limited replies checks.
  EXPECT_EQ(reply->usage, LLMUsage{});
}

// Reply shapes the service sends every day: a tool that takes no arguments starts with "input":{}
// and may get one empty input delta or none; a text block may start empty and stop with no delta or
// an empty one. Each is read through the whole reader, in one piece and byte by byte.
TEST(AnthropicStreamAssembler, EmptyBlocksAndToolsWithoutArgumentsReadAsTheServiceMeansThem) {
  // The four helpers each write one complete event, ended by a blank line, so the rows can be put
  // together by plain concatenation.
  const auto textStart = [](int index) {
    return "data: {\"type\":\"content_block_start\",\"index\":" + std::to_string(index) +
           ",\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  };
  const auto toolStart = [](int index, const std::string& id, const std::string& name) {
    return "data: {\"type\":\"content_block_start\",\"index\":" + std::to_string(index) +
           ",\"content_block\":{\"type\":\"tool_use\",\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"input\":{}}}\n\n";
  };
  const auto delta = [](int index, const std::string& type, const std::string& field, const std::string& value) {
    return "data: " + Json{{"type", "content_block_delta"}, {"index", index}, {"delta", {{"type", type}, {field, value}}}}.dump() +
           "\n\n";
  };
  const auto stop = [](int index) {
    return "data: {\"type\":\"content_block_stop\",\"index\":" + std::to_string(index) + "}\n\n";
  };
  const std::string head = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":5}}}\n\n";
  // Each row ends with the stop reason tool_use, also the ones without a tool call. The expected
  // number of calls therefore has to come from the blocks and not from the stop reason.
  const std::string tail = "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},\"usage\":{\"output_tokens\":3}}\n\n"
                           "data: {\"type\":\"message_stop\"}\n\n";
  const Json emptyText = {{"type", "text"}, {"text", ""}};
  const auto tool = [](const std::string& id, const std::string& name, Json input) {
    return Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
  };
  // The blocks text goes between head and tail to make a full stream, and content is the array the
  // reader must rebuild from it.
  struct Row {
    std::string name;
    std::string blocks;
    Json content;
  };
  // In the row with two calls an empty piece arrives between {"app": and "Files"}. It must add
  // nothing and must not reset what was gathered so far, or the input would no longer parse.
  const Row rows[] = {
      {"tool without arguments, one empty delta",
       toolStart(0, "t1", "now_playing") + delta(0, "input_json_delta", "partial_json", "") + stop(0),
       Json::array({tool("t1", "now_playing", Json::object())})},
      {"tool without arguments, no delta", toolStart(0, "t1", "clear_highlights") + stop(0),
       Json::array({tool("t1", "clear_highlights", Json::object())})},
      {"empty text block", textStart(0) + stop(0), Json::array({emptyText})},
      {"empty text block before a tool call",
       textStart(0) + stop(0) + toolStart(1, "t1", "list_threads") + delta(1, "input_json_delta", "partial_json", "") + stop(1),
       Json::array({emptyText, tool("t1", "list_threads", Json::object())})},
      {"two tool calls, one without arguments",
       toolStart(0, "t1", "screenshot") + stop(0) + toolStart(1, "t2", "open_app") +
           delta(1, "input_json_delta", "partial_json", "{\"app\":") + delta(1, "input_json_delta", "partial_json", "") +
           delta(1, "input_json_delta", "partial_json", "\"Files\"}") + stop(1),
       Json::array({tool("t1", "screenshot", Json::object()), tool("t2", "open_app", {{"app", "Files"}})})},
      {"text block with only an empty delta", textStart(0) + delta(0, "text_delta", "text", "") + stop(0), Json::array({emptyText})},
      {"no content blocks", "", Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body = head + row.blocks + tail;
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      StreamRun run = read(body, chunk);
      ASSERT_TRUE(run.result.ok()) << run.result.error().errorDescription();
      EXPECT_EQ((*run.result)["content"], row.content);
      // The input count comes from head and the output count from tail. Counts that no event
      // mentioned are not filled in.
      EXPECT_EQ((*run.result)["usage"], (Json{{"input_tokens", 5}, {"output_tokens", 3}}));
      // An empty text delta may reach the callback as one empty fragment or not at all; both are
      // accepted, since neither changes what the user sees. No row sends more than one.
      EXPECT_TRUE(run.deltas.empty() || run.deltas == std::vector<std::string>{""});
    }
    // The reply the loop sees: every tool call is there, with no arguments where none were sent.
    StreamRun run = read(body);
    ASSERT_TRUE(run.result.ok());
    auto reply = AnthropicReplyReader::streamedReply(std::move(*run.result));
    // Counted from the expected content, so the check does not lean on the message under test.
    std::size_t calls = 0;
    for (const Json& block : row.content) calls += block["type"] == "tool_use" ? 1 : 0;
    // Applies to the rows with only empty text and to the one with no blocks. The stream itself
    // was read without error; it is streamedReply that refuses a reply with neither text nor
    // calls.
    if (calls == 0) {
      EXPECT_FALSE(reply.ok()) << "a reply with nothing in it is an empty reply, not a crash";
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
    ASSERT_EQ(reply->toolCalls.size(), calls);
    EXPECT_EQ(reply->text, "");
    for (std::size_t i = 0; i < calls; ++i) {
      // The expectation follows the tool's name and not its position, so the same loop serves the
      // rows with one call and the row with two.
      if (reply->toolCalls[i].name == "open_app") EXPECT_EQ(reply->toolCalls[i].argument("app"), "Files");
      else EXPECT_TRUE(reply->toolCalls[i].arguments.empty()) << reply->toolCalls[i].name;
    }
  }
}

TEST(AnthropicStreamAssembler, ErrorEventsAndCutStreams) {
  struct Row {
    std::string event;
    LLMCompletionError expected;
  };
  // Overload, rate limit and API errors become HTTP errors with the matching status, as if the
  // request itself had failed that way. The invalid request and the event without an error object
  // become decode errors instead. Where the service gave no message, a fixed text stands in.
  const Row rows[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", LLMCompletionError::http(529, "Overloaded")},
      {R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})", LLMCompletionError::http(429, "Slow down")},
      {R"({"type":"error","error":{"type":"api_error"}})", LLMCompletionError::http(500, "Anthropic stream error.")},
      {R"({"type":"error","error":{"type":"invalid_request_error","message":"bad"}})", LLMCompletionError::decode("bad")},
      {R"({"type":"error"})", LLMCompletionError::decode("Anthropic stream error.")},
  };
  for (const Row& row : rows) {
    // The error comes after an opened block and before a message_stop in the same chunk. It must
    // win over both: the stop that follows may not turn the run into a success.
    const std::string body = "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\"}}\n"
                             "data: " + row.event + "\ndata: {\"type\":\"message_stop\"}\n";
    StreamRun run = read(body);
    ASSERT_FALSE(run.result.ok()) << row.event;
    EXPECT_EQ(run.result.error(), row.expected) << row.event;
  }

  // Cut after content: the text already reached the callback, and the call still fails.
  const std::string cut = kTextStream.substr(0, kTextStream.find("data: {\"type\":\"message_delta\""));
  StreamRun run = read(cut, 3);
  EXPECT_EQ(run.deltas.size(), 2u);
  ASSERT_FALSE(run.result.ok());
  // A cut stream has an error kind of its own, so a caller can tell a lost connection from a reply
  // that could not be decoded.
  EXPECT_EQ(run.result.error(), LLMCompletionError::streamDropped(
                                    "The model stream ended before completion (connection dropped mid-generation)."));
  // A last line without a line end still counts.
  run = read("data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"x\"}}\n"
             "data: {\"type\":\"message_stop\"}");
  // The stop event sits on the unfinished line. feed() cannot know that the line is complete, so
  // finish() has to read what is left, or this run would end as a dropped stream.
  ASSERT_TRUE(run.result.ok());
}

TEST(AnthropicStreamAssembler, TextDeltasInTheProvidersOwnFormReadExactlyAsAStrictParserWould) {
  const std::string start = "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\"}}\n";
  // The argument is pasted in as raw JSON text, quotes included, with no escaping. That lets a row
  // send bytes and escapes that dump() would never write.
  const auto delta = [](const std::string& jsonText) {
    return "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":" +
           jsonText + "}}\n";
  };
  // The first delta covers a surrogate pair and the short escapes, including \/ for a plain slash.
  // The last one is ordinary text, but its index is written 00, and JSON allows no leading zero,
  // so the whole event is dropped.
  const std::string body = start + delta(R"("\ud83d\ude00 \u00e9\/\\\b\f\r")") +
                           delta("\"lone \\ud83d\"") +          // a lone surrogate: not JSON
                           delta("\"raw\ttab\"") +                // a raw control character: not JSON
                           delta("\"bad \xff byte\"") +           // ill-formed UTF-8: read as U+FFFD
                           delta("\"caf\xc3\xa9\"") +            // well-formed UTF-8
                           "data: {\"type\":\"content_block_delta\",\"index\":00,\"delta\":{\"type\":\"text_delta\",\"text\":\"zero\"}}\n" +
                           "data: {\"type\":\"message_stop\"}\n";
  StreamRun run = read(body);
  ASSERT_TRUE(run.result.ok());
  // Three of the six deltas come through. The lone surrogate, the raw tab and the index 00 each
  // lose their whole event without ending the stream, while the stray byte costs only itself and
  // becomes U+FFFD.
  EXPECT_EQ(run.deltas, (std::vector<std::string>{"\U0001F600 \u00e9/\\\b\f\r", "bad \uFFFD byte", "caf\u00e9"}));
  // The same stray byte in a delta the general reader takes (another key order) reads alike.
  const std::string reordered =
      start + "data: {\"index\":0,\"type\":\"content_block_delta\",\"delta\":{\"text\":\"x\xc3 y\",\"type\":\"text_delta\"}}\n" +
      "data: {\"type\":\"message_stop\"}\n";
  EXPECT_EQ(read(reordered).deltas, (std::vector<std::string>{"x\uFFFD y"}));
}

TEST(AnthropicReplyReader, EmptyAndLimitedReplies) {
  // A message without a content key gets a different error from one whose content list is empty.
  EXPECT_EQ(AnthropicReplyReader::streamedReply(Json::object()).error(), LLMCompletionError::decode("Empty streamed response."));
  const Json empty = {{"content", Json::array()}, {"usage", Json::object()}, {"stop_reason", "max_tokens"}};
  EXPECT_EQ(AnthropicReplyReader::streamedReply(empty).error(),
            LLMCompletionError::decode("The model ran out of output budget before answering (max_tokens hit mid-thinking)."));
  // Differs from the case above only in its stop reason, which shows that the reason alone selects
  // the message about the output budget.
  Json plain = empty;
  plain["stop_reason"] = "end_turn";
  EXPECT_EQ(AnthropicReplyReader::streamedReply(plain).error(), LLMCompletionError::decode("Empty assistant content."));
  // A note about saved documents joins the text, or stands alone.
  auto noted = AnthropicReplyReader::streamedReply(plain, "Saved to your Desktop: a.docx");
  // The same message failed just above; the note gives the reply something to show and so turns it
  // into a success.
  ASSERT_TRUE(noted.ok());
  EXPECT_EQ(noted->text, "Saved to your Desktop: a.docx");
  EXPECT_EQ(AnthropicReplyReader::joinNote("Done.", "Note"), "Done.\n\nNote");
  // Reaching the limit is an error only when nothing was written. With some text the reply
  // succeeds, is trimmed, and carries the flag instead. The usage key is left out on purpose for
  // the last check.
  const Json limited = {{"content", Json::array({{{"type", "text"}, {"text", " partial "}}})}, {"stop_reason", "max_tokens"}};
  auto reply = AnthropicReplyReader::streamedReply(limited);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "partial");
  EXPECT_TRUE(reply->hitMaxTokens);
  EXPECT_FALSE(reply->usage);
}

TEST(AnthropicErrorBodyReader, KeepsTwentyThousandAndOneCharactersAtMost) {
  // One body has many short lines, the other a single line of 49,999 characters, so the limit must
  // hold without a line break to stop at.
  for (const std::string line : {std::string(100, 'e'), std::string(49999, 'e')}) {
    std::string body;
    while (body.size() < 50000) body += line + "\n";
    AnthropicErrorBodyReader reader;
    std::size_t fed = 0;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
      fed = at;
      if (!reader.feed(std::string_view(body).substr(at, 4096))) break;
    }
    // Chunks start at multiples of 4096. The one at 16,384 ends at 20,480 and already passes
    // 20,001 characters; the bound leaves room for one more chunk, at 20,480.
    EXPECT_LT(fed, 24000u) << "reading stops once enough is held";
    // The text is ASCII, so bytes equal characters. With lines of 101 bytes, 198 lines make
    // 19,998, and the cut falls three letters into the next one, so trimming has no line break to
    // remove.
    EXPECT_EQ(reader.finish().size(), 20001u);
  }
  // A body of combining marks is one endless character: bounded in bytes, and read quickly.
  {
    // The marks attach to the "e", so the character count stays at one and only the byte limit can
    // stop the reading. The marks start at odd offsets, so every cut between chunks of 1024 bytes
    // splits one.
    std::string marks = "e";
    while (marks.size() < 4'000'000) marks += "\xCC\x81";  // U+0301
    AnthropicErrorBodyReader reader;
    std::size_t fed = 0;
    for (std::size_t at = 0; at < marks.size(); at += 1024) {
      fed = at;
      if (!reader.feed(std::string_view(marks).substr(at, 1024))) break;
    }
    EXPECT_LT(fed, AnthropicErrorBodyReader::byteLimit);
    const std::string text = reader.finish();
    EXPECT_LE(text.size(), AnthropicErrorBodyReader::byteLimit);
    // Whole characters end at odd lengths, 1 + 2n. When the byte limit falls inside a mark, that
    // mark is dropped entirely, which costs one byte and keeps the text valid UTF-8.
    EXPECT_GE(text.size(), AnthropicErrorBodyReader::byteLimit - 1);
    EXPECT_TRUE(text::isValidUtf8(text));
  }
  // Counting as the chunks arrive gives what counting the whole body gives, however it is cut.
  {
    // Each piece holds something a cut could miscount: a two-byte letter, two emoji joined into
    // one, a flag made of two code points, a letter with two marks, and a CRLF pair. The plain
    // words are the control.
    const std::string pieces[] = {"caf\xC3\xA9 ", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 ",
                                  "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "e\xCC\x81\xCC\x82", "\r\n", "plain words "};
    std::string body;
    for (int i = 0; body.size() < 200000; ++i) body += pieces[i % 6];
    std::string whole;
    // The first size, 1,048,576, is larger than the body, so its single feed gives the reference
    // text. The sizes 1, 7 and 1000 must then reproduce it exactly.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      AnthropicErrorBodyReader reader;
      for (std::size_t at = 0; at < body.size(); at += chunk)
        if (!reader.feed(std::string_view(body).substr(at, chunk))) break;
      const std::string text = reader.finish();
      EXPECT_EQ(text::characterCount(text), AnthropicErrorBodyReader::characterLimit) << chunk;
      if (whole.empty()) whole = text;
      EXPECT_TRUE(text == whole) << "chunks of " << chunk << " read differently";
    }
  }
  AnthropicErrorBodyReader small;
  // The chunk ends in CR and the next begins with LF, so one line end is split over two calls.
  // CRLF inside the text becomes a single line break, and blank space at both ends is trimmed.
  small.feed("  {\"error\":\r\n\"no\"}\r");
  small.feed("\n\n");
  EXPECT_EQ(small.finish(), "{\"error\":\n\"no\"}");
  EXPECT_EQ(AnthropicStream::stallMessage(600), "The model stream exceeded 600s without finishing \u2014 treating it as stalled.");
}

}  // namespace
}  // namespace kestro
