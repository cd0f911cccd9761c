// The listening backends against the real things: the echo canceller on a known echo, the
// microphone and the input devices on this process's private PulseAudio server (its null sink's
// monitor is the default source, so what is played is what the microphone hears), and
// PocketSphinx with Debian's en-us model on speech that flite's "slt" voice says, as the program
// holds it (loaded with the first task) and loaded at once.

#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/temp_home.h"
#include "app/testing/test_speech.h"
#include "core/testing/spoken_commands.h"
#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/linux/deferred_speech_recognizer.h"
#include "platform/linux/echo_canceller.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/pulse_connection.h"
#include "platform/system_audio.h"

namespace kestro::platform {
namespace {

using testing::PrivatePulseAudio;

// Speech-like far-end signal: noise in syllable-long bursts.
std::vector<float> babble(int rate, double seconds, double level, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * 3.14159265 * 3.0 * t);
    out[i] = static_cast<float>(level * envelope * noise(random));
  }
  return out;
}

double rms(const float* samples, std::size_t count) {
  if (count == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

TEST(EchoCanceller, TakesAKnownEchoOutOfTheMicrophone) {
  auto made = EchoCanceller::make(16000);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<EchoCanceller>>(made)) << std::get<std::string>(made);
  auto canceller = std::move(std::get<std::unique_ptr<EchoCanceller>>(made));
  EXPECT_EQ(canceller->chunkFrames(), 160u);
  // The microphone hears the far end 60 ms later at half its level.
  const auto far = babble(16000, 8.0, 0.5);
  const std::size_t delay = 960;
  std::vector<float> near(far.size(), 0.0f);
  for (std::size_t i = delay; i < far.size(); ++i) near[i] = 0.5f * far[i - delay];
  std::vector<float> cleaned = near;
  for (std::size_t at = 0; at + 160 <= far.size(); at += 160) {
    canceller->feedFarEnd(std::span<const float>(far.data() + at, 160), AudioFormat{16000, 1});
    canceller->processChunk(cleaned.data() + at);
  }
  // Judged once it has settled: the last three seconds.
  const std::size_t from = far.size() - 3 * 16000;
  const double before = rms(near.data() + from, far.size() - from);
  const double after = rms(cleaned.data() + from, far.size() - from);
  EXPECT_LT(after, before * 0.25) << "before " << before << " after " << after;
}

TEST(EchoCanceller, RefusesRatesItCannotWorkAt) {
  auto made = EchoCanceller::make(44100);
  ASSERT_TRUE(std::holds_alternative<std::string>(made));
}

class PulseListening : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& pulse = PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    testing::ensureCoreApplication();
  }
};

