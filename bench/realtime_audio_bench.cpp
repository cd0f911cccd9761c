// The live voice conversation's audio paths: one 2,048-frame 48 kHz microphone buffer through the
// resampler, its loudness, the uplink gate, base64 and the JSON frame into the socket's outbox
// (target ≤ 60 µs); the uplink gate alone (≤ 20 ns, no allocation); and one 40 ms model audio
// delta into the player (≤ 15 µs).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/net/web_socket_client.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/realtime/realtime_mic_uplink.h"
#include "app/realtime/realtime_voice_service.h"
#include "core/realtime/realtime_mic_uplink_gate.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_system_audio.h"

// Allocations are counted so that the gate's "no allocation" is measured, not assumed.
namespace {
std::atomic<std::size_t> allocations{0};
}
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestro {

// Reaches the service's playback entry for this benchmark.
struct RealtimeVoiceServiceProbe {
  static void playing(RealtimeVoiceService& service) {
    service.jitterBuffering_ = false;
    service.playbackGraphReady_ = true;
  }
  static void play(RealtimeVoiceService& service, std::string_view pcm) { service.playPCM16(pcm); }
  static void drop(RealtimeVoiceService& service) {
    service.interruptPlayback();
    playing(service);
  }
};

namespace {

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "realtime_audio_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// A player that takes everything at once and plays nothing: what is measured is the caller.
class NullOutput final : public platform::AudioOutput {
 public:
  platform::AudioFormat format() const override { return RealtimeAudioGraph::playFormat; }
  std::optional<platform::AudioOutputError> start() override { return std::nullopt; }
  bool isRunning() const override { return true; }
  std::uint64_t enqueue(std::vector<float> samples) override { return queued_ += samples.size(); }
  void flush() override {}
  std::uint64_t processedFrames() const override { return 0; }
  bool isPlaying() const override { return false; }
  void setVolume(double) override {}
  double volume() const override { return 1; }
  ListenerId addProgressListener(ProgressListener) override { return ++ids_; }
  ListenerId addFarEndTap(FarEndTap) override { return ++ids_; }
  void remove(ListenerId) override {}

 private:
  std::uint64_t queued_ = 0;
  ListenerId ids_ = 0;
};

// Speech in a quiet room: fifteen loud buffers and a quiet one, so that the room's floor stays
// low and the gate stays open (every buffer is sent).
std::vector<platform::AudioInputBuffer> speechBuffers() {
  std::vector<platform::AudioInputBuffer> buffers(16);
  std::size_t t = 0;
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    buffers[b].format = {48000, 1};
    buffers[b].frames = 2048;
    buffers[b].samples.resize(2048);
    const double level = b == 15 ? 0.005 : 0.3;
    for (std::size_t i = 0; i < 2048; ++i, ++t)
      buffers[b].samples[i] = static_cast<float>(level * std::sin(static_cast<double>(t) * 0.05));
  }
  return buffers;
}

void BM_MicrophoneBufferIntoTheOutbox(benchmark::State& state) {
  QCoreApplication& app = application();
  ManualScheduler scheduler;
  WebSocketClient socket(scheduler, {});
  const QUrl url("ws://127.0.0.1:9/v1/realtime");
  socket.open(url, "sk-bench");
  QObject main;
  RealtimeMicUplink::Hooks hooks;
  std::size_t sent = 0;
  hooks.send = [&socket, &sent](std::string frame) {
    ++sent;
    socket.send(std::move(frame));
  };
  // Handed to the main thread as the service hands its level updates.
  hooks.level = [&main](double rms, bool) { QMetaObject::invokeMethod(&main, [rms] { benchmark::DoNotOptimize(rms); }); };
  hooks.gateOpened = [] {};
  hooks.gateClosed = [] {};
  hooks.speechWhileTyping = [] {};
  hooks.log = [](std::string) {};
  hooks.mark = [](std::string_view) {};
  SystemClock clock;
  RealtimeMicUplink uplink(clock, std::move(hooks));
  uplink.acceptedBringUp.store(1);
  const std::vector<platform::AudioInputBuffer> buffers = speechBuffers();
  for (int i = 0; i < 64; ++i) uplink.handleMicBuffer(1, buffers[static_cast<std::size_t>(i) % 16]);  // calibrated, open
  std::size_t handled = 0;
  sent = 0;
  for (auto _ : state) {
    uplink.handleMicBuffer(1, buffers[handled % 16]);
    if (++handled % 4096 == 0) {
      state.PauseTiming();
      app.processEvents();
      socket.open(url, "sk-bench");  // the outbox of a socket that never opened is dropped
      state.ResumeTiming();
    }
  }
  state.counters["frames_sent_per_buffer"] = static_cast<double>(sent) / static_cast<double>(handled);
}
BENCHMARK(BM_MicrophoneBufferIntoTheOutbox);

void BM_UplinkGateProcess(benchmark::State& state) {
  RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
  double levels[64];
  for (int i = 0; i < 64; ++i) levels[i] = i % 16 < 5 ? 0.004 : 0.05 + 0.001 * i;
  std::size_t i = 0;
  bool sent = false;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    sent ^= gate.process(levels[i++ & 63]);
    benchmark::DoNotOptimize(sent);
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_UplinkGateProcess);

void BM_PlayModelAudioDelta(benchmark::State& state) {
  application();
  ManualClock clock;
  ManualScheduler scheduler(clock);
  platform::SimAudioInput input;
  NullOutput player;
  platform::SimSystemAudio systemAudio;
  UserDefaults defaults(std::filesystem::temp_directory_path() / "kestro-realtime-audio-bench.json");
  RealtimeAudioGraph graph({input, player, systemAudio, defaults, clock}, [](std::string) {});
  RealtimeVoiceService::Providers providers;
  providers.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> { co_return std::vector<ToolDefinition>(); };
  RealtimeVoiceService service(std::move(providers),
                               RealtimeVoiceService::Environment{scheduler, clock, systemAudio, graph, "127.0.0.1:9",
                                                                 {}, [](const std::string&) {}});
  RealtimeVoiceServiceProbe::playing(service);
  std::string pcm(1920, '\0');  // 40 ms at 24 kHz
  for (std::size_t i = 0; i < 960; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.1));
    pcm[2 * i] = static_cast<char>(v & 0xFF);
    pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  std::size_t played = 0;
  for (auto _ : state) {
    RealtimeVoiceServiceProbe::play(service, pcm);
    if (++played % 4096 == 0) {
      state.PauseTiming();
      RealtimeVoiceServiceProbe::drop(service);  // the count of buffers in flight stays bounded
      state.ResumeTiming();
    }
  }
  std::filesystem::remove(defaults.path());
}
BENCHMARK(BM_PlayModelAudioDelta);

}  // namespace
}  // namespace kestro
