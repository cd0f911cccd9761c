// The live conversation on a real sound server: the private PulseAudio of the test's CTest entry
// with null sinks whose monitors are the microphone, the fake realtime server on 127.0.0.1,
// speech made by the build (flite's voice for what PocketSphinx must recognise, espeak-ng's for
// the model) and the real capture, player and system audio.

#include "app/realtime/realtime_voice_service.h"

#include <QTemporaryDir>

#include <fstream>
#include <random>

#include "app/realtime/realtime_voice_service_test_support.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/test_speech.h"
#include "app/voice/aec_topology_store.h"
#include "core/voice/aec_topology_verdict.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/mp3_decoder.h"

namespace kestro {
namespace {

using testing::PrivatePulseAudio;
using testing::RealtimeRig;
using Phase = RealtimeVoiceService::Phase;
using SteadyTime = std::chrono::steady_clock::time_point;

const nlohmann::json kCreated = {{"type", "response.created"}};
const nlohmann::json kAudioDone = {{"type", "response.output_audio.done"}};
const nlohmann::json kDone = {{"type", "response.done"}, {"response", {{"status", "completed"}}}};

class RealtimeOnPulseAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& pulse = PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    testing::ensureCoreApplication();
  }
  void TearDown() override {
    auto& pulse = PrivatePulseAudio::shared();
    if (!pulse.isRunning()) return;
    pulse.setDefaultSource(PrivatePulseAudio::monitorName);
    pulse.setDefaultSink(PrivatePulseAudio::sinkName);
    for (std::uint32_t module : modules_) pulse.unloadModule(module);
  }
  // Loads a module for this test only.
  void load(const std::string& name, const std::string& arguments) {
    const std::optional<std::uint32_t> index = PrivatePulseAudio::shared().loadModule(name, arguments);
    ASSERT_TRUE(index) << name << " " << arguments;
    modules_.push_back(*index);
  }
  static void useSource(const std::string& source) { ASSERT_TRUE(PrivatePulseAudio::shared().setDefaultSource(source)); }
  static void useSink(const std::string& sink) { ASSERT_TRUE(PrivatePulseAudio::shared().setDefaultSink(sink)); }

  // A 16-bit mono WAV file of `samples` in this test's folder.
  std::string wav(const std::vector<float>& samples, int rate) {
    const std::string path = folder_.filePath(QString("sound-%1.wav").arg(++files_)).toStdString();
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(static_cast<std::uint32_t>(36 + samples.size() * 2));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * 2));
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(samples.size() * 2));
    for (float s : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767)));
    return path;
  }
  // Plays a WAV file into `sink` (another client of the server); runs until it ends. A short
  // latency, as a voice application asks for: the null sink's monitor then hands the sound on in
  // small steps, not in seconds-long blocks.
  std::unique_ptr<testing::SinkPlayer> play(const std::string& path, const char* sink) {
    auto player = std::make_unique<testing::SinkPlayer>(path, sink);
    EXPECT_TRUE(player->started()) << player->error();
    return player;
  }
  static bool finished(testing::SinkPlayer& player) {
    return testing::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(30));
  }

  // Speech-like noise in syllable-long bursts.
  static std::vector<float> babble(int rate, double seconds, double level) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      out[i] = static_cast<float>(level * (0.6 + 0.4 * std::sin(2 * 3.14159265 * 3.0 * t)) * noise(random));
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> modules_;
  QTemporaryDir folder_;
  int files_ = 0;
};

// The private server's devices, made before the rig that uses them and gone after it.
struct Desktop {
  std::unique_ptr<platform::AudioInput> input = platform::makeSystemAudioInput();
  std::unique_ptr<platform::AudioOutput> player = platform::makeSystemAudioOutput(RealtimeAudioGraph::playFormat);
  std::unique_ptr<platform::SystemAudio> systemAudio = platform::makeSystemAudio();
  RealtimeRig::Options options(bool realTimers) const {
    return {true, realTimers, input.get(), player.get(), systemAudio.get()};
  }
};