// Buffers as the capture thread hands them over.
struct Captured {
  std::mutex mutex;
  std::vector<std::shared_ptr<const AudioInputBuffer>> buffers;
  AudioInput::BufferHandler handler() {
    return [this](std::shared_ptr<const AudioInputBuffer> buffer) {
      std::lock_guard lock(mutex);
      buffers.push_back(std::move(buffer));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return buffers.size();
  }
  // The first channel of every buffer from `from` on.
  std::vector<float> firstChannel(std::size_t from = 0) {
    std::lock_guard lock(mutex);
    std::vector<float> out;
    for (std::size_t i = from; i < buffers.size(); ++i) {
      auto channel = buffers[i]->channel(0);
      out.insert(out.end(), channel.begin(), channel.end());
    }
    return out;
  }
  double peak() {
    double p = 0;
    for (float s : firstChannel()) p = std::max(p, static_cast<double>(std::fabs(s)));
    return p;
  }
};

TEST_F(PulseListening, MicrophoneHearsWhatIsPlayedInWholePlanarBuffers) {
  auto input = makeSystemAudioInput();
  const AudioFormat device = input->deviceFormat();
  ASSERT_GT(device.sampleRate, 0);
  EXPECT_EQ(input->bufferFormat(), device);
  Captured captured;
  ASSERT_FALSE(input->start(captured.handler()));
  EXPECT_TRUE(input->isRunning());
  auto output = makeSystemAudioOutput(AudioFormat{22050, 1});
  ASSERT_FALSE(output->start());
  output->enqueue(babble(22050, 0.6, 0.5));
  ASSERT_TRUE(testing::waitUntil([&] { return captured.peak() > 0.1; })) << "peak " << captured.peak();
  input->stop();
  EXPECT_FALSE(input->isRunning());
  const std::size_t stoppedAt = captured.count();
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(captured.count(), stoppedAt);
  std::lock_guard lock(captured.mutex);
  for (const auto& buffer : captured.buffers) {
    EXPECT_EQ(buffer->frames, AudioInput::bufferFrames);
    EXPECT_FALSE(buffer->interleaved);
    EXPECT_EQ(buffer->format, device);
    EXPECT_EQ(buffer->samples.size(), AudioInput::bufferFrames * static_cast<std::size_t>(device.channelCount));
  }
}

TEST_F(PulseListening, EchoCancellationTakesThePlayedVoiceOutOfTheMicrophone) {
  auto plain = makeSystemAudioInput();
  auto cancelled = makeSystemAudioInput();
  ASSERT_FALSE(cancelled->setEchoCancellationEnabled(true));
  EXPECT_EQ(cancelled->bufferFormat(), (AudioFormat{48000, 1}));
  auto output = makeSystemAudioOutput(AudioFormat{22050, 1});
  ASSERT_FALSE(output->start());
  AudioInput* sink = cancelled.get();
  output->addFarEndTap([sink](std::span<const float> samples, AudioFormat format) { sink->feedFarEnd(samples, format); });
  Captured heard, clean;
  ASSERT_FALSE(plain->start(heard.handler()));
  ASSERT_FALSE(cancelled->start(clean.handler()));
  const auto end = output->enqueue(babble(22050, 8.0, 0.4));
  ASSERT_TRUE(testing::waitUntil([&] { return output->processedFrames() >= end; }, std::chrono::seconds(30)));
  plain->stop();
  cancelled->stop();
  // Compared over the last three seconds of the voice, once the canceller has settled.
  const double seconds = 3.0;
  auto tail = [seconds](std::vector<float> samples, int rate) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    // Skip the last half second: the voice may already be over there.
    const auto skip = static_cast<std::size_t>(0.5 * rate);
    if (samples.size() < n + skip) return 0.0;
    return rms(samples.data() + samples.size() - n - skip, n);
  };
  const double before = tail(heard.firstChannel(), plain->deviceFormat().sampleRate);
  const double after = tail(clean.firstChannel(), 48000);
  ASSERT_GT(before, 0.05) << "the microphone did not hear the voice";
  EXPECT_LT(after, before * 0.5) << "heard " << before << ", after cancelling " << after;
  RecordProperty("echo_reduction_db", std::to_string(20 * std::log10(after / before)));
}

TEST_F(PulseListening, InputDevicesInUseAndTheBuiltInFailover) {
  auto& pulse = PrivatePulseAudio::shared();
  auto audio = makeSystemAudio();
  EXPECT_TRUE(audio->hasInputDevice());
  EXPECT_FALSE(audio->inputInUseElsewhere());
  {
    // A recording of our own does not count.
    auto input = makeSystemAudioInput();
    Captured captured;
    ASSERT_FALSE(input->start(captured.handler()));
    EXPECT_FALSE(audio->inputInUseElsewhere());
  }
  {
    testing::MonitorRecorder other({.asAnotherApplication = true});
    ASSERT_TRUE(other.isRecording());
    ASSERT_TRUE(testing::waitUntil([&] { return audio->inputInUseElsewhere(); }));
  }
  EXPECT_FALSE(audio->builtInInputDevice());
  EXPECT_FALSE(audio->failOverToBuiltInInput());

  // A capture device that says it is built in (a remap of the monitor; the null source takes no
  // properties), with the monitor kept as the default.
  auto module = pulse.loadModule("module-remap-source", std::string("source_name=kestro_internal_mic master=") +
                                                         PrivatePulseAudio::monitorName +
                                                         " source_properties=device.form_factor=internal");
  ASSERT_TRUE(module);
  pulse.setDefaultSource(PrivatePulseAudio::monitorName);
  EXPECT_EQ(audio->builtInInputDevice(), "kestro_internal_mic");
  EXPECT_TRUE(audio->failOverToBuiltInInput());
  EXPECT_EQ(pulse.defaultSource(), "kestro_internal_mic");
  EXPECT_FALSE(audio->failOverToBuiltInInput());  // already the default
  pulse.setDefaultSource(PrivatePulseAudio::monitorName);
  pulse.unloadModule(*module);
}

