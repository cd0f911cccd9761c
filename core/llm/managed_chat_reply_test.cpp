/*
 * Feeds literal event-stream text and JSON documents to the managed reply code and checks the
 * replies, tool calls and errors that come back. The stream tests go through read(), which starts
 * a new ManagedSSEReader for each call, hands it the body in pieces, gathers the deltas and keeps
 * the final result. The document tests call the ManagedChatReply parsers directly, so no state
 * passes between cases.
 */
#include "core/llm/managed_chat_reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestro {
namespace {

using Json = nlohmann::json;

// The result starts out as an error, so ok() can hold only after read() has stored a real outcome.
struct StreamRun {
  std::vector<std::string> deltas;
  LLMResult<LLMReply> result = LLMCompletionError::decode("unset");
};

StreamRun read(const std::string& body, std::size_t chunkSize = 0) {
  StreamRun run;
  ManagedSSEReader reader;
  TextDeltaCallback onDelta = [&](std::string_view text) { run.deltas.emplace_back(text); };
  // A chunkSize of 0 means the whole body in one piece. The + 1 keeps the step above zero, so the
  // loop below advances whatever the body.
  const std::size_t step = chunkSize == 0 ? body.size() + 1 : chunkSize;
  for (std::size_t at = 0; at < body.size(); at += step) {
    // An outcome from feed() ends the stream at once: later pieces are not fed and finish() is not
    // called. Without one, reading goes on.
    if (auto outcome = reader.feed(std::string_view(body).substr(at, step), onDelta)) {
      run.result = *outcome;
      return run;
    }
  }
  run.result = reader.finish(onDelta);
  return run;
}

TEST(ManagedSSE, DeltasThenComplete) {
  // Lines that must give no delta are mixed with those that must: data before the first event
  // line, an empty text, text that is not JSON, data under an unknown event, and data after
  // completion. The spacing after the colons varies on purpose, since "event:   delta  " has to
  // read as "delta".
  const std::string body =
      "data: {\"text\":\"before any event\"}\n"
      "event:delta\n"
      "data: {\"text\":\"Hel\"}\n\n"
      "data:{\"text\":\"lo\"}\n"
      "event:   delta  \n"
      "data: {\"text\":\"\"}\n"
      "data: not json\n"
      "data: {\"text\": \" \\u00e9\", \"extra\": 1}\n"
      "data: {\"text\":\"a\xff\"}\n"
      "data: {\"extra\": 2, \"text\":\"b\xe2\x82\"}\n"
      "event: keepalive\n"
      "data: {\"text\":\"ignored\"}\n"
      "event: complete\n"
      "data: {\"reply\":{\"text\":\"  Hello  \"}}\n"
      "event: delta\n"
      "data: {\"text\":\"after the end\"}\n";
  // The outcome must not depend on where the body is cut: 0 sends it whole, 1 splits lines and
  // multi-byte characters at each byte, and 9 cuts in mid-line.
  for (std::size_t chunk : {0u, 1u, 9u}) {
    StreamRun run = read(body, chunk);
    ASSERT_TRUE(run.result.ok()) << chunk;
    // A stray byte costs its character (U+FFFD), not the delta.
    EXPECT_EQ(run.deltas, (std::vector<std::string>{"Hel", "lo", " \u00e9", "a\uFFFD", "b\uFFFD"})) << chunk;
    // The final text is the trimmed one from the complete event, not the deltas joined together.
    EXPECT_EQ(*run.result, (LLMReply{"Hello", std::nullopt, {}, false}));
  }
}

TEST(ManagedSSE, ErrorsAndCuts) {
  StreamRun run = read("event: error\ndata: {\"error\":{\"code\":\"quota_exceeded\"}}\n");
  EXPECT_EQ(run.result.error(), LLMCompletionError::managedAPI("quota_exceeded", ""));
  // An error payload that is not JSON becomes a decode error carrying its trimmed text.
  run = read("event: error\ndata:  oops \n");
  EXPECT_EQ(run.result.error(), LLMCompletionError::decode("oops"));
  // The body ends without a complete or error event. The delta already delivered stays with the
  // caller, and the result is a dropped stream.
  run = read("event: delta\ndata: {\"text\":\"partial\"}\n");
  EXPECT_EQ(run.deltas, std::vector<std::string>{"partial"});
  EXPECT_EQ(run.result.error(),
            LLMCompletionError::streamDropped("The Kestro stream ended before completion (connection dropped mid-generation)."));
  run = read("event: complete\ndata: {\"reply\":{\"text\":\"\"}}\n");
  EXPECT_EQ(run.result.error(), LLMCompletionError::decode("Empty assistant reply from Kestro."));
}

TEST(ManagedChatReply, ReplyDocuments) {
  // Empty text is accepted here because a tool call comes with it; the stream test above shows an
  // empty reply without calls failing. Argument values of other types turn into strings, so 3
  // gives "3" and true gives "true".
  auto reply = ManagedChatReply::parseSuccess(
      R"({"reply":{"text":"","toolCalls":[{"id":"c1","name":"open_app","arguments":{"app":"Notes","n":3,"ok":true}}],)"
      R"("usage":{"nonCachedInputTokens":1,"cacheReadTokens":2,"cacheCreationTokens":3,"outputTokens":4.5},)"
      R"("stopReason":"end_turn","hitMaxTokens":true}})");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "");
  ASSERT_EQ(reply->toolCalls.size(), 1u);
  EXPECT_EQ(reply->toolCalls[0].arguments, (std::map<std::string, std::string>{{"app", "Notes"}, {"n", "3"}, {"ok", "true"}}));
  EXPECT_TRUE(reply->toolCalls[0].origin.isBuiltin());
  EXPECT_FALSE(reply->toolCalls[0].rawArgumentsJSON);
  // The fractional outputTokens, 4.5, reads as 0 and is not rounded to 4.
  EXPECT_EQ(reply->usage, (LLMUsage{1, 2, 3, 0}));
  EXPECT_TRUE(reply->hitMaxTokens) << "hitMaxTokens counts when stopReason does not say max_tokens";

