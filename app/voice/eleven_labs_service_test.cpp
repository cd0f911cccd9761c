/*
 * Runs the speech stream through the real HTTP client against local fake servers and checks the
 * bytes, the chunk sizes, the error and the request that was sent. Most tests set up an answer on
 * the fake, let run() drain a stream to its end and compare the result; the cancel test drives
 * next() by hand, because it has to stop in the middle of a read. The last test leaves the stream
 * aside and reads the voice list with a plain request.
 */
#include "app/voice/eleven_labs_service.h"

#include <gtest/gtest.h>

#include <map>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_tts_service.h"
#include "app/testing/resource_meter.h"
#include "app/voice/voice_test_support.h"
#include "core/text/text.h"
#include "core/voice/voice_catalog.h"

namespace kestro {
namespace {

using testing::FakeTtsService;

const ElevenLabsRequest kRequest{"voice-1", "eleven_flash_v2_5", "Hello there.",
                                 ElevenLabsVoiceSettings(0.5, 0.75, 0.0, true, 1.0), "mp3_22050_32"};

// What a consumer saw: the size of each chunk in order, the chunks joined, and the error as it
// stood after the end.
struct Drained {
  std::vector<std::size_t> sizes;
  std::string bytes;
  std::optional<SpeechError> error;
};

// Takes the stream by value so that the coroutine's frame owns it across every suspension; it is
// destroyed with the frame.
QCoro::Task<Drained> drain(std::unique_ptr<SpeechAudioStream> stream) {
  Drained out;
  // Room for the most a line may bring, asked for once: a string that doubles as it grows would
  // hold its old and new copies at once, and a hostile answer's memory test would measure that.
  // Pages not yet written cost nothing.
  out.bytes.reserve(ElevenLabsService::maxAudioBytes + 64 * 1024);
  while (true) {
    std::optional<std::string> chunk = co_await stream->next();
    if (!chunk) break;
    out.sizes.push_back(chunk->size());
    out.bytes += *chunk;
  }
  // Asked only after nullopt: until the stream has ended, error() gives nullopt even if a failure
  // is to come.
  out.error = stream->error();
  co_return out;
}

class ElevenLabsServiceTest : public ::testing::Test {
 protected:
  // The Qt application object has to exist before the fixture's members are built, and this runs
  // ahead of the first fixture.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  // The request may be a reference to a local: streamTTS writes its JSON body before it returns,
  // and the stream keeps no link to it.
  Drained run(const ElevenLabsRequest& request, const std::string& key, int latency = 0) {
    return testing::runTask(drain(ElevenLabsService::streamTTS(request, tts.baseURL(), key, latency, http)));
  }
  // Declared before the client, so it is destroyed after it: the client never outlives the server
  // it talks to.
  FakeTtsService tts;
  HttpClient http;
};

TEST_F(ElevenLabsServiceTest, SendsTheRequestAndHandsTheAudioOnIn256ByteChunks) {
  std::string audio(1000, '\0');
  // Since 7 and 256 share no factor, the bytes run through all 256 values, zero included, so audio
  // treated as text would show up as a difference.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7);
  tts.speak("my%20voice", audio, 300);  // the server's own chunking does not show through
  ElevenLabsRequest request = kRequest;
  // The outer spaces are trimmed and the inner one is escaped, which gives the my%20voice of the
  // path.
  request.voiceID = " my voice ";
  const Drained got = run(request, "xi-secret", 3);
  EXPECT_EQ(got.error, std::nullopt);
  EXPECT_EQ(got.bytes, audio);
  EXPECT_EQ(got.sizes, (std::vector<std::size_t>{256, 256, 256, 232}));

  ASSERT_EQ(tts.requests().size(), 1u);
  const auto sent = tts.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/text-to-speech/my%20voice/stream");
  EXPECT_EQ(sent.query, "output_format=mp3_22050_32&optimize_streaming_latency=3");
  EXPECT_EQ(sent.header("xi-api-key"), "xi-secret");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Compared as exact text, so key order and number form count: 1.0 is written as 1 and 0.0 as 0.
  // The voice and the output format travel in the address, not here.
  EXPECT_EQ(sent.body,
            R"({"model_id":"eleven_flash_v2_5","text":"Hello there.","voice_settings":{"similarity_boost":0.75,)"
            R"("speed":1,"stability":0.5,"style":0,"use_speaker_boost":true}})");
}

TEST_F(ElevenLabsServiceTest, RefusesBeforeConnecting) {
  struct Case {
    std::string key;
    int latency;
    std::string voice;
    SpeechError error;
  };
  // One reason per row, the rest being valid: no key, a latency above and one below the accepted
  // range, and a voice that is blank once trimmed.
  const Case cases[] = {
      {"", 0, "voice-1", SpeechError::noAPIKey()},
      {"k", 5, "voice-1", SpeechError::stream("Could not build streaming URL.")},
      {"k", -1, "voice-1", SpeechError::stream("Could not build streaming URL.")},
      {"k", 0, "   ", SpeechError::stream("Could not build streaming URL.")},
  };
  for (const Case& c : cases) {
    ElevenLabsRequest request = kRequest;
    request.voiceID = c.voice;
    const Drained got = run(request, c.key, c.latency);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_EQ(got.error, c.error) << c.error.description();
  }
  // Counted after all the rows, so a single connection from any of them would fail the test.
  EXPECT_EQ(tts.requests().size(), 0u);
}

TEST_F(ElevenLabsServiceTest, ReportsRefusalsWithTheBodysStart) {
  for (int status : {401, 403, 429, 500}) {
    tts.fail("voice-1", status, "  " + FakeTtsService::longErrorBody(status) + "  ");
    const Drained got = run(kRequest, "k");
    ASSERT_TRUE(got.error.has_value());
    EXPECT_EQ(got.error->kind, SpeechError::Kind::http);
    EXPECT_EQ(got.error->status, status);
    // The first 4,096 bytes, trimmed.
    EXPECT_EQ(got.error->message, text::trimmed(("  " + FakeTtsService::longErrorBody(status)).substr(0, 4096)));
    // Two of the 4,096 bytes are the leading spaces, so at most 4,094 are left after trimming.
    // More than 4,000 shows that the message keeps the long text, while the description below
    // shows only its first 117 characters and an ellipsis.
    EXPECT_GT(got.error->message.size(), 4000u);
    const std::string description = got.error->description();
    EXPECT_EQ(description, "ElevenLabs HTTP " + std::to_string(status) + " \u2014 " +
                               FakeTtsService::longErrorBody(status).substr(0, 117) + "\u2026");
  }
}

TEST_F(ElevenLabsServiceTest, AudioCutMidBodyAndARefusedConnectionAreNetworkFailures) {
  tts.cutMidBody("voice-1", std::string(2000, 'a'), 700);
  const Drained cut = run(kRequest, "k");
  ASSERT_TRUE(cut.error.has_value());
  // Only the kind is checked, because the sentence is the network's own and may differ between
  // systems.
  EXPECT_EQ(cut.error->kind, SpeechError::Kind::transport);

  // A port no test server gets (they bind ephemeral ones): refused at once, whereas the port of a
  // server just closed may meanwhile belong to another test's server.
  const std::string closed = testing::FakeAccountService::unreachableBaseURL();
  // Built without run(), which always aims at the fake server.
  const Drained refused =
      testing::runTask(drain(ElevenLabsService::streamTTS(kRequest, closed, "k", 0, http)));
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->kind, SpeechError::Kind::transport) << refused.error->description();
}

TEST_F(ElevenLabsServiceTest, TheRedirectHopCarriesNoKey) {
  const std::string audio(600, 'm');
  tts.redirectToSecondPort("voice-1", audio);
  const Drained got = run(kRequest, "xi-secret");
  EXPECT_EQ(got.error, std::nullopt);
  EXPECT_EQ(got.bytes, audio);
  ASSERT_EQ(tts.requests().size(), 1u);
  EXPECT_EQ(tts.requests()[0].header("xi-api-key"), "xi-secret");
  ASSERT_EQ(tts.secondRequests().size(), 1u);
  EXPECT_FALSE(tts.secondRequests()[0].hasHeader("xi-api-key"));
  // The hop drops the body along with the key, so the line's text is not sent a second time.
  EXPECT_TRUE(tts.secondRequests()[0].body.empty());
}

TEST_F(ElevenLabsServiceTest, AStoppedConsumerEndsTheStreamWithoutAnError) {
  tts.speakSlowly("voice-1", std::string(256 * 40, 's'), std::chrono::milliseconds(200));
  auto stream = ElevenLabsService::streamTTS(kRequest, tts.baseURL(), "k", 0, http);
  const std::optional<std::string> first = testing::runTask(stream->next());
  ASSERT_TRUE(first.has_value());
  // QCoro tasks start at once, so this read is already waiting for audio when cancel() is called
  // on the next line.
  auto pending = testing::start(stream->next());
  stream->cancel();
  ASSERT_TRUE(testing::waitUntil([&] { return pending->has_value(); }));
  // The outer optional says that the read finished, the inner one is its result: nullopt, the
  // normal end.
  EXPECT_EQ(**pending, std::nullopt);
  EXPECT_EQ(stream->error(), std::nullopt);
  // A read after the cancel ends at once, since the stream is marked as ended and does not go back
  // to the exchange.
  EXPECT_EQ(testing::runTask(stream->next()), std::nullopt);
}

// The total limit of 300 ms ends this line; the idle limit of 30 seconds is far too long to play a
// part.
TEST_F(ElevenLabsServiceTest, ALineThatTakesTooLongFailsAsANetworkFailure) {
  tts.speakSlowly("voice-1", std::string(256 * 40, 's'), std::chrono::milliseconds(200));
  const Drained got = testing::runTask(
      drain(ElevenLabsService::streamTTS(kRequest, tts.baseURL(), "k", 0, http, std::chrono::milliseconds(300))));
  ASSERT_TRUE(got.error.has_value());
  EXPECT_EQ(got.error->kind, SpeechError::Kind::transport);
  // The whole audio would be 10,240 bytes; fewer shows that the line was cut off before its end.
  EXPECT_LT(got.bytes.size(), 256u * 40);
}

// A line's answer far larger than any line's audio (500 MB, whatever its framing or encoding), or
// whose head never ends, ends the line with the transport's sentence once its bound is read; one
// that never comes whole ends at the line's limit. Each costs little.
TEST_F(ElevenLabsServiceTest, AHostileAnswerEndsTheLineAndCostsLittle) {
  using Harm = testing::HostileAnswer::Harm;
  // The body and head sentences are the client's, passed through unchanged; the time sentence is
  // the stream's own. The bound of 32 << 20 is 33,554,432 bytes, which reads as 33.6 MB in decimal
  // units.
  const std::map<Harm, std::string> sentences = {
      {Harm::body, "The answer from 127.0.0.1 is larger than 33.6 MB, the most this request takes; it was not read."},
      {Harm::head, "The answer from 127.0.0.1 has a head larger than Kestro reads; it was not read."},
      {Harm::time, "The text-to-speech service took too long to send the audio."}};
  testing::FakeHttpServer hostileServer;
  const std::string base = hostileServer.url("").toString().toStdString();
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers("ID3 audio ")) {
    // The handler refers to the loop's current element, so it is good for this turn only; runTask
    // finishes the line before the next turn sets another.
    hostileServer.handleUnrouted([&](const testing::RecordedRequest&) { return hostile.response; });
    testing::ResourceMeter meter;
    // Only the answer that never comes whole gets the short limit. The others keep the full one,
    // so that their size ends them and not the clock.
    const std::chrono::milliseconds limit =
        hostile.harm == Harm::time ? testing::kHostileDeadline : ElevenLabsService::resourceTimeout;
    // The request's own limit ends a slow read; the watchdog only catches a line that never
    // ends, and an instrumented build on a busy machine may take longer than the default to
    // read the largest answer through.
    const Drained got = testing::runTask(drain(ElevenLabsService::streamTTS(kRequest, base, "k", 0, http, limit)),
                                         limit + testing::kDefaultWaitLimit);
    EXPECT_EQ(got.error, SpeechError::transport(sentences.at(hostile.harm))) << hostile.name;
    EXPECT_LE(got.bytes.size(), ElevenLabsService::maxAudioBytes) << hostile.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

TEST_F(ElevenLabsServiceTest, TheVoiceListReadsIntoVoices) {
  tts.voices(R"({"voices":[{"voice_id":"a1","name":"Ann","category":"cloned"},{"voice_id":"b2","name":" Bo "}]})");
  // The added slash checks that a base address ending in one still gives a working list address.
  const std::optional<std::string> url = ElevenLabsURLBuilder::voicesListURL(tts.baseURL() + "/");
  ASSERT_TRUE(url.has_value());
  HttpRequest request;
  request.url = QUrl(QString::fromStdString(*url));
  request.headers = {{"xi-api-key", "k"}};
  const HttpResponse response = testing::runTask(http.send(request));
  ASSERT_TRUE(response.isSuccess());
  // The second voice shows the defaults: its name is trimmed and its absent category becomes
  // premade.
  EXPECT_EQ(VoiceCatalog::parseVoicesResponse(response.body),
            (std::vector<Voice>{{"a1", "Ann", "cloned", std::nullopt}, {"b2", "Bo", "premade", std::nullopt}}));
}

}  // namespace
}  // namespace kestro