// The server tells a running microphone when the default source is switched, when its stream
// is ended from outside and when its source goes away; each restart is told afresh.
TEST_F(PulseListening, ConfigurationChangesAreReportedOncePerStart) {
  auto& pulse = PrivatePulseAudio::shared();
  auto audio = makeSystemAudio();
  auto other = pulse.loadModule("module-null-sink", "sink_name=kestro_other");
  ASSERT_TRUE(other);
  auto restore = [&] {
    pulse.setDefaultSource(PrivatePulseAudio::monitorName);
    pulse.unloadModule(*other);
  };
  auto input = makeSystemAudioInput();
  std::atomic<int> changes{0};
  input->setConfigurationChangeHandler([&] { ++changes; });
  Captured captured;
  ASSERT_FALSE(input->start(captured.handler()));

  // The default source switched: reported once, even when switched again.
  EXPECT_EQ(audio->defaultInputDevice(), PrivatePulseAudio::monitorName);
  ASSERT_TRUE(audio->setDefaultInputDevice("kestro_other.monitor"));
  ASSERT_TRUE(testing::waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(audio->defaultInputDevice(), "kestro_other.monitor");
  ASSERT_TRUE(audio->setDefaultInputDevice(PrivatePulseAudio::monitorName));
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(audio->setDefaultInputDevice("kestro_no_such_source"));

  // The stream ended from outside.
  input->stop();
  ASSERT_FALSE(input->start(captured.handler()));
  const std::optional<std::vector<std::uint32_t>> recordings = pulse.sourceOutputs();
  ASSERT_TRUE(recordings && !recordings->empty());
  const std::uint32_t ours = recordings->back();
  {
    PulseConnection connection;
    bool killed = false;
    auto onDone = [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; };
    ASSERT_TRUE(connection.finish(pa_context_kill_source_output(connection.context(), ours, onDone, &killed)));
    ASSERT_TRUE(killed);
  }
  ASSERT_TRUE(testing::waitUntil([&] { return changes == 2; }));

  // Its source went away (the default stays where it was).
  input->stop();
  auto remap = pulse.loadModule("module-remap-source", "source_name=kestro_going_mic master=kestro_other.monitor");
  ASSERT_TRUE(remap);
  ASSERT_TRUE(audio->setDefaultInputDevice("kestro_going_mic"));
  ASSERT_FALSE(input->start(captured.handler()));
  ASSERT_TRUE(audio->setDefaultInputDevice(PrivatePulseAudio::monitorName));
  ASSERT_TRUE(testing::waitUntil([&] { return changes == 3; }));
  input->stop();
  ASSERT_FALSE(input->start(captured.handler()));
  pulse.unloadModule(*remap);
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(changes, 3) << "a source we do not record from comes and goes unreported";
  input->stop();
  restore();
}

TEST_F(PulseListening, BluetoothOutputIsToldByItsBus) {
  auto& pulse = PrivatePulseAudio::shared();
  auto audio = makeSystemAudio();
  EXPECT_FALSE(audio->isOutputBluetooth());
  auto headset = pulse.loadModule("module-null-sink", "sink_name=kestro_headset sink_properties=device.bus=bluetooth");
  ASSERT_TRUE(headset);
  ASSERT_TRUE(pulse.setDefaultSink("kestro_headset"));
  EXPECT_TRUE(audio->isOutputBluetooth());
  pulse.setDefaultSink(PrivatePulseAudio::sinkName);
  EXPECT_FALSE(audio->isOutputBluetooth());
  pulse.unloadModule(*headset);
}

// Results as the recogniser's thread hands them over.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SpeechRecognitionResult> results;
  std::vector<SpeechRecognitionError> errors;
  SpeechRecognizer::ResultHandler handler() {
    return [this](std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
      std::lock_guard lock(mutex);
      if (result) results.push_back(*result);
      if (error) errors.push_back(*error);
      changed.notify_all();
    };
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), done);
  }
  // The task's final text once it came, or what came instead (an error, nothing final).
  std::string finalText() {
    waitFor([&] { return !errors.empty() || (!results.empty() && results.back().isFinal); });
    std::lock_guard lock(mutex);
    if (!errors.empty()) return "error: " + errors.front().message;
    if (results.empty() || !results.back().isFinal) return "nothing final";
    return results.back().text;
  }
};