// The desktop's microphone, noting for each buffer when the conversation began to handle it and
// how many chunks it had sent before and after: when the program sent each chunk, seen where it
// sent it (a stand-in on a busy machine reads them late).
class TimedMicrophone final : public platform::AudioInput {
 public:
  struct Handling {
    SteadyTime began;
    std::uint64_t sentBefore = 0;
    std::uint64_t sentAfter = 0;
  };

  explicit TimedMicrophone(platform::AudioInput& device) : device_(device) {}
  // The microphone path whose chunks are counted (the conversation's, once made).
  void watch(const RealtimeMicUplink& uplink) { uplink_.store(&uplink); }
  std::vector<Handling> handlings() const {
    std::lock_guard lock(mutex_);
    return handlings_;
  }

  platform::AudioFormat deviceFormat() override { return device_.deviceFormat(); }
  std::optional<platform::AudioInputError> setEchoCancellationEnabled(bool enabled) override {
    return device_.setEchoCancellationEnabled(enabled);
  }
  bool isEchoCancellationEnabled() const override { return device_.isEchoCancellationEnabled(); }
  platform::AudioFormat bufferFormat() override { return device_.bufferFormat(); }
  std::optional<platform::AudioInputError> start(BufferHandler handler) override {
    return device_.start([this, handler = std::move(handler)](std::shared_ptr<const platform::AudioInputBuffer> buffer) {
      const RealtimeMicUplink* uplink = uplink_.load();
      Handling handling{std::chrono::steady_clock::now(), uplink ? uplink->sentChunks.load() : 0, 0};
      handler(std::move(buffer));
      handling.sentAfter = uplink ? uplink->sentChunks.load() : 0;
      std::lock_guard lock(mutex_);
      handlings_.push_back(handling);
    });
  }
  void stop() override { device_.stop(); }
  bool isRunning() const override { return device_.isRunning(); }
  void setConfigurationChangeHandler(ConfigurationChangeHandler handler) override {
    device_.setConfigurationChangeHandler(std::move(handler));
  }
  void feedFarEnd(std::span<const float> samples, platform::AudioFormat format) override {
    device_.feedFarEnd(samples, format);
  }

 private:
  platform::AudioInput& device_;
  std::atomic<const RealtimeMicUplink*> uplink_{nullptr};
  mutable std::mutex mutex_;
  std::vector<Handling> handlings_;
};

// 16-bit little-endian PCM as samples.
std::vector<float> samplesOf(const std::string& pcm) {
  std::vector<float> out;
  out.reserve(pcm.size() / 2);
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
    out.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                               (static_cast<unsigned char>(pcm[i + 1]) << 8))) /
                  32767.0f);
  return out;
}

// Waits until what the first connection was sent holds a sound followed by 0.2 s of quiet: the
// capture hands the sound on some time after the player has played it, later on a busy machine.
bool waitForQuietAfterSound(RealtimeRig& rig) {
  return testing::waitUntil(
      [&] {
        std::vector<float> sent;
        for (const std::string& chunk : rig.appended(0)) {
          const std::vector<float> samples = samplesOf(chunk);
          sent.insert(sent.end(), samples.begin(), samples.end());
        }
        const auto loud = std::find_if(sent.rbegin(), sent.rend(), [](float s) { return std::fabs(s) > 0.01f; });
        return loud != sent.rend() && loud - sent.rbegin() >= 24000 / 5;
      },
      std::chrono::seconds(30));
}

std::string pcmOf(const std::vector<float>& samples) {
  std::string pcm(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767);
    pcm[2 * i] = static_cast<char>(v & 0xFF);
    pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return pcm;
}

nlohmann::json delta(const std::string& pcm) {
  return {{"type", "response.output_audio.delta"}, {"delta", encoding::base64Encode(pcm)}};
}

