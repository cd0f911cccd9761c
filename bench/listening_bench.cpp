// The listening path's two per-audio costs: the command listener's handling of one microphone
// buffer (2,048 stereo float frames: level, near-field gate, the display's wave, the loudest
// channel for the recogniser) and echo cancellation of the microphone against the machine's
// own voice.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/voice/recording_command_session.h"
#include "app/voice/wake_speech_coordinator.h"
#include "platform/linux/echo_canceller.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_speech_recognizer.h"
#include "platform/sim/sim_system_audio.h"

namespace {

using namespace kestro;

// A support folder of the bench's own (the listener's diagnostics go there), removed at exit.
std::filesystem::path benchHome() {
  struct Home {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kestro-listening-bench-" + std::to_string(::getpid()));
    Home() {
      std::filesystem::create_directories(path);
      setenv("KESTRO_HOME", path.c_str(), 1);
    }
    ~Home() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Home home;
  return home.path;
}

void BM_HandleStereoBuffer(benchmark::State& state) {
  const auto home = benchHome();
  ManualScheduler scheduler;
  platform::SimAudioInput input;
  platform::SimSpeechRecognizer recognizer;
  recognizer.setAuthorizationAnswer(platform::SpeechAuthorization::authorized);
  platform::SimSystemAudio systemAudio;
  UserDefaults defaults(home / "defaults.json");
  RecordingCommandSession session;
  // Main-thread work (the wave for the display) is handed over, not run.
  WakeSpeechCoordinator coordinator(
      session, {scheduler, scheduler.clock(), input, recognizer, systemAudio, defaults,
                [](std::function<void(bool)> answer) { answer(true); }, [](WakeSpeechCoordinator::Task) {}, nullptr});
  coordinator.start(true);
  session.set(true, HUDState::listening);
  coordinator.updateCommandListening(true, HUDState::listening);
  coordinator.ensureAudioReady([] {});

  auto buffer = std::make_shared<platform::AudioInputBuffer>();
  buffer->format = {48000, 2};
  buffer->frames = platform::AudioInput::bufferFrames;
  buffer->samples.resize(buffer->frames * 2);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (float& s : buffer->samples) s = noise(random);
  for (auto _ : state) coordinator.handleBuffer(buffer);
}
BENCHMARK(BM_HandleStereoBuffer)->Unit(benchmark::kMicrosecond);

void BM_EchoCancelTenSecondsAt16kHz(benchmark::State& state) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const std::size_t frames = 10 * 16000;
  std::vector<float> far(frames), near(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    far[i] = 0.3f * noise(random);
    near[i] = (i >= 1600 ? 0.5f * far[i - 1600] : 0.0f) + 0.01f * noise(random);
  }
  for (auto _ : state) {
    auto made = platform::EchoCanceller::make(16000);
    auto& canceller = *std::get<std::unique_ptr<platform::EchoCanceller>>(made);
    std::vector<float> mic = near;
    for (std::size_t at = 0; at + 160 <= frames; at += 160) {
      canceller.feedFarEnd(std::span<const float>(far.data() + at, 160), platform::AudioFormat{16000, 1});
      canceller.processChunk(mic.data() + at);
    }
    benchmark::DoNotOptimize(mic.data());
  }
}
BENCHMARK(BM_EchoCancelTenSecondsAt16kHz)->Unit(benchmark::kMillisecond);

}  // namespace