void feed(SpeechRecognitionTask& task, const std::vector<float>& samples, int rate) {
  for (std::size_t at = 0; at < samples.size(); at += AudioInput::bufferFrames) {
    AudioInputBuffer buffer;
    buffer.format = {rate, 1};
    buffer.frames = std::min(AudioInput::bufferFrames, samples.size() - at);
    buffer.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                          samples.begin() + static_cast<std::ptrdiff_t>(at + buffer.frames));
    task.append(buffer);
  }
}

// What a new task of `recognizer` hears in `speech` (48 kHz), said to its end.
std::string heardBy(SpeechRecognizer& recognizer, const std::vector<float>& speech) {
  Heard heard;
  auto task = recognizer.startTask(heard.handler());
  if (!task) return "no task";
  feed(*task, speech, 48000);
  task->endAudio();
  return heard.finalText();
}

class PocketSphinx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recognizer = new PocketSphinxRecognizer();
    recognizer->loadNow();
  }
  static void TearDownTestSuite() {
    delete recognizer;
    recognizer = nullptr;
  }
  void SetUp() override {
    if (!recognizer->isAvailable())
      GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed in "
                   << PocketSphinxRecognizer::defaultModelFolder;
  }
  static PocketSphinxRecognizer* recognizer;
};
PocketSphinxRecognizer* PocketSphinx::recognizer = nullptr;

TEST_F(PocketSphinx, SpeechGivesSettledPartialsThenOneFinalOfEveryStretchWhenTheAudioEnds) {
  // "turn on the lights", a pause, "in the kitchen": the pause ends the first stretch of speech,
  // whose words are decided there; the final holds both stretches, word for word.
  EXPECT_EQ(recognizer->authorizationStatus(), SpeechAuthorization::authorized);
  const auto& first = testing::speechWave("turn on the lights");
  const auto& second = testing::speechWave("in the kitchen");
  if (!first.ok() || !second.ok()) GTEST_SKIP() << "no test speech: " << first.error << second.error;
  ASSERT_EQ(first.sampleRate, 16000);
  std::vector<float> said(8000, 0.0f);
  said.insert(said.end(), first.samples.begin(), first.samples.end());
  said.insert(said.end(), 12800, 0.0f);  // 0.8 s
  said.insert(said.end(), second.samples.begin(), second.samples.end());
  said.insert(said.end(), 8000, 0.0f);
  // At the microphone's rate, as the listener hands it over.
  std::vector<float> at48k(said.size() * 3);
  for (std::size_t i = 0; i < at48k.size(); ++i) at48k[i] = said[i / 3];
  Heard heard;
  auto task = recognizer->startTask(heard.handler());
  ASSERT_TRUE(task);
  feed(*task, at48k, 48000);
  ASSERT_TRUE(heard.waitFor([&] {
    return !heard.results.empty() && testing::wordsOf(heard.results.back().text).size() >= 6;
  })) << (heard.results.empty() ? "" : heard.results.back().text);
  task->endAudio();
  ASSERT_TRUE(heard.waitFor([&] { return !heard.results.empty() && heard.results.back().isFinal; }));
  std::lock_guard lock(heard.mutex);
  EXPECT_TRUE(heard.errors.empty());
  ASSERT_GE(heard.results.size(), 3u);
  for (std::size_t i = 0; i + 1 < heard.results.size(); ++i) EXPECT_FALSE(heard.results[i].isFinal);
  // The first stretch was settled before the second began.
  const bool firstStretchAlone = std::any_of(heard.results.begin(), heard.results.end(), [](const auto& r) {
    return testing::wordsOf(r.text) == std::vector<std::string>{"turn", "on", "the", "lights"};
  });
  EXPECT_TRUE(firstStretchAlone);
  EXPECT_EQ(heard.results.back().text, "turn on the lights in the kitchen");
}