TEST_F(RealtimeOnPulseAudio, AHoldWhileTheHandshakeWaitsCarriesTheSpokenWordsToTheServer) {
  // A second null sink's monitor is the microphone; the player plays into the first. An idle
  // null sink works in 2 s blocks until a client asks for a short latency: a silent stream does,
  // while the speech and the recogniser are made.
  load("module-null-sink", "sink_name=kestro_mic");
  useSource("kestro_mic.monitor");
  const auto warmedAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
  auto warming = play(wav(std::vector<float>(16000 * 20, 0.0f), 16000), "kestro_mic");
  const testing::TestSpeechWave& speech = testing::speechWave("turn on the lights in the kitchen");
  if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
  platform::PocketSphinxRecognizer recognizer;
  if (recognizer.loadNow() != platform::SpeechAuthorization::authorized)
    GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  std::vector<float> said(static_cast<std::size_t>(speech.sampleRate * 0.3), 0.0f);
  said.insert(said.end(), speech.samples.begin(), speech.samples.end());
  said.insert(said.end(), static_cast<std::size_t>(speech.sampleRate * 0.3), 0.0f);
  const std::string file = wav(said, speech.sampleRate);
  testing::waitUntil([&] { return std::chrono::steady_clock::now() >= warmedAt; }, std::chrono::seconds(5));

  Desktop desktop;
  RealtimeRig rig(desktop.options(true));
  rig.server.holdHandshakes(true);
  rig.make().start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.server.connectionCount() == 1; }));
  rig.service->pttBegin();
  ASSERT_TRUE(rig.waitLogged("audio started \u2014 AEC=")) << "the microphone starts while the handshake waits";
  auto speaking = play(file, "kestro_mic");
  testing::processEventsFor(std::chrono::milliseconds(900));
  EXPECT_EQ(rig.service->phase(), Phase::connecting);
  rig.server.releaseHandshakes();
  ASSERT_TRUE(rig.waitPhase(Phase::live));
  ASSERT_TRUE(finished(*speaking));
  // The key is let go once the server has the last word and the quiet after it: the capture
  // hands the sound on some time after the player has played it.
  ASSERT_TRUE(waitForQuietAfterSound(rig)) << "the end of the speech never reached the server";
  rig.service->pttEnd();
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.create") == 1; }));

  // At live: the held appends, then the live ones, then the commit and the request.
  const std::size_t held = [&] {
    for (const std::string& line : rig.lines) {
      const auto at = line.find("flushed ");
      if (at != std::string::npos) return static_cast<std::size_t>(std::stoul(line.substr(at + 8)));
    }
    return std::size_t(0);
  }();
  EXPECT_GT(held, 5u);
  std::vector<std::string> types;
  for (const nlohmann::json& event : rig.connection(0).events) {
    const std::string type = event.value("type", "");
    if (type.rfind("input_audio_buffer.", 0) == 0 || type == "response.create") types.push_back(type);
  }
  ASSERT_GE(types.size(), held + 5);
  EXPECT_EQ(types[types.size() - 2], "input_audio_buffer.commit");
  EXPECT_EQ(types.back(), "response.create");
  EXPECT_GT(types.size() - 2, held) << "live appends follow the held ones";
  for (std::size_t i = 0; i + 2 < types.size(); ++i) EXPECT_EQ(types[i], "input_audio_buffer.append") << i;

  // The 24 kHz audio the server got says the words.
  std::vector<float> appended;
  for (const std::string& chunk : rig.appended(0)) {
    const std::vector<float> samples = samplesOf(chunk);
    appended.insert(appended.end(), samples.begin(), samples.end());
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> heard;
  auto task = recognizer.startTask([&](auto result, auto error) {
    std::lock_guard lock(mutex);
    if (result && result->isFinal) heard = result->text;
    if (error) heard = "";
    changed.notify_all();
  });
  ASSERT_TRUE(task);
  for (std::size_t at = 0; at < appended.size(); at += 2048) {
    platform::AudioInputBuffer buffer;
    buffer.format = {24000, 1};
    buffer.frames = std::min<std::size_t>(2048, appended.size() - at);
    buffer.samples.assign(appended.begin() + static_cast<std::ptrdiff_t>(at),
                          appended.begin() + static_cast<std::ptrdiff_t>(at + buffer.frames));
    task->append(buffer);
  }
  task->endAudio();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return heard.has_value(); }));
  EXPECT_NE(heard->find("lights"), std::string::npos) << *heard;
  EXPECT_NE(heard->find("kitchen"), std::string::npos) << *heard;
  RecordProperty("heard", *heard);
  warming->stop();
}

