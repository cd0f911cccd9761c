/*
 * Scripts HTTP answers for a text-to-speech client under test. Each scene is a route registered
 * under the voice's stream path, so it has to be set before the client makes its request. Speech
 * goes out as a list of delayed chunks, while errors and cut bodies are single prepared responses.
 * The second server comes into play only for redirects, and it records its own requests.
 */
#include "app/testing/fake_tts_service.h"

namespace kestro::testing {

namespace {

// The last chunk holds the rest: 600 bytes at size 256 give 256, 256 and 88, with the delay on the
// second and third. `size` must be above zero for the loop to advance.
std::vector<FakeChunk> chunked(const std::string& audio, std::size_t size, std::chrono::milliseconds delay) {
  std::vector<FakeChunk> chunks;
  for (std::size_t at = 0; at < audio.size(); at += size)
    chunks.push_back({audio.substr(at, size), at == 0 ? std::chrono::milliseconds(0) : delay});
  return chunks;
}

}  // namespace

FakeTtsService::FakeTtsService() = default;

std::string FakeTtsService::baseURL() const {
  return server_.url("/").toString(QUrl::StripTrailingSlash).toStdString();
}

std::string FakeTtsService::streamPath(const std::string& voiceID) { return "/v1/text-to-speech/" + voiceID + "/stream"; }

void FakeTtsService::speak(const std::string& voiceID, const std::string& audio, std::size_t chunkBytes) {
  speakSlowly(voiceID, audio, std::chrono::milliseconds(0), chunkBytes);
}

void FakeTtsService::speakSlowly(const std::string& voiceID, const std::string& audio, std::chrono::milliseconds delay,
                                 std::size_t chunkBytes) {
  server_.on("POST", streamPath(voiceID), FakeResponse::streamed(chunked(audio, chunkBytes, delay), 200, "audio/mpeg"));
}

void FakeTtsService::fail(const std::string& voiceID, int status, const std::string& body) {
  server_.on("POST", streamPath(voiceID), FakeResponse::json(body, status));
}

void FakeTtsService::cutMidBody(const std::string& voiceID, const std::string& audio, std::size_t bytesBeforeCut) {
  // With a Content-Length the cut is always seen; a chunked body that stops without its last
  // chunk can look complete to Qt.
  FakeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "audio/mpeg"}};
  // A count beyond the audio's length takes all of it, since substr clamps.
  response.body = audio.substr(0, bytesBeforeCut);
  response.endAbruptly = true;
  server_.on("POST", streamPath(voiceID), response);
}

void FakeTtsService::redirectToSecondPort(const std::string& voiceID, const std::string& audio) {
  server_.on("POST", streamPath(voiceID), FakeResponse::redirect(second_.url(streamPath(voiceID)).toString().toStdString()));
  const FakeResponse served = FakeResponse::streamed(chunked(audio, 256, std::chrono::milliseconds(0)), 200, "audio/mpeg");
  // After a 302 a client may repeat the POST or switch to GET, so both methods get the audio.
  second_.on("GET", streamPath(voiceID), served);
  second_.on("POST", streamPath(voiceID), served);
}

void FakeTtsService::voices(const std::string& json) { server_.on("GET", "/v1/voices", FakeResponse::json(json)); }

std::string FakeTtsService::longErrorBody(int status) {
  std::string body = R"({"detail":{"status":")" + std::to_string(status) + R"(","message":")";
  while (body.size() < 6000) body += "The request could not be served at this time. ";
  // Closes the string and both objects, so the body still parses. Each filler sentence is 46
  // bytes, so the result has 6,003 to 6,048.
  return body + R"("}})";
}

}  // namespace kestro::testing