// `samples` at `from` Hz brought to `to` Hz, band-limited (the speech as a device would record it).
std::vector<float> resampled(const std::vector<float>& samples, int from, int to) {
  int error = 0;
  SpeexResamplerState* resampler = speex_resampler_init(1, static_cast<spx_uint32_t>(from), static_cast<spx_uint32_t>(to),
                                                        SPEEX_RESAMPLER_QUALITY_MAX, &error);
  EXPECT_TRUE(resampler);
  if (!resampler) return {};
  speex_resampler_skip_zeros(resampler);
  std::vector<float> out(samples.size() * static_cast<std::size_t>(to) / static_cast<std::size_t>(from) + 64);
  auto inLength = static_cast<spx_uint32_t>(samples.size());
  auto outLength = static_cast<spx_uint32_t>(out.size());
  speex_resampler_process_float(resampler, 0, samples.data(), &inLength, out.data(), &outLength);
  speex_resampler_destroy(resampler);
  out.resize(outLength);
  return out;
}

TEST_F(PocketSphinx, ReadsTheSpokenCommandsAtLeastAsWellAsTheStockTool) {
  // The whole set of spoken commands (core/testing/spoken_commands.h) as the listener hands it
  // over: at a sound server's 44.1 kHz, mono, at the level it was said, in 2,048-frame buffers.
  // The answers and interruptions come back word for word, and the set with no more word errors
  // than the stock pocketsphinx tool (its own configuration, the same model) makes of the same
  // audio as its 16 kHz WAV files.
  testing::TempHome home;
  testing::WordErrors ours, stock;
  std::vector<std::pair<std::string, std::unique_ptr<QProcess>>> stockRuns;
  const bool stockInstalled = !QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty();
  int n = 0;
  for (const testing::SpokenCommand& command : testing::spokenCommands()) {
    const testing::FliteSpeech speech = testing::fliteSay(command.text);
    if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
    std::vector<float> said(static_cast<std::size_t>(speech.sampleRate * 3 / 10), 0.0f);
    said.insert(said.end(), speech.samples.begin(), speech.samples.end());
    said.insert(said.end(), static_cast<std::size_t>(speech.sampleRate * 3 / 10), 0.0f);
    if (stockInstalled) {
      const auto wav = home.path() / ("command-" + std::to_string(n++) + ".wav");
      ASSERT_TRUE(testing::writeWave(wav, said, speech.sampleRate));
      auto tool = std::make_unique<QProcess>();
      tool->start(QStringLiteral("pocketsphinx_continuous"),
                  {QStringLiteral("-infile"), QString::fromStdString(wav.string()), QStringLiteral("-logfn"),
                   QStringLiteral("/dev/null")});
      stockRuns.emplace_back(command.text, std::move(tool));
    }
    const std::vector<float> atServerRate = resampled(said, speech.sampleRate, 44100);

    Heard heard;
    auto task = recognizer->startTask(heard.handler());
    ASSERT_TRUE(task);
    feed(*task, atServerRate, 44100);
    task->endAudio();
    ASSERT_TRUE(heard.waitFor([&] { return !heard.errors.empty() || (!heard.results.empty() && heard.results.back().isFinal); }));
    std::lock_guard lock(heard.mutex);
    const std::string final = heard.results.empty() ? "" : heard.results.back().text;
    ours += testing::wordErrors(command.text, final);
    if (command.mustBeExact) EXPECT_EQ(testing::wordsOf(final), testing::wordsOf(command.text)) << final;
    RecordProperty(command.text, final);
  }
  for (auto& [text, tool] : stockRuns) {
    if (tool->state() != QProcess::NotRunning) ASSERT_TRUE(tool->waitForFinished(60000));
    const std::string byTool = tool->readAllStandardOutput().trimmed().toStdString();
    stock += testing::wordErrors(text, byTool);
    RecordProperty("stock tool: " + text, byTool);
  }
  RecordProperty("word_error_rate", std::to_string(ours.rate()));
  if (!stockInstalled) GTEST_SKIP() << "pocketsphinx_continuous (Debian's pocketsphinx) is not installed; word error rate "
                                    << ours.rate();
  RecordProperty("stock_tool_word_error_rate", std::to_string(stock.rate()));
  EXPECT_LE(ours.errors, stock.errors) << ours.errors << " word errors in " << ours.words << " words; the stock tool made "
                                       << stock.errors;
}

