// The audio backends against the real things: libmpg123 on MP3s made at test time, espeak-ng,
// and a private PulseAudio server with a null sink whose monitor the test records.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/test_speech.h"
#include "platform/audio_output.h"
#include "platform/mp3_decoder.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/system_audio.h"
#include "platform/system_voice.h"

namespace kestro::platform {
namespace {

using testing::PrivatePulseAudio;

double peakOf(const std::vector<float>& samples) {
  double peak = 0;
  for (float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  return peak;
}

// Decodes everything, in pieces of `feedSize` bytes.
std::vector<float> decodeAll(Mp3Decoder& decoder, const std::string& mp3, std::size_t feedSize,
                             std::optional<Mp3DecoderError>* error = nullptr) {
  std::vector<float> out;
  for (std::size_t at = 0; at < mp3.size(); at += feedSize) {
    EXPECT_FALSE(decoder.feed(std::string_view(mp3).substr(at, feedSize)));
    while (true) {
      Mp3Read read = decoder.read(4096);
      out.insert(out.end(), read.samples.begin(), read.samples.end());
      if (read.error) {
        if (error) *error = read.error;
        return out;
      }
      if (read.needsMoreInput) break;
    }
  }
  return out;
}

TEST(Mpg123Decoder, DecodesSpeechToTheOutputsFormat) {
  const auto& speech = testing::speechMp3("Hello from the test speaker. This line is decoded for real.");
  if (!speech.ok()) GTEST_SKIP() << "no test MP3: " << speech.error;
  struct Case {
    AudioFormat format;
    std::size_t feedSize;
  };
  for (const Case& c : {Case{{22050, 1}, speech.mp3.size()}, Case{{48000, 2}, 256}, Case{{44100, 4}, 1000}}) {
    auto decoder = makeMp3Decoder();
    ASSERT_FALSE(decoder->open(c.format));
    const std::vector<float> samples = decodeAll(*decoder, speech.mp3, c.feedSize);
    ASSERT_EQ(samples.size() % static_cast<std::size_t>(c.format.channelCount), 0u);
    const double seconds = static_cast<double>(samples.size() / c.format.channelCount) / c.format.sampleRate;
    // The encoder pads a little at both ends; the speech itself must all be there.
    EXPECT_NEAR(seconds, speech.seconds, 0.12) << c.format.sampleRate << " Hz";
    EXPECT_GT(peakOf(samples), 0.05) << c.format.sampleRate << " Hz";
    if (c.format.channelCount > 1) {
      for (std::size_t f = 0; f < samples.size() / c.format.channelCount; f += 997)
        EXPECT_EQ(samples[f * c.format.channelCount], samples[f * c.format.channelCount + 1]);
    }
  }
}

TEST(Mpg123Decoder, GarbageAndEmptyStreamsDecodeToNothing) {
  auto decoder = makeMp3Decoder();
  ASSERT_FALSE(decoder->open({22050, 1}));
  std::optional<Mp3DecoderError> error;
  const auto samples = decodeAll(*decoder, std::string(3000, '\x5a'), 3000, &error);
  EXPECT_TRUE(samples.empty());
  ASSERT_FALSE(decoder->open({22050, 1}));
  const Mp3Read read = decoder->read(4096);
  EXPECT_TRUE(read.samples.empty());
  EXPECT_TRUE(read.needsMoreInput);
  const auto bad = decoder->open({0, 1});
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->stage, Mp3DecoderError::Stage::format);
}

// Collects the voice's events in order, from whatever thread they come.
struct EventLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SystemVoiceEvent> events;

  SystemVoice::EventHandler handler() {
    return [this](const SystemVoiceEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      changed.notify_all();
    };
  }
  bool waitFor(const std::function<bool(const std::vector<SystemVoiceEvent>&)>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return condition(events); });
  }
  std::vector<SystemVoiceEvent> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

bool has(const std::vector<SystemVoiceEvent>& events, SystemVoiceEvent::Kind kind, std::uint64_t id) {
  return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind && e.utteranceId == id; });
}

