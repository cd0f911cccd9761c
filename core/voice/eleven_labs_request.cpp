#include "core/voice/eleven_labs_request.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/percent_encoding.h"
#include "core/tools/url_host.h"

namespace kestro {

namespace {

// At or below the lower bound gives the bound, above the upper bound gives that bound; NaN
// fails both comparisons and passes through.
double kept(double value, double lowest, double highest) {
  if (value <= lowest) return lowest;
  if (value > highest) return highest;
  return value;
}

std::string trimSlashes(std::string_view base) {
  std::string out = text::trimmed(base);
  while (out.size() >= 2 && out.back() == '/') out.pop_back();
  return out;
}

bool makesAddress(const std::string& address) {
  const std::optional<std::string> host = urlHost(address);
  return host && !host->empty();
}

}  // namespace

ElevenLabsVoiceSettings::ElevenLabsVoiceSettings(double stability, double similarityBoost, double style,
                                                 bool useSpeakerBoost, double speed)
    : stability(kept(stability, 0, 1)),
      similarityBoost(kept(similarityBoost, 0, 1)),
      style(kept(style, 0, 1)),
      useSpeakerBoost(useSpeakerBoost),
      speed(kept(speed, 0.8, 1.3)) {}

std::string ElevenLabsRequest::jsonBody() const {
  nlohmann::json settings = {{"stability", voiceSettings.stability},
                             {"similarity_boost", voiceSettings.similarityBoost},
                             {"style", voiceSettings.style},
                             {"use_speaker_boost", voiceSettings.useSpeakerBoost},
                             {"speed", voiceSettings.speed}};
  nlohmann::json body = {{"model_id", modelID}, {"text", text}, {"voice_settings", std::move(settings)}};
  return json::canonical(body);
}

namespace ElevenLabsURLBuilder {

std::optional<std::string> streamTTSURL(std::string_view base, std::string_view voiceID,
                                        std::string_view outputFormat, int optimizeStreamingLatency) {
  const std::string root = trimSlashes(base);
  const std::string voice = text::trimmed(voiceID);
  const std::string format = text::trimmed(outputFormat);
  if (root.empty() || voice.empty() || format.empty()) return std::nullopt;
  if (optimizeStreamingLatency < 0 || optimizeStreamingLatency > 4) return std::nullopt;
  // The voice is one path segment: "/" is encoded too, so no voice name can reach another
  // endpoint of the service.
  const std::string address = root + "/v1/text-to-speech/" + percentEncoded(voice, "!$&'()*+,;=:@") +
                              "/stream?output_format=" + percentEncoded(format, "!$'()*,;:@/?") +
                              "&optimize_streaming_latency=" + std::to_string(optimizeStreamingLatency);
  if (!makesAddress(address)) return std::nullopt;
  return address;
}

std::optional<std::string> voicesListURL(std::string_view base) {
  const std::string root = trimSlashes(base);
  if (root.empty()) return std::nullopt;
  std::string address = root + "/v1/voices";
  if (!makesAddress(address)) return std::nullopt;
  return address;
}

}  // namespace ElevenLabsURLBuilder

}  // namespace kestro