TEST_F(PocketSphinx, SpeechAtOtherRatesIsHeardWhereverItsSamplesFall) {
  // The words must not hang on how the speech lines up with the samples: 24 kHz (the realtime
  // wire's rate) is 1.5 input samples to each decoder sample, where an averaging decimator blurs
  // every other one and the "ts" of "lights" goes.
  const auto& speech = testing::speechWave("turn on the lights in the kitchen");
  if (!speech.ok()) GTEST_SKIP() << "no test speech: " << speech.error;
  struct Case {
    int rate;
    std::size_t shift;  // leading samples left out
  };
  std::vector<Case> cases;
  for (std::size_t shift = 0; shift < 6; ++shift) cases.push_back({24000, shift});
  cases.push_back({44100, 1});
  for (const Case& c : cases) {
    const std::vector<float> spoken = resampled(speech.samples, speech.sampleRate, c.rate);
    std::vector<float> padded(static_cast<std::size_t>(c.rate) / 2 - c.shift, 0.0f);
    padded.insert(padded.end(), spoken.begin(), spoken.end());
    padded.insert(padded.end(), static_cast<std::size_t>(c.rate) / 2, 0.0f);
    Heard heard;
    auto task = recognizer->startTask(heard.handler());
    ASSERT_TRUE(task);
    feed(*task, padded, c.rate);
    task->endAudio();
    ASSERT_TRUE(heard.waitFor([&] { return !heard.errors.empty() || (!heard.results.empty() && heard.results.back().isFinal); }))
        << c.rate << " Hz, shift " << c.shift;
    std::lock_guard lock(heard.mutex);
    ASSERT_TRUE(heard.errors.empty()) << c.rate << " Hz, shift " << c.shift;
    const std::string text = heard.results.back().text;
    EXPECT_NE(text.find("lights"), std::string::npos) << c.rate << " Hz, shift " << c.shift << ": " << text;
    EXPECT_NE(text.find("kitchen"), std::string::npos) << c.rate << " Hz, shift " << c.shift << ": " << text;
  }
}

TEST_F(PocketSphinx, SilenceEndsWithNoSpeechAndACancelWithTheCancellation) {
  {
    Heard heard;
    auto task = recognizer->startTask(heard.handler());
    feed(*task, std::vector<float>(16000, 0.0f), 16000);
    task->endAudio();
    ASSERT_TRUE(heard.waitFor([&] { return !heard.errors.empty(); }));
    EXPECT_EQ(heard.errors[0].domain, SpeechRecognitionErrors::noSpeechDomain);
    EXPECT_EQ(heard.errors[0].code, 1110);
    EXPECT_NE(heard.errors[0].message.find("No speech"), std::string::npos);
  }
  {
    Heard heard;
    auto task = recognizer->startTask(heard.handler());
    feed(*task, std::vector<float>(8000, 0.0f), 16000);
    task->cancel();
    ASSERT_TRUE(heard.waitFor([&] { return !heard.errors.empty(); }));
    EXPECT_NE(heard.errors[0].message.find("cancel"), std::string::npos);
    EXPECT_TRUE(heard.results.empty());
  }
  {
    // Dropped without a cancel: not a word more.
    Heard heard;
    auto task = recognizer->startTask(heard.handler());
    feed(*task, std::vector<float>(8000, 0.0f), 16000);
    task.reset();
    std::lock_guard lock(heard.mutex);
    EXPECT_TRUE(heard.results.empty());
    EXPECT_TRUE(heard.errors.empty());
  }
}