TEST(EspeakSystemVoice, SpeaksThroughItsOutputAndFinishesWhenPlayed) {
  auto output = std::make_shared<SimAudioOutput>(AudioFormat{48000, 2});
  auto voice = makeSystemVoice(output);
  EventLog log;
  voice->setEventHandler(log.handler());
  voice->speak({7, "Testing the system voice.", 175, 1.0, "en-GB"});
  ASSERT_TRUE(log.waitFor([](const auto& e) { return has(e, SystemVoiceEvent::Kind::started, 7); }));
  // Not finished while its audio waits to be played.
  ASSERT_TRUE(testing::waitUntil([&] { return output->queuedFrames() > 48000 / 2; })) << output->queuedFrames() << " " << output->enqueuedSamples().size();
  EXPECT_FALSE(has(log.snapshot(), SystemVoiceEvent::Kind::finished, 7));
  // Synthesis may still be running: play until the voice says it is done.
  ASSERT_TRUE(testing::waitUntil([&] {
    output->playAll();
    return has(log.snapshot(), SystemVoiceEvent::Kind::finished, 7);
  }));
  const auto samples = output->enqueuedSamples();
  EXPECT_GT(peakOf(samples), 0.05);
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]);
  // Louder at a faster rate is not asked; a faster rate is shorter.
  const std::size_t normal = samples.size();
  voice->speak({8, "Testing the system voice.", 350, 1.0, ""});
  ASSERT_TRUE(testing::waitUntil([&] {
    output->playAll();
    return has(log.snapshot(), SystemVoiceEvent::Kind::finished, 8);
  }));
  EXPECT_LT(output->enqueuedSamples().size() - normal, normal * 3 / 4);
}

TEST(EspeakSystemVoice, ANewUtteranceCancelsTheOldOneAndOnlyItsEventsFollow) {
  auto output = std::make_shared<SimAudioOutput>(AudioFormat{22050, 1});
  auto voice = makeSystemVoice(output);
  EventLog log;
  voice->setEventHandler(log.handler());
  voice->speak({1, "This first sentence is long enough to still be playing when the next one comes.", 175, 1.0, ""});
  ASSERT_TRUE(log.waitFor([](const auto& e) { return has(e, SystemVoiceEvent::Kind::started, 1); }));
  voice->speak({2, "Second.", 175, 1.0, ""});
  EXPECT_GE(output->flushCount(), 1u);
  ASSERT_TRUE(testing::waitUntil([&] {
    output->playAll();
    return has(log.snapshot(), SystemVoiceEvent::Kind::finished, 2);
  }));
  const auto events = log.snapshot();
  EXPECT_TRUE(has(events, SystemVoiceEvent::Kind::cancelled, 1));
  EXPECT_FALSE(has(events, SystemVoiceEvent::Kind::finished, 1));
  int terminalForOne = 0;
  for (const auto& e : events)
    if (e.utteranceId == 1 && e.kind != SystemVoiceEvent::Kind::started) ++terminalForOne;
  EXPECT_EQ(terminalForOne, 1);

  voice->speak({3, "Stopped before it ends, this sentence goes on for quite a while longer.", 175, 1.0, ""});
  ASSERT_TRUE(log.waitFor([](const auto& e) { return has(e, SystemVoiceEvent::Kind::started, 3); }));
  voice->stopSpeaking();
  voice->stopSpeaking();
  EXPECT_TRUE(has(log.snapshot(), SystemVoiceEvent::Kind::cancelled, 3));
  EXPECT_EQ(output->queuedFrames(), 0u);
}

// The PulseAudio tests share this process's private server, started before anything here first
// talks to a sound server.
class PulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& pulse = PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    testing::ensureCoreApplication();
  }
};

std::vector<float> tone(const AudioFormat& format, double seconds, double level) {
  const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
  std::vector<float> samples;
  samples.reserve(frames * format.channelCount);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(level * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / format.sampleRate));
    for (int c = 0; c < format.channelCount; ++c) samples.push_back(s);
  }
  return samples;
}

