#pragma once
// One text-to-speech request to the service, its MP3 audio handed on as it arrives in chunks of
// 256 bytes (the last may be shorter). The request goes through the one HTTP client, so its
// redirects are followed without the key; it reads no setting and no secret store: the caller
// passes the request, the origin and the key.
//
// How the stream ends:
//   empty key                          noAPIKey, and no connection is opened
//   no address (blank voice, ...)      stream "Could not build streaming URL."
//   connection failed, lost, timed out transport (the network's own sentence)
//   status outside 200...299           http with the status and the body's first 4,096 bytes
//   cancel() by the consumer           normal end, the exchange aborted at once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/voice/speech_audio_stream.h"
#include "core/voice/eleven_labs_request.h"

namespace kestro {

class HttpClient;

namespace ElevenLabsService {

inline constexpr std::size_t chunkSize = 256;
inline constexpr std::size_t errorBodyLimit = 4096;
// The most one line's audio may hold: minutes of speech at the service's highest MP3 bit rate
// (192 kbit/s is 1.4 MB a minute). A longer answer ends the stream with the transport's
// sentence.
inline constexpr std::size_t maxAudioBytes = std::size_t{32} << 20;
// Idle limit: the longest wait for the next sign of progress.
inline constexpr std::chrono::seconds requestTimeout{30};
// The longest a whole line may take to arrive.
inline constexpr std::chrono::seconds resourceTimeout{120};

std::unique_ptr<SpeechAudioStream> streamTTS(const ElevenLabsRequest& request, std::string_view baseURL,
                                             const std::string& apiKey, int optimizeStreamingLatency,
                                             HttpClient& http,
                                             std::chrono::milliseconds totalLimit = resourceTimeout);

}  // namespace ElevenLabsService

}  // namespace kestro