// "turn on the lights" at the microphone's 48 kHz, with a little silence on each side.
std::vector<float> turnOnTheLights() {
  const auto& said = testing::speechWave("turn on the lights");
  if (!said.ok()) return {};
  std::vector<float> at16k(8000, 0.0f);
  at16k.insert(at16k.end(), said.samples.begin(), said.samples.end());
  at16k.insert(at16k.end(), 8000, 0.0f);
  std::vector<float> at48k(at16k.size() * 3);
  for (std::size_t i = 0; i < at48k.size(); ++i) at48k[i] = at16k[i / 3];
  return at48k;
}

TEST(DeferredSpeechRecognizer, AuthorisesFromTheModelFilesAndLoadsWithTheFirstTaskWhichHearsEverything) {
  if (!PocketSphinxRecognizer::modelInstalled({})) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  const std::vector<float> speech = turnOnTheLights();
  if (speech.empty()) GTEST_SKIP() << "no test speech";
  DeferredSpeechRecognizer recognizer({});
  EXPECT_EQ(recognizer.authorizationStatus(), SpeechAuthorization::notDetermined);
  std::optional<SpeechAuthorization> answer;
  recognizer.requestAuthorization([&](SpeechAuthorization status) { answer = status; });
  EXPECT_EQ(answer, SpeechAuthorization::authorized) << "answered at once, from the files";
  EXPECT_TRUE(recognizer.isAvailable());
  EXPECT_FALSE(recognizer.isLoaded()) << "asking loads nothing";

  // The whole command and its end are handed over before the model can have loaded: all of it
  // is kept for the loaded recogniser's task.
  EXPECT_EQ(heardBy(recognizer, speech), "turn on the lights");
  EXPECT_TRUE(recognizer.isLoaded());

  // Later tasks go to the loaded recogniser.
  EXPECT_EQ(heardBy(recognizer, speech), "turn on the lights");
}

TEST(DeferredSpeechRecognizer, AWaitingTaskCancelledEndsWithTheCancellationAndADroppedOneSaysNothing) {
  if (!PocketSphinxRecognizer::modelInstalled({})) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  DeferredSpeechRecognizer recognizer({});
  recognizer.requestAuthorization({});
  Heard cancelledHeard, droppedHeard;
  auto cancelled = recognizer.startTask(cancelledHeard.handler());
  auto dropped = recognizer.startTask(droppedHeard.handler());
  ASSERT_TRUE(cancelled && dropped);
  feed(*cancelled, std::vector<float>(48000, 0.0f), 48000);
  feed(*dropped, std::vector<float>(48000, 0.0f), 48000);
  cancelled->cancel();
  dropped.reset();
  ASSERT_TRUE(cancelledHeard.waitFor([&] { return !cancelledHeard.errors.empty(); }));
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.isLoaded(); }, std::chrono::seconds(30)));
  std::lock_guard lock(cancelledHeard.mutex);
  EXPECT_TRUE(cancelledHeard.results.empty());
  EXPECT_EQ(cancelledHeard.errors.front().message, SpeechRecognitionErrors::canceledMessage);
  EXPECT_EQ(cancelledHeard.errors.size(), 1u);
  std::lock_guard droppedLock(droppedHeard.mutex);
  EXPECT_TRUE(droppedHeard.results.empty());
  EXPECT_TRUE(droppedHeard.errors.empty());
}