TEST_F(PulseAudioTest, OutputPlaysIntoTheSinkAndCountsWhatWasPlayed) {
  auto output = makeSystemAudioOutput(AudioFormat{22050, 1});
  ASSERT_FALSE(output->start());
  std::atomic<std::size_t> tapped{0};
  std::atomic<int> progress{0};
  output->addFarEndTap([&](std::span<const float> samples, AudioFormat) { tapped += samples.size(); });
  output->addProgressListener([&] { ++progress; });
  testing::MonitorRecorder monitor;
  ASSERT_TRUE(monitor.isRecording());

  const std::uint64_t end = output->enqueue(tone(output->format(), 0.4, 0.5));
  EXPECT_EQ(end, 22050u * 4 / 10);
  EXPECT_TRUE(output->isPlaying());
  ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() >= end; }));
  EXPECT_EQ(output->processedFrames(), end);
  ASSERT_TRUE(testing::waitUntil([&] { return !output->isPlaying(); }));
  EXPECT_EQ(tapped.load(), static_cast<std::size_t>(end));
  EXPECT_GT(progress.load(), 2);
  ASSERT_TRUE(testing::waitUntil([&] { return monitor.peak() > 0.3; })) << "peak " << monitor.peak();

  // A flush silences at once; what was never played is never counted.
  monitor.clear();
  const std::uint64_t longEnd = output->enqueue(tone(output->format(), 5.0, 0.5));
  ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() > end + 2205 && monitor.loudSamples() > 0; }));
  output->flush();
  EXPECT_FALSE(output->isPlaying());
  const std::uint64_t stoppedAt = output->processedFrames();
  EXPECT_LT(stoppedAt, longEnd);
  // What the sink played before the flush may still be on its way to the monitor: the tone has
  // reached it, so once a quarter of a second of silence has come through, all of it has. After
  // that, silence.
  ASSERT_TRUE(testing::waitUntil([&] { return monitor.quietSeconds() >= 0.25; })) << "peak " << monitor.peak();
  monitor.clear();
  // Long enough for the monitor to have heard a stretch (a loaded machine may hold its stream).
  EXPECT_TRUE(testing::waitUntil([&] { return monitor.sampleCount() > 1600u; })) << monitor.sampleCount();
  EXPECT_LT(monitor.peak(), 0.01);
  EXPECT_LE(output->processedFrames(), stoppedAt + 2205);

  // Later buffers continue from there, at the volume set.
  output->setVolume(0.0);
  const std::uint64_t quietEnd = output->enqueue(tone(output->format(), 0.2, 0.5));
  EXPECT_GT(quietEnd, output->processedFrames());
  ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() >= quietEnd; }));
  EXPECT_LT(monitor.peak(), 0.01);
}

// A flush drops the old sound with everything the server holds of it. A flush of the same stream
// left the server a fragment it had taken in to resample, heard as a click before the next sound
// when the server ran late as that sound came: not every time, so the round is played several
// times.
TEST_F(PulseAudioTest, AFlushLeavesNothingForTheNextSoundWhenTheServerRunsLate) {
  auto output = makeSystemAudioOutput(AudioFormat{22050, 1});  // resampled by the server
  ASSERT_FALSE(output->start());
  testing::MonitorRecorder monitor({.keepLevels = true});
  ASSERT_TRUE(monitor.isRecording());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::size_t roundStart = monitor.levels().size();
    const std::uint64_t begun = output->processedFrames();
    monitor.clear();
    output->enqueue(tone(output->format(), 5.0, 0.5));
    ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() > begun + 2205 && monitor.loudSamples() > 0; }));
    output->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return monitor.quietSeconds() >= 0.3; }));
    std::uint64_t nextEnd = 0;
    {
      const auto held = PrivatePulseAudio::shared().hold();
      ASSERT_TRUE(held);
      // Not a wait for an effect: the server is held as long as a busy machine would keep it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      nextEnd = output->enqueue(tone(output->format(), 0.4, 0.05));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() >= nextEnd; }));
    ASSERT_TRUE(testing::waitUntil([&] { return monitor.quietSeconds() >= 0.2; }));

    // From the end of the round's last pause on, only the soft sound is heard.
    const std::vector<float> levels = monitor.levels();
    std::size_t quiet = 0;
    std::size_t afterPause = levels.size();
    for (std::size_t i = roundStart; i < levels.size(); ++i) {
      if (levels[i] > 0.01f) {
        if (quiet >= 16000 / 4) afterPause = i;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    ASSERT_LT(afterPause, levels.size()) << "the next sound was not heard after a pause";
    const float loudest = *std::max_element(levels.begin() + static_cast<std::ptrdiff_t>(afterPause), levels.end());
    EXPECT_GT(loudest, 0.01f);
    EXPECT_LT(loudest, 0.1f) << "the old sound was heard before the next one";
  }
}

// The threads of this process whose name starts with `prefix`, with how often each has been
// switched out (voluntarily or not): each wake-up of a sleeping thread counts at least one.
std::map<long, long long> threadSwitches(const std::string& prefix) {
  std::map<long, long long> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line, name;
    long long switches = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        switches += std::stoll(line.substr(line.find(':') + 1));
    }
    if (name.starts_with(prefix)) out[std::stol(task.path().filename().string())] = switches;
  }
  return out;
}