TEST_F(RealtimeOnPulseAudio, TheModelsVoicePlaysForItsLengthWithTheCaptionInStep) {
  const std::string sentence = "Here is the answer you asked for, read aloud by the test speaker.";
  const testing::TestSpeech& speech = testing::speechMp3(sentence);
  if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
  auto decoder = platform::makeMp3Decoder();
  ASSERT_FALSE(decoder->open(RealtimeAudioGraph::playFormat));
  ASSERT_FALSE(decoder->feed(speech.mp3));
  std::vector<float> voice;
  for (platform::Mp3Read read = decoder->read(4096); !read.samples.empty(); read = decoder->read(4096))
    voice.insert(voice.end(), read.samples.begin(), read.samples.end());
  ASSERT_GT(voice.size(), 24000u);
  const std::string pcm = pcmOf(voice);

  Desktop desktop;
  testing::MonitorRecorder monitor;
  ASSERT_TRUE(monitor.isRecording());
  RealtimeRig rig(desktop.options(false));  // timers by hand: the idle end is waited for by hand
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  std::vector<std::string> captions;
  QObject::connect(&service, &RealtimeVoiceService::assistantTranscriptChanged,
                   [&] { captions.push_back(service.assistantTranscript()); });
  monitor.clear();
  rig.server.send(0, kCreated);
  rig.server.send(0, {{"type", "response.output_audio_transcript.delta"}, {"delta", sentence}});
  const std::size_t chunk = 960 * 2;  // 40 ms
  std::size_t at = 0;
  for (int i = 0; i < 12; ++i, at += chunk) rig.server.send(0, delta(pcm.substr(at, chunk)));
  ASSERT_TRUE(rig.sync());
  // 11,520 frames gathered: nothing plays yet.
  EXPECT_EQ(service.jitterQueuedFrames(), 11520u);
  EXPECT_EQ(desktop.player->processedFrames(), 0u);
  rig.server.send(0, delta(pcm.substr(at, chunk)));
  at += chunk;
  ASSERT_TRUE(rig.waitFor([&] { return service.pendingPlaybackBuffers() > 0; })) << "the 12,000th frame starts it";
  for (; at < pcm.size(); at += chunk) rig.server.send(0, delta(pcm.substr(at, chunk)));
  rig.server.send(0, kAudioDone);
  rig.server.send(0, {{"type", "response.output_audio_transcript.done"}, {"transcript", sentence}});
  rig.server.send(0, kDone);
  ASSERT_TRUE(rig.waitFor([&] { return service.isModelSpeaking(); }));
  ASSERT_TRUE(testing::waitUntil([&] { return !service.isModelSpeaking(); }, std::chrono::seconds(30)));

  // Heard whole: as long as the speech itself sounds (its samples above the monitor's threshold).
  // A gap that a busy machine lets in while the reply is still arriving makes it longer from end
  // to end, but neither louder nor quieter for longer.
  const double seconds =
      static_cast<double>(std::count_if(voice.begin(), voice.end(), [](float s) { return std::fabs(s) > 0.01f; })) /
      24000;
  // Played to its end once the monitor has recorded the quiet after it (the sink hands its sound
  // to the monitor late on a busy machine).
  EXPECT_TRUE(testing::waitUntil([&] { return monitor.quietSeconds() > 0.3; }, std::chrono::seconds(30)));
  const double heard = static_cast<double>(monitor.loudSamples()) / 16000;
  EXPECT_NEAR(heard, seconds, seconds * 0.1) << "sounded for " << seconds << " s, heard for " << heard << " s over "
                                             << monitor.loudSpanSeconds() << " s";
  // The caption grew, stopped only between words, and ended whole.
  ASSERT_FALSE(captions.empty());
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (i > 0) EXPECT_EQ(captions[i].rfind(captions[i - 1], 0), 0u) << "\"" << captions[i] << "\"";
    if (i + 1 < captions.size())
      EXPECT_TRUE(captions[i].back() == ' ' || sentence[captions[i].size()] == ' ') << "\"" << captions[i] << "\"";
  }
  EXPECT_GE(captions.size(), 3u) << "revealed in steps";
  EXPECT_EQ(captions.back(), sentence);
  // Once played, the idle end is 12 s away.
  EXPECT_TRUE(service.hasPendingIdleEnd());
  rig.scheduler.advance(11.9);
  EXPECT_EQ(service.phase(), Phase::live);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(service.phase(), Phase::idle);
  EXPECT_TRUE(rig.logged("idle timeout (12s of silence) \u2014 ending session"));
}

