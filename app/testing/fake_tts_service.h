#pragma once
// The text-to-speech service on 127.0.0.1 for tests: the streaming endpoint per voice, the voice
// list, error answers with long bodies, audio cut off mid-body, slow audio, and a redirect to a
// second server on another port (which serves the audio to whatever reaches it).
//
//   FakeTtsService tts;
//   tts.speak("voice-1", mp3);                 // 200, audio/mpeg, in chunks
//   ... base address: tts.baseURL() ...
//   tts.requests().at(0).header("xi-api-key")

#include <string>
#include <vector>

#include "app/testing/fake_http_server.h"

namespace kestro::testing {

class FakeTtsService {
 public:
  FakeTtsService();

  // "http://127.0.0.1:<port>", no trailing "/".
  std::string baseURL() const;
  static std::string streamPath(const std::string& voiceID);

  // Answers the voice's stream with the audio, sent in chunks of `chunkBytes` bytes.
  void speak(const std::string& voiceID, const std::string& audio, std::size_t chunkBytes = 256);
  // The same, with `delay` before each chunk after the first (a slow download).
  void speakSlowly(const std::string& voiceID, const std::string& audio, std::chrono::milliseconds delay,
                   std::size_t chunkBytes = 256);
  // Answers the status with the body (JSON unless said otherwise).
  void fail(const std::string& voiceID, int status, const std::string& body);
  // Announces a longer body, sends the first `bytesBeforeCut` bytes, then drops the connection.
  void cutMidBody(const std::string& voiceID, const std::string& audio, std::size_t bytesBeforeCut);
  // Answers 302 to the same path on the second server, which serves the audio.
  void redirectToSecondPort(const std::string& voiceID, const std::string& audio);
  // The voice list answer.
  void voices(const std::string& json);

  // A JSON error body of well over 4,096 bytes, as the service sends on refusals.
  static std::string longErrorBody(int status);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> secondRequests() const { return second_.requests(); }
  FakeHttpServer& server() { return server_; }

 private:
  FakeHttpServer server_;
  FakeHttpServer second_;
};

}  // namespace kestro::testing
