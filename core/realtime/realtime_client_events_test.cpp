/*
 * Checks the exact text of the client events and the rule for sending a configuration again.
 * Configurations are mostly parsed back before they are compared, while short events and the speed
 * are matched as raw text, because there the key order and the number format matter. The last test
 * also covers how the instruction text is joined.
 */
#include "core/realtime/realtime_client_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding/base64.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

namespace Events = RealtimeClientEvents;

// The configuration as the server reads it: the frame parsed back.
nlohmann::json sentSession(const Events::SessionSettings& settings) {
  return nlohmann::json::parse(Events::frame(Events::sessionUpdate(settings)))["session"];
}

// Runs over the speed format, then a push-to-talk session without tools, then a server-detected
// one with two tools.
TEST(RealtimeClientEvents, WritesTheSessionConfiguration) {
  struct Case {
    double speed;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{2.0, "1.5"}, {0.1, "0.25"}, {1.0, "1"}, {1.1, "1.1"}, {0.666, "0.67"}}) {
    Events::SessionSettings settings{"m", "alloy", "Be brief.", c.speed, true, {}};
    const std::string frame = Events::frame(Events::sessionUpdate(settings));
    // The trailing comma ends the number, so "1" cannot match the start of "1.1". It relies on
    // sorted keys, which put `voice` after `speed`.
    EXPECT_NE(frame.find(R"("speed":)" + c.written + ","), std::string::npos) << frame;
  }

  const nlohmann::json pushToTalk = sentSession({"gpt-realtime-2.1-mini", "alloy", "Be brief.", 1.0, true, {}});
  // A missing key and a null value are different answers, and indexing a const value needs the key
  // to exist, so its presence is asserted first.
  ASSERT_TRUE(pushToTalk["audio"]["input"].contains("turn_detection"));
  EXPECT_TRUE(pushToTalk["audio"]["input"]["turn_detection"].is_null());
  EXPECT_FALSE(pushToTalk.contains("tools"));
  EXPECT_FALSE(pushToTalk.contains("tool_choice"));
  // Comparing the whole object also catches a key that was added by mistake, which checks on
  // single members would miss.
  EXPECT_EQ(pushToTalk, nlohmann::json::parse(R"({
    "type":"realtime","model":"gpt-realtime-2.1-mini","reasoning":{"effort":"low"},"output_modalities":["audio"],
    "audio":{"input":{"format":{"type":"audio/pcm","rate":24000},"turn_detection":null,
                      "transcription":{"model":"whisper-1"}},
             "output":{"format":{"type":"audio/pcm","rate":24000},"voice":"alloy","speed":1}},
    "truncation":{"type":"retention_ratio","retention_ratio":0.75,"token_limits":{"post_instructions":2500}},
    "instructions":"Be brief."})"));

  const nlohmann::json serverTurns =
      sentSession({"m", "alloy", "", 1.0, false, {ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()}});
  EXPECT_EQ(serverTurns["audio"]["input"]["turn_detection"],
            nlohmann::json::parse(R"({"type":"server_vad","interrupt_response":false,"threshold":0.6,)"
                                  R"("prefix_padding_ms":300,"silence_duration_ms":800})"));
  EXPECT_EQ(serverTurns["tool_choice"], "auto");
  // The size is asserted because the lines below index both elements; they also fix that the tools
  // keep the order of the settings.
  ASSERT_EQ(serverTurns["tools"].size(), 2u);
  EXPECT_EQ(serverTurns["tools"][0]["name"], "delegate_to_agent");
  EXPECT_EQ(serverTurns["tools"][1]["name"], "cancel_agent_task");
  EXPECT_EQ(serverTurns["tools"][0]["type"], "function");
}

TEST(RealtimeClientEvents, WritesTheOtherEvents) {
  // Matching the raw text fixes the sorted keys, the absence of spaces and the unescaped
  // apostrophe.
  EXPECT_EQ(Events::frame(Events::systemMessage("It's noon.")),
            R"({"item":{"content":[{"text":"It's noon.","type":"input_text"}],"role":"system","type":"message"},)"
            R"("type":"conversation.item.create"})");
  EXPECT_EQ(Events::userMessage("hi")["item"]["role"], "user");
  EXPECT_EQ(Events::frame(Events::functionCallOutput("call_1", "done")),
            R"({"item":{"call_id":"call_1","output":"done","type":"function_call_output"},)"
            R"("type":"conversation.item.create"})");
  EXPECT_EQ(Events::frame(Events::typeOnly("response.create")), R"({"type":"response.create"})");
  // The explicit length of 4 keeps the zero byte, at which a plain C string would end. The bytes
  // are not valid UTF-8 either, so they survive in JSON only as base64.
  const nlohmann::json append = nlohmann::json::parse(Events::audioAppendFrame(std::string("\x01\x00\xff\x7f", 4)));
  EXPECT_EQ(append["type"], "input_audio_buffer.append");
  EXPECT_EQ(encoding::base64Decode(append["audio"].get<std::string>()), std::string("\x01\x00\xff\x7f", 4));
}

TEST(RealtimeClientEvents, SendsAConfigurationOnlyWhenToolsOrInstructionsChange) {
  Events::SessionUpdateResendCache cache;
  const std::vector<std::string> tools = {"delegate_to_agent", "cancel_agent_task"};
  const std::vector<std::string> reordered = {"cancel_agent_task", "delegate_to_agent"};
  // The first call finds no record and sends, and the repeat does not. After that one thing
  // changes at a time: the order of the names, then the text.
  EXPECT_TRUE(cache.shouldSend(tools, "base\n\nmemory A"));
  EXPECT_FALSE(cache.shouldSend(tools, "base\n\nmemory A"));
  EXPECT_TRUE(cache.shouldSend(reordered, "base\n\nmemory A"));
  EXPECT_TRUE(cache.shouldSend(reordered, "base\n\nmemory B"));
  // Only the names are cleared; the instructions hash still matches, yet the next call must send.
  cache.lastSentToolNames.reset();  // a new socket
  EXPECT_TRUE(cache.shouldSend(reordered, "base\n\nmemory B"));

  // These two tools bring no router guidance, so the base stays as it is, without a separator.
  EXPECT_EQ(Events::instructionsWithToolGuidance("Base.", tools, ""), "Base.");
  EXPECT_EQ(Events::instructionsWithToolGuidance("Base.", tools, "[Memory]"), "Base.\n\n[Memory]");
  const std::string routed = Events::instructionsWithToolGuidance(
      "Base.", {"COMPOSIO_SEARCH_TOOLS", "COMPOSIO_MULTI_EXECUTE_TOOL", "COMPOSIO_MANAGE_CONNECTIONS"}, "");
  // `rfind` with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(routed.rfind("Base.\n\n", 0), 0u);
  // The base and the blank line take 7 characters, so a longer text means that guidance was added.
  EXPECT_GT(routed.size(), 8u);
  EXPECT_NE(routed.back(), '\n');
}

}  // namespace
}  // namespace kestro