TEST(DeferredSpeechRecognizer, PreparingLoadsBeforeAnyTask) {
  if (!PocketSphinxRecognizer::modelInstalled({})) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  DeferredSpeechRecognizer recognizer({});
  recognizer.prepare();
  EXPECT_FALSE(recognizer.isLoaded()) << "nothing before authorisation";
  recognizer.requestAuthorization({});
  recognizer.prepare();
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.isLoaded(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(recognizer.isAvailable());
}

// A quiet spell lets the model go: a task under way still hears its command to the end, and the
// next task loads the model again and hears everything it was given meanwhile.
TEST(DeferredSpeechRecognizer, ReleasedItFinishesTheTaskUnderWayAndTheNextTaskLoadsItAgain) {
  if (!PocketSphinxRecognizer::modelInstalled({})) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  const std::vector<float> speech = turnOnTheLights();
  if (speech.empty()) GTEST_SKIP() << "no test speech";
  DeferredSpeechRecognizer recognizer({});
  recognizer.requestAuthorization({});
  recognizer.release();  // nothing loaded: nothing to let go
  recognizer.prepare();
  ASSERT_TRUE(testing::waitUntil([&] { return recognizer.isLoaded(); }, std::chrono::seconds(60)));

  Heard during;
  auto task = recognizer.startTask(during.handler());
  ASSERT_TRUE(task);
  const std::vector<float> firstHalf(speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(speech.size() / 2));
  const std::vector<float> secondHalf(speech.begin() + static_cast<std::ptrdiff_t>(speech.size() / 2), speech.end());
  feed(*task, firstHalf, 48000);
  recognizer.release();
  EXPECT_FALSE(recognizer.isLoaded());
  EXPECT_TRUE(recognizer.isAvailable());
  feed(*task, secondHalf, 48000);
  task->endAudio();
  EXPECT_EQ(during.finalText(), "turn on the lights");
  task.reset();

  EXPECT_EQ(heardBy(recognizer, speech), "turn on the lights");
  EXPECT_TRUE(recognizer.isLoaded());
}

// The program's recogniser is never destroyed: at quit a load under way ends and what was loaded
// goes, with every thread of theirs, and nothing loads again.
TEST(DeferredSpeechRecognizer, AtQuitALoadUnderWayEndsWithItsThreadsAndNothingLoadsAgain) {
  if (!PocketSphinxRecognizer::modelInstalled({})) GTEST_SKIP() << "the en-us model of pocketsphinx-en-us is not installed";
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  for (const bool loadedFirst : {false, true}) {
    SCOPED_TRACE(loadedFirst ? "loaded" : "still loading");
    const auto before = threads();
    DeferredSpeechRecognizer recognizer({});
    recognizer.requestAuthorization({});
    recognizer.prepare();
    if (loadedFirst) ASSERT_TRUE(testing::waitUntil([&] { return recognizer.isLoaded(); }, std::chrono::seconds(60)));
    recognizer.endAtQuit();
    EXPECT_EQ(threads(), before);
    EXPECT_FALSE(recognizer.isLoaded());
    EXPECT_FALSE(recognizer.startTask([](auto, auto) {}));
    recognizer.prepare();
    EXPECT_EQ(threads(), before) << "a load began after the quit";
    recognizer.release();
  }
}

TEST(DeferredSpeechRecognizerWithoutAModel, IsNotAuthorisedAndLoadsNothing) {
  DeferredSpeechRecognizer recognizer("/nonexistent/kestro/model");
  std::optional<SpeechAuthorization> answer;
  recognizer.requestAuthorization([&](SpeechAuthorization status) { answer = status; });
  EXPECT_EQ(answer, SpeechAuthorization::restricted);
  EXPECT_FALSE(recognizer.isAvailable());
  EXPECT_FALSE(recognizer.startTask([](auto, auto) {}));
  EXPECT_FALSE(recognizer.isLoaded());
}

TEST(PocketSphinxWithoutAModel, IsNotAuthorisedAndStartsNothing) {
  PocketSphinxRecognizer recognizer("/nonexistent/kestro/model");
  std::promise<SpeechAuthorization> answered;
  recognizer.requestAuthorization([&](SpeechAuthorization status) { answered.set_value(status); });
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), SpeechAuthorization::restricted);
  EXPECT_FALSE(recognizer.isAvailable());
  EXPECT_FALSE(recognizer.startTask([](auto, auto) {}));
}

}  // namespace
}  // namespace kestro::platform
