#pragma once
// One request to the text-to-speech service as plain values, and its two wire pieces: the
// streaming address and the JSON body. Nothing here opens a connection or reads a setting.

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct ElevenLabsVoiceSettings {
  double stability = 0.5;
  double similarityBoost = 0.75;
  double style = 0.0;
  bool useSpeakerBoost = true;
  double speed = 1.0;

  ElevenLabsVoiceSettings() = default;
  // Keeps stability, similarity and style within 0...1 and speed within 0.8...1.3 (a value at
  // or below the lower bound becomes it; NaN passes through). Later assignments do not clamp.
  ElevenLabsVoiceSettings(double stability, double similarityBoost, double style, bool useSpeakerBoost,
                          double speed);
  friend bool operator==(const ElevenLabsVoiceSettings&, const ElevenLabsVoiceSettings&) = default;
};

struct ElevenLabsRequest {
  std::string voiceID;       // goes into the address path
  std::string modelID;       // "model_id"
  std::string text;          // "text"
  ElevenLabsVoiceSettings voiceSettings;  // "voice_settings"
  std::string outputFormat;  // query item "output_format"

  // Compact JSON, keys sorted: "model_id", "text", "voice_settings" with its five members.
  std::string jsonBody() const;
  friend bool operator==(const ElevenLabsRequest&, const ElevenLabsRequest&) = default;
};

namespace ElevenLabsURLBuilder {

// The service's public API origin.
inline constexpr std::string_view defaultBaseURL = "https://api.elevenlabs.io";

// base + "/v1/text-to-speech/" + encoded voice + "/stream?output_format=..&optimize_streaming_latency=..";
// absent when the base, voice or format is blank, the latency is outside 0...4, or the base does
// not make an address.
std::optional<std::string> streamTTSURL(std::string_view base, std::string_view voiceID,
                                        std::string_view outputFormat, int optimizeStreamingLatency);
// base + "/v1/voices", absent for a blank or unusable base.
std::optional<std::string> voicesListURL(std::string_view base);

}  // namespace ElevenLabsURLBuilder

}  // namespace kestro