// An output that has played and gone quiet sleeps until it is handed the next sound: its thread
// has no timer of its own or of libpulse's (which asked the server for timing every 1.5 s for the
// stream's whole life, so an output kept from an earlier session woke its process unseen).
TEST_F(PulseAudioTest, AnOutputThatHasPlayedSleepsUntilTheNextSound) {
  const auto before = threadSwitches("kestro.audio");
  auto output = makeSystemAudioOutput(AudioFormat{22050, 1});
  ASSERT_FALSE(output->start());
  long thread = 0;
  for (const auto& [tid, switches] : threadSwitches("kestro.audio"))
    if (!before.contains(tid)) thread = tid;
  ASSERT_NE(thread, 0) << "no thread of the output's own";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t end = output->enqueue(tone(output->format(), 0.3, 0.5));
    ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() >= end && !output->isPlaying(); }));
    // The server's own notices of the drained stream (an underflow, the sink going idle) come
    // within a moment of the end.
    testing::processEventsFor(std::chrono::milliseconds(500));
    const long long quietFrom = threadSwitches("kestro.audio").at(thread);
    testing::processEventsFor(std::chrono::seconds(4));
    EXPECT_LE(threadSwitches("kestro.audio").at(thread) - quietFrom, 1) << "the idle output's thread woke";
  }
  // A flush between sounds (as each new answer starts) leaves it asleep too.
  output->flush();
  testing::processEventsFor(std::chrono::milliseconds(500));
  const long long flushed = threadSwitches("kestro.audio").at(thread);
  testing::processEventsFor(std::chrono::seconds(4));
  EXPECT_LE(threadSwitches("kestro.audio").at(thread) - flushed, 1) << "the flushed output's thread woke";
}

TEST_F(PulseAudioTest, SystemAudioReadsAndSetsTheDefaultOutput) {
  auto audio = makeSystemAudio();
  ASSERT_TRUE(audio->isOutputVolumeSettable());
  EXPECT_TRUE(audio->setOutputVolume(0.3f));
  EXPECT_NEAR(*audio->outputVolume(), 0.3f, 0.001f);
  EXPECT_TRUE(audio->setOutputVolume(1.7f));
  EXPECT_FLOAT_EQ(*audio->outputVolume(), 1.0f);
  EXPECT_TRUE(audio->setOutputVolume(-0.2f));
  EXPECT_FLOAT_EQ(*audio->outputVolume(), 0.0f);
  EXPECT_TRUE(audio->setOutputVolume(1.0f));
  EXPECT_EQ(audio->isOutputMuted(), false);
  ASSERT_TRUE(PrivatePulseAudio::shared().setSinkMute(true));
  EXPECT_EQ(audio->isOutputMuted(), true);
  ASSERT_TRUE(PrivatePulseAudio::shared().setSinkMute(false));
}

TEST_F(PulseAudioTest, SystemAudioWithoutAServerAnswersNothing) {
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/kestro/native", 1);
  auto audio = makeSystemAudio();
  EXPECT_EQ(audio->outputVolume(), std::nullopt);
  EXPECT_EQ(audio->isOutputMuted(), std::nullopt);
  EXPECT_FALSE(audio->setOutputVolume(0.5f));
  EXPECT_FALSE(audio->isOutputVolumeSettable());
  setenv("PULSE_SERVER", saved.c_str(), 1);
}

TEST_F(PulseAudioTest, SystemVoiceIsHeardInTheSink) {
  std::shared_ptr<AudioOutput> output = makeSystemAudioOutput(AudioFormat{22050, 1});
  auto voice = makeSystemVoice(output);
  EventLog log;
  voice->setEventHandler(log.handler());
  testing::MonitorRecorder monitor;
  voice->speak({42, "Hello.", 175, 1.0, "en"});
  ASSERT_TRUE(testing::waitUntil([&] { return has(log.snapshot(), SystemVoiceEvent::Kind::finished, 42); }));
  EXPECT_FALSE(output->isPlaying());
  ASSERT_TRUE(testing::waitUntil([&] { return monitor.loudSamples() > 1000; })) << "peak " << monitor.peak();
}

}  // namespace
}  // namespace kestro::platform
