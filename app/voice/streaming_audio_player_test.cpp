/*
 * Exercises the player against a simulated output and decoder, so that frame counts and sample
 * values can be worked out by hand. Scripted streams supply the bytes, the tests move playback on
 * themselves, and they turn the event loop until the play's coroutine has caught up. The last test
 * runs the platform's own decoder over an MP3 fetched from a fake speech service instead.
 */
#include "app/voice/streaming_audio_player.h"

#include <gtest/gtest.h>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_tts_service.h"
#include "app/testing/test_speech.h"
#include "app/voice/eleven_labs_service.h"
#include "app/voice/voice_test_support.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_mp3_decoder.h"

namespace kestro {
namespace {

using Kind = StreamingAudioPlayer::PlayResult::Kind;
using testing::ScriptedStream;

// The sim decoder turns every byte into 64 frames of (byte − 128) / 128.
constexpr std::size_t kFramesPerByte = 64;

class StreamingAudioPlayerTest : public ::testing::Test {
 protected:
  StreamingAudioPlayerTest() {
    testing::ensureCoreApplication();
    player = std::make_unique<StreamingAudioPlayer>(output, [this] {
      auto d = std::make_unique<platform::SimMp3Decoder>(kFramesPerByte);
      // Read when the player asks for a decoder, not when the fixture is built, so a test can set
      // failReadAt between two plays and only the later one fails.
      if (failReadAt) d->failReadAfter(*failReadAt, -7);
      return d;
    });
    QObject::connect(player.get(), &StreamingAudioPlayer::audibleOutputChanged, [this] {
      audibleChanges.push_back(player->hasAudibleOutput());
    });
  }
  std::shared_ptr<platform::SimAudioOutput> output = std::make_shared<platform::SimAudioOutput>();
  std::unique_ptr<StreamingAudioPlayer> player;
  std::optional<std::size_t> failReadAt;
  std::vector<bool> audibleChanges;
};

TEST_F(StreamingAudioPlayerTest, PlaysALineInBuffersAndFinishesWhenItHasBeenHeard) {
  // 200 bytes: 12,800 frames, three full buffers and one of 512.
  const std::string bytes(200, static_cast<char>(192));
  int firstAudio = 0;
  auto result = testing::start(player->play(ScriptedStream::of({bytes.substr(0, 150), bytes.substr(150)}), [&] {
    ++firstAudio;
    // All four buffers are already queued when the first-audio callback runs, because the whole
    // line is decoded before its first buffer goes out.
    EXPECT_EQ(output->queuedFrames(), 12800u);
  }));
  ASSERT_TRUE(testing::waitUntil([&] { return output->queuedFrames() == 12800; }));
  EXPECT_EQ(output->enqueueCount(), 4u);
  EXPECT_EQ(player->inFlightBuffers(), 4u);
  EXPECT_TRUE(player->hasAudibleOutput());
  EXPECT_EQ(firstAudio, 1);

  // 8,292 frames are two whole buffers (8,192) and 100 frames of the third. A buffer begun still
  // counts as in flight, so two of the four remain and the play must not have finished.
  output->advance(4096 * 2 + 100);
  ASSERT_TRUE(testing::waitUntil([&] { return player->inFlightBuffers() == 2; }));
  EXPECT_FALSE(result->has_value());
  output->playAll();
  ASSERT_TRUE(testing::waitUntil([&] { return result->has_value(); }));
  EXPECT_EQ((*result)->kind, Kind::finished);
  EXPECT_FALSE(player->hasAudibleOutput());
  EXPECT_EQ(audibleChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(firstAudio, 1);
  // Byte 192 decodes to (192 − 128) / 128 = 0.5.
  EXPECT_FLOAT_EQ(output->enqueuedSamples().front(), 0.5f);
}

TEST_F(StreamingAudioPlayerTest, AStreamThatFailsAfterChunksPlaysNothing) {
  const SpeechError lost = SpeechError::transport("The connection was lost.");
  auto result = testing::runTask(player->play(ScriptedStream::of({"abc", "def"}, lost)));
  EXPECT_EQ(result.kind, Kind::failed);
  // The stream's own error comes out unchanged, not wrapped as a player error, and the six bytes
  // that did arrive never reach the output.
  EXPECT_EQ(result.error, lost);
  EXPECT_EQ(output->enqueueCount(), 0u);
  EXPECT_TRUE(audibleChanges.empty());
}

TEST_F(StreamingAudioPlayerTest, DecoderFailuresPlayNothing) {
  // A stream that ends without a byte is no stream error: the failure appears only when the
  // decoder is opened, so it is reported with the kind `player`.
  auto empty = testing::runTask(player->play(ScriptedStream::of({})));
  EXPECT_EQ(empty.kind, Kind::failed);
  ASSERT_TRUE(empty.error.has_value());
  EXPECT_EQ(empty.error->kind, SpeechError::Kind::player);
  EXPECT_EQ(empty.error->message, "The MP3 stream could not be opened (status=0)");

  // 200 bytes would give 12,800 frames, so decoding is under way when the read fails. Still
  // nothing was queued, since buffers go out only after the whole line has been decoded.
  failReadAt = 5000;
  auto broken = testing::runTask(player->play(ScriptedStream::of({std::string(200, 'x')})));
  EXPECT_EQ(broken.kind, Kind::failed);
  EXPECT_EQ(broken.error->message, "The MP3 stream could not be decoded (status=-7)");
  EXPECT_EQ(output->enqueueCount(), 0u);

  auto silent = std::make_shared<platform::SimAudioOutput>();
  silent->failNextStart("no device");
  // This player has its own output and factory, so the failReadAt still set above does not reach
  // it and the failed start is the only error left.
  StreamingAudioPlayer unplugged(silent, [] { return std::make_unique<platform::SimMp3Decoder>(); });
  auto noDevice = testing::runTask(unplugged.play(ScriptedStream::of({"abc"})));
  EXPECT_EQ(noDevice.kind, Kind::failed);
  EXPECT_EQ(noDevice.error->message, "The audio output could not start: no device");
}

TEST_F(StreamingAudioPlayerTest, StopEndsTheLineWhereverItIs) {
  // While downloading: the stream is cancelled and the line ends as stopped.
  auto slow = std::make_shared<ScriptedStream::State>();
  slow->chunks = {"aaaa", "bbbb", "cccc"};
  slow->hold = true;
  auto downloading = testing::start(player->play(std::make_unique<ScriptedStream>(slow)));
  // Waiting for the gate makes sure that the play is suspended inside the stream when stop()
  // comes; otherwise the stop could find nothing yet to cancel.
  ASSERT_TRUE(testing::waitUntil([&] { return slow->gate.has_value(); }));
  player->stop();
  ASSERT_TRUE(testing::waitUntil([&] { return downloading->has_value(); }));
  EXPECT_EQ((*downloading)->kind, Kind::stopped);
  EXPECT_TRUE(slow->cancelled);
  EXPECT_EQ(output->enqueueCount(), 0u);

  // While playing: silence at once.
  auto playing = testing::start(player->play(ScriptedStream::of({std::string(100, 'p')})));
  ASSERT_TRUE(testing::waitUntil([&] { return output->queuedFrames() > 0; }));
  // Counted from here because earlier lines may have flushed too. The two checks right after
  // stop() run without turning the event loop, which proves that the silence is immediate.
  const std::size_t flushes = output->flushCount();
  player->stop();
  EXPECT_EQ(output->flushCount(), flushes + 1);
  EXPECT_EQ(output->queuedFrames(), 0u);
  ASSERT_TRUE(testing::waitUntil([&] { return playing->has_value(); }));
  EXPECT_EQ((*playing)->kind, Kind::stopped);
  EXPECT_FALSE(player->hasAudibleOutput());
}

TEST_F(StreamingAudioPlayerTest, ANewLineOwnsItsBytesWhileTheOldOneWindsDown) {
  auto old = std::make_shared<ScriptedStream::State>();
  old->chunks = {std::string(10, static_cast<char>(0)), std::string(10, static_cast<char>(0))};
  old->hold = true;
  auto first = testing::start(player->play(std::make_unique<ScriptedStream>(old)));
  ASSERT_TRUE(testing::waitUntil([&] { return old->gate.has_value(); }));
  old->release();  // the first chunk of the old line arrives
  ASSERT_TRUE(testing::waitUntil([&] { return old->gate.has_value(); }));

  auto second = testing::start(player->play(ScriptedStream::of({std::string(3, static_cast<char>(255))})));
  ASSERT_TRUE(testing::waitUntil([&] { return first->has_value() && output->queuedFrames() > 0; }));
  EXPECT_EQ((*first)->kind, Kind::stopped);
  // Only the new line's three bytes were decoded and queued: nothing of the old line.
  const auto samples = output->enqueuedSamples();
  // Three bytes of 255 make 192 samples of 127/128. A zero byte of the old line would decode to
  // −1.0 and show up at once.
  ASSERT_EQ(samples.size(), 3 * kFramesPerByte);
  for (float s : samples) ASSERT_FLOAT_EQ(s, 127.0f / 128.0f);
  output->playAll();
  ASSERT_TRUE(testing::waitUntil([&] { return second->has_value(); }));
  EXPECT_EQ((*second)->kind, Kind::finished);
}

TEST_F(StreamingAudioPlayerTest, FirstAudioIsCalledOncePerLine) {
  output->setPlaysInstantly(true);
  int calls = 0;
  for (int line = 0; line < 3; ++line) {
    auto result = testing::runTask(player->play(ScriptedStream::of({std::string(300, 'z')}), [&] { ++calls; }));
    EXPECT_EQ(result.kind, Kind::finished);
    EXPECT_EQ(calls, line + 1);
  }
}

TEST(StreamingAudioPlayerRealDecoding, PlaysTheServicesMp3InBuffersOf4096Frames) {
  const auto& speech = testing::speechMp3("The player decodes a real line.");
  if (!speech.ok()) GTEST_SKIP() << "no test MP3: " << speech.error;
  testing::ensureCoreApplication();
  testing::FakeTtsService tts;
  tts.speak("v", speech.mp3);
  HttpClient http;
  auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{48000, 2});
  output->setPlaysInstantly(true);
  StreamingAudioPlayer player(output, [] { return platform::makeMp3Decoder(); });
  const ElevenLabsRequest request{"v", "m", "t", {}, "mp3_22050_32"};
  auto result = testing::runTask(player.play(ElevenLabsService::streamTTS(request, tts.baseURL(), "k", 0, http)));
  EXPECT_EQ(result.kind, Kind::finished);
  const double seconds = static_cast<double>(output->enqueuedSamples().size() / 2) / 48000;
  EXPECT_NEAR(seconds, speech.seconds, 0.12);
  // Rounds up, as a last partial buffer counts as one: 12,800 frames give (12,800 + 4,095) / 4,096
  // = 4.
  EXPECT_EQ(output->enqueueCount(), (output->enqueuedSamples().size() / 2 + 4095) / 4096);
}

}  // namespace
}  // namespace kestro