TEST_F(RealtimeOnPulseAudio, NoMicrophoneAudioIsSentWhileTheModelSpeaksOrInTheEchoTail) {
  const std::string babbling = wav(babble(22050, 6.0, 0.3), 22050);
  struct Case {
    bool echoCancellation;
    double tail;
  };
  for (const Case& c : {Case{true, 0.4}, Case{false, 0.7}}) {
    Desktop desktop;
    TimedMicrophone microphone(*desktop.input);
    RealtimeRig rig({true, true, &microphone, desktop.player.get(), desktop.systemAudio.get()});
    rig.pushToTalk = false;
    const platform::AudioFormat device = desktop.input->deviceFormat();
    const std::string key = AECTopologyVerdict::key(device.sampleRate, device.channelCount);
    if (!c.echoCancellation) AECTopologyStore(rig.defaults).markBad(key, SystemClock().now());
    microphone.watch(rig.make().uplink());
    ASSERT_TRUE(rig.goLive());
    if (c.echoCancellation) {
      EXPECT_TRUE(rig.logged("audio started \u2014 AEC=true duplex=full in=48000Hz/1ch -> wire 24kHz/1ch"));
    } else {
      EXPECT_TRUE(rig.logged("skipping AEC: known-bad topology " + key));
      EXPECT_TRUE(rig.logged("audio started \u2014 AEC=false duplex=half in=" + std::to_string(device.sampleRate) + "Hz/" +
                             std::to_string(device.channelCount) + "ch -> wire 24kHz/1ch"));
    }
    RealtimeVoiceService& service = *rig.service;
    // The program's own moments: the reply's first audio (the microphone path reads it from
    // then on) and the end of its audio as the program stamped it, which the tail follows.
    std::optional<SteadyTime> speakStart;
    std::optional<SteadyTime> audioEnded;
    QObject::connect(&service, &RealtimeVoiceService::isModelSpeakingChanged, [&] {
      if (service.isModelSpeaking()) {
        if (!speakStart) speakStart = std::chrono::steady_clock::now();
        return;
      }
      audioEnded = SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(
          std::chrono::nanoseconds(service.uplink().lastModelAudioAt.load())));
    });
    // The user talks on the same sink the model's voice plays into: the microphone hears both.
    auto user = play(babbling, PrivatePulseAudio::sinkName);
    ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.append") > 3; })) << c.tail;
    rig.server.send(0, kCreated);
    std::vector<float> loud(24000);
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i) * 0.06));
    const std::string reply = pcmOf(loud);
    for (std::size_t at = 0; at < reply.size(); at += 1920) rig.server.send(0, delta(reply.substr(at, 1920)));
    rig.server.send(0, kAudioDone);
    rig.server.send(0, kDone);
    ASSERT_TRUE(testing::waitUntil([&] { return speakStart && audioEnded && !service.isModelSpeaking(); },
                                   std::chrono::seconds(20)));
    const SteadyTime tailEnd =
        *audioEnded + std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(c.tail));
    // The user goes on talking after the reply: sending resumes, but only after the tail.
    auto sentSince = [&](SteadyTime from, SteadyTime until) {
      std::uint64_t sent = 0;
      for (const TimedMicrophone::Handling& h : microphone.handlings())
        if (h.began >= from && h.began < until) sent += h.sentAfter - h.sentBefore;
      return sent;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return sentSince(tailEnd, SteadyTime::max()) > 0; }, std::chrono::seconds(10)))
        << c.tail;
    user->stop();
    // A buffer whose handling began before the reply's first audio may still be sent; none
    // begun after it, until the tail is over.
    EXPECT_EQ(sentSince(*speakStart, tailEnd), 0u) << "chunks sent while the model spoke or within " << c.tail << " s after";
    RecordProperty(c.echoCancellation ? "reply_seconds_aec" : "reply_seconds_plain",
                   std::to_string(std::chrono::duration<double>(*audioEnded - *speakStart).count()));
  }
}

