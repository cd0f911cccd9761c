#pragma once
// What the client puts on the realtime socket: the session configuration ("session.update")
// with the rule that decides when it goes out again, and every other client event. Each event
// is one compact JSON text frame (`frame`); binary frames are never sent.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_definition.h"

namespace kestro::RealtimeClientEvents {

// The model of the user's own key, and of a connection made before any credential said otherwise.
inline constexpr std::string_view defaultModel = "gpt-realtime-2.1-mini";

struct SessionSettings {
  std::string model;
  std::string voice;
  std::string instructions;
  double speechSpeed = 1.0;
  // Push-to-talk: the client commits turns itself, so the server detects none.
  bool pushToTalk = true;
  std::vector<ToolDefinition> tools;
};

// The speaking speed as sent: clamped to 0.25…1.5 and rounded to two decimals, so that the
// frame carries the short decimal (1.5, 0.25, 1, 1.1).
double sentSpeechSpeed(double speed);

// {"type":"session.update","session":{…}}; "turn_detection" is JSON null in push-to-talk, and
// "tools" and "tool_choice" appear only for a non-empty tool list.
nlohmann::json sessionUpdate(const SessionSettings& settings);
// "conversation.item.create" of a message with one "input_text" part.
nlohmann::json systemMessage(std::string_view text);
nlohmann::json userMessage(std::string_view text);
nlohmann::json functionCallOutput(std::string_view callID, std::string_view output);
// An event that carries only its type: "response.create", "response.cancel",
// "input_audio_buffer.commit", "input_audio_buffer.clear".
nlohmann::json typeOnly(std::string_view type);
// The text frame of "input_audio_buffer.append" for one chunk of 16-bit mono PCM at 24 kHz.
std::string audioAppendFrame(std::string_view pcm);

// The compact text frame of an event.
std::string frame(const nlohmann::json& event);

// The instructions sent with a configuration: the base, then after a blank line the connected-app
// router guidance when the tools include the router, then after a blank line the memory block
// when there is one. Nothing is trimmed and no separator precedes an empty part.
std::string instructionsWithToolGuidance(std::string_view base, const std::vector<std::string>& toolNames,
                                         std::string_view memoryBlock);

// What the last configuration of the current socket held, so that an unchanged one is not sent
// again. Clear the names whenever a socket is opened or discarded: a fresh socket always gets a
// full configuration.
struct SessionUpdateResendCache {
  std::optional<std::vector<std::string>> lastSentToolNames;
  std::optional<std::size_t> lastSentInstructionsHash;

  // True, recording both, when the names (in order) or the instructions differ from the last
  // configuration; false when both are the same.
  bool shouldSend(const std::vector<std::string>& toolNames, std::string_view instructions);
};

}  // namespace kestro::RealtimeClientEvents
