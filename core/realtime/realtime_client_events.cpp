/*
 * Builds the client events as JSON values that `frame` turns into text, except for audio chunks,
 * which are written straight to their final text. For a configuration,
 * `instructionsWithToolGuidance` joins the instruction text, `shouldSend` compares tool names and
 * instructions with those last recorded, and `sessionUpdate` builds the event. The builders keep
 * no state between calls; what was last sent lives in the `SessionUpdateResendCache` that the
 * caller holds.
 */
#include "core/realtime/realtime_client_events.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <functional>

#include "core/encoding/base64.h"
#include "core/intents/session_prompt.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/tool_schema_json.h"

namespace kestro::RealtimeClientEvents {
namespace {

nlohmann::json pcmFormat() { return {{"type", "audio/pcm"}, {"rate", 24000}}; }

// The library reads a brace list of string-led pairs as an object, so the one-part content list is
// built with an explicit array call.
nlohmann::json message(std::string_view role, std::string_view text) {
  return {{"type", "conversation.item.create"},
          {"item",
           {{"type", "message"},
            {"role", role},
            {"content", nlohmann::json::array({{{"type", "input_text"}, {"text", text}}})}}}};
}

}  // namespace

// 2.0 is clamped to 1.5 and 0.1 to 0.25; 0.666 passes the clamp and comes back from its text as
// 0.67.
double sentSpeechSpeed(double speed) {
  const double clamped = std::clamp(speed, 0.25, 1.5);
  // The two-decimal text read back: 1.1 is sent as 1.1, not as 1.1000000000000001.
  const std::string text = text::fixedDecimals(clamped, 2);
  // `from_chars` leaves its target untouched when it cannot parse, so the clamped speed stays as
  // the fallback.
  double value = clamped;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

nlohmann::json sessionUpdate(const SessionSettings& settings) {
  nlohmann::json turnDetection = nullptr;
  if (!settings.pushToTalk) {
    turnDetection = {{"type", "server_vad"},
                     {"interrupt_response", false},
                     {"threshold", 0.6},
                     {"prefix_padding_ms", 300},
                     {"silence_duration_ms", 800}};
  }
  nlohmann::json session = {
      {"type", "realtime"},
      {"model", settings.model},
      {"reasoning", {{"effort", "low"}}},
      {"output_modalities", nlohmann::json::array({"audio"})},
      {"audio",
       {{"input", {{"format", pcmFormat()}, {"turn_detection", turnDetection}, {"transcription", {{"model", "whisper-1"}}}}},
        {"output", {{"format", pcmFormat()}, {"voice", settings.voice}, {"speed", sentSpeechSpeed(settings.speechSpeed)}}}}},
      {"truncation", {{"type", "retention_ratio"}, {"retention_ratio", 0.75}, {"token_limits", {{"post_instructions", 2500}}}}},
      {"instructions", settings.instructions},
  };
  if (!settings.tools.empty()) {
    session["tools"] = ToolSchemaJSON::realtimeBody(settings.tools);
    session["tool_choice"] = "auto";
  }
  return {{"type", "session.update"}, {"session", std::move(session)}};
}

nlohmann::json systemMessage(std::string_view text) { return message("system", text); }

nlohmann::json userMessage(std::string_view text) { return message("user", text); }

nlohmann::json functionCallOutput(std::string_view callID, std::string_view output) {
  return {{"type", "conversation.item.create"},
          {"item", {{"type", "function_call_output"}, {"call_id", callID}, {"output", output}}}};
}

nlohmann::json typeOnly(std::string_view type) { return {{"type", type}}; }

std::string audioAppendFrame(std::string_view pcm) {
  // The base64 alphabet needs no escaping: the frame is written directly.
  std::string frame = R"({"audio":")";
  frame += encoding::base64Encode(pcm);
  // `audio` stands before `type`, the same sorted key order that the other events have.
  frame += R"(","type":"input_audio_buffer.append"})";
  return frame;
}

std::string frame(const nlohmann::json& event) { return json::canonical(event); }

std::string instructionsWithToolGuidance(std::string_view base, const std::vector<std::string>& toolNames,
                                         std::string_view memoryBlock) {
  // Each separator is added together with the part that follows it, so an empty part leaves no
  // trailing blank line.
  std::string text(base);
  const std::string guidance = SessionPrompt::toolRouterGuidance(toolNames);
  if (!guidance.empty()) {
    text += "\n\n";
    text += guidance;
  }
  if (!memoryBlock.empty()) {
    text += "\n\n";
    text += memoryBlock;
  }
  return text;
}

// A true answer is already recorded, so the caller must then send the configuration: the same
// input gets false the next time.
bool SessionUpdateResendCache::shouldSend(const std::vector<std::string>& toolNames, std::string_view instructions) {
  const std::size_t hash = std::hash<std::string_view>{}(instructions);
  // Both records must be present, so resetting either one forces a send. The names are compared in
  // order, the instructions only by their hash, so texts with equal hashes count as unchanged.
  if (lastSentToolNames && *lastSentToolNames == toolNames && lastSentInstructionsHash &&
      *lastSentInstructionsHash == hash) {
    return false;
  }
  lastSentToolNames = toolNames;
  lastSentInstructionsHash = hash;
  return true;
}

}  // namespace kestro::RealtimeClientEvents