TEST_F(RealtimeOnPulseAudio, DevicesSwitchRebuildAndABluetoothOutputIsFullDuplex) {
  // A Bluetooth output cannot reach the microphone: full duplex without echo cancellation.
  {
    load("module-null-sink", "sink_name=kestro_headset sink_properties=device.bus=bluetooth");
    useSink("kestro_headset");
    Desktop desktop;
    RealtimeRig rig(desktop.options(true));
    const platform::AudioFormat device = desktop.input->deviceFormat();
    AECTopologyStore(rig.defaults).markBad(AECTopologyVerdict::key(device.sampleRate, device.channelCount), SystemClock().now());
    ASSERT_TRUE(rig.goLive());
    EXPECT_TRUE(rig.logged("audio started \u2014 AEC=false duplex=full"));
    EXPECT_TRUE(rig.service->fullDuplex());
    useSink(PrivatePulseAudio::sinkName);
  }
  // The default source switched under a live conversation: rebuilt, and what is captured comes
  // from the new source.
  load("module-null-sink", "sink_name=kestro_other");
  Desktop desktop;
  RealtimeRig rig(desktop.options(true));
  ASSERT_TRUE(rig.goLive());
  useSource("kestro_other.monitor");
  ASSERT_TRUE(rig.waitLogged("audio configuration changed (device switch?) \u2014 rebuilding the audio graph"));
  ASSERT_TRUE(rig.waitLogged("audio graph rebuilt after device change"));
  rig.service->pttBegin();
  auto talking = play(wav(babble(22050, 1.0, 0.4), 22050), "kestro_other");
  ASSERT_TRUE(finished(*talking));
  ASSERT_TRUE(waitForQuietAfterSound(rig)) << "the new source's sound never reached the server";
  rig.service->pttEnd();
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.commit") == 1; }));
  float peak = 0;
  for (const std::string& chunk : rig.appended(0))
    for (float s : samplesOf(chunk)) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.1f) << "the new source's sound reached the server";
}

TEST_F(RealtimeOnPulseAudio, AFailedRebuildMovesTheDefaultToTheBuiltInMicUntilStop) {
  // A capture device that says it is built in (a remap of the monitor).
  load("module-remap-source", std::string("source_name=kestro_internal_mic master=") + PrivatePulseAudio::monitorName +
                                  " source_properties=device.form_factor=internal");
  useSource(PrivatePulseAudio::monitorName);
  std::unique_ptr<platform::SystemAudio> systemAudio = platform::makeSystemAudio();
  RealtimeRig rig(RealtimeRig::Options{false, false, nullptr, nullptr, systemAudio.get()});
  ASSERT_TRUE(rig.goLive());
  rig.input.failNextStarts(2);  // the rebuild fails, with echo cancellation and without
  rig.input.changeConfiguration();
  ASSERT_TRUE(rig.waitLogged("audio graph rebuilt on the built-in mic"));
  EXPECT_EQ(systemAudio->defaultInputDevice(), "kestro_internal_mic");
  EXPECT_EQ(rig.service->transientAudioNotice(), "your mic stopped working \u2014 switched to the computer's own mic");
  rig.service->stop();
  rig.graph->barrier();
  EXPECT_EQ(systemAudio->defaultInputDevice(), PrivatePulseAudio::monitorName);

  // The output volume echo cancellation lowered is put back at teardown; a drop within 0.01 stays.
  for (const auto& [current, after] : {std::pair{0.5f, 0.8f}, std::pair{0.795f, 0.795f}}) {
    ASSERT_TRUE(systemAudio->setOutputVolume(current));
    rig.graph->tearDown(rig.graph->nextTicket(), true, 0.8f);
    rig.graph->barrier();
    EXPECT_NEAR(*systemAudio->outputVolume(), after, 0.002f) << current;
  }
  systemAudio->setOutputVolume(1.0f);
}

}  // namespace
}  // namespace kestro