  reply = ManagedChatReply::parseSuccess(R"({"reply":{"text":"x","stopReason":"max_tokens","hitMaxTokens":false}})");
  EXPECT_TRUE(reply->hitMaxTokens);
  EXPECT_EQ(ManagedChatReply::parseSuccess("<html>").error(), LLMCompletionError::decode("<html>"));
  EXPECT_EQ(ManagedChatReply::parseSuccess(R"({"reply":"x"})").error(), LLMCompletionError::decode(R"({"reply":"x"})"));
}

TEST(ManagedChatReply, ToolCallsOriginsAndErrors) {
  // The second element has no name and is skipped alone, so two of three calls remain. The third
  // has an empty argumentsJSON, which counts as no raw arguments.
  const Json calls = Json::parse(
      R"([{"id":"1","name":"a","argumentsJSON":"{\"q\":1}","origin":{"type":"mcp","serverID":"gh","original":"search"}},)"
      R"({"id":"2"},{"id":"3","name":"c","argumentsJSON":"","origin":{"type":"mcp","serverID":"gh"}}])");
  auto parsed = ManagedChatReply::parseToolCalls(&calls);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].origin, ToolOrigin::mcp("gh", "search"));
  EXPECT_EQ(parsed[0].rawArgumentsJSON, "{\"q\":1}");
  EXPECT_TRUE(parsed[1].origin.isBuiltin()) << "an MCP origin without original reads as built-in";
  EXPECT_FALSE(parsed[1].rawArgumentsJSON);
  const Json mixed = Json::parse(R"([{"id":"1","name":"a"}, 5])");
  EXPECT_TRUE(ManagedChatReply::parseToolCalls(&mixed).empty()) << "a non-object element drops every call";
  EXPECT_TRUE(ManagedChatReply::parseToolCalls(nullptr).empty());

  EXPECT_EQ(ManagedChatReply::parseError(R"({"error":{"code":"rate_limited","message":"wait"}})"),
            (ManagedError{"rate_limited", "wait"}));
  // A message of the wrong type reads as empty, but a missing code, as in the next check, means no
  // managed error at all.
  EXPECT_EQ(ManagedChatReply::parseError(R"({"error":{"code":"x","message":5}})"), (ManagedError{"x", ""}));
  EXPECT_FALSE(ManagedChatReply::parseError(R"({"error":{"message":"no code"}})"));
  EXPECT_FALSE(ManagedChatReply::parseError("Bad Gateway"));
}

}  // namespace
}  // namespace kestro
