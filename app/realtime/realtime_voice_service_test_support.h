#pragma once
// The rig of the live voice conversation's tests: the service over TLS to FakeRealtimeServer,
// time on a ManualScheduler, the audio graph over the sim microphone, player and system audio, a
// temporary home for the receipts and the user defaults.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "app/base/user_defaults.h"
#include "app/logs/receipt_log.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_realtime_server.h"
#include "app/testing/temp_home.h"
#include "core/encoding/base64.h"
#include "core/tools/tool_catalog.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_system_audio.h"

namespace kestro::testing {

// Holds microphone starts on the audio worker until the test lets each one go, up or failed.
class HeldStarts {
 public:
  explicit HeldStarts(platform::SimAudioInput& input) : input_(input) {
    input_.setBeforeStartHook([this] { maybeHold(); });
  }
  ~HeldStarts() { close(); }
  // Lets every held start go on, and holds none from now on.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      toHold_ = 0;
    }
    changed_.notify_all();
  }
  // The next start waits for release().
  void holdNext() {
    std::lock_guard lock(mutex_);
    ++toHold_;
  }
  // Lets the oldest held start go on: up, or its bring-up failed.
  void release(bool fail = false) {
    {
      std::lock_guard lock(mutex_);
      releases_.push_back(fail);
    }
    changed_.notify_all();
  }
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  void maybeHold() {
    std::unique_lock lock(mutex_);
    if (toHold_ == 0) return;
    --toHold_;
    ++held_;
    changed_.wait(lock, [this] { return closed_ || !releases_.empty(); });
    --held_;
    if (releases_.empty()) return;
    const bool fail = releases_.front();
    releases_.pop_front();
    // A bring-up with echo cancellation tries once more without it: both attempts fail.
    if (fail) input_.failNextStarts(input_.isEchoCancellationEnabled() ? 2 : 1);
  }

  platform::SimAudioInput& input_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int toHold_ = 0;
  int held_ = 0;
  std::deque<bool> releases_;
  bool closed_ = false;
};

struct RealtimeRig {
  using Phase = RealtimeVoiceService::Phase;

  // What the conversation stands on: by default time by hand and the sim devices; real-peer
  // tests give the desktop's own devices, the real clock and, where they wait for real, timers.
  struct Options {
    bool realClock = false;
    bool realTimers = false;
    platform::AudioInput* input = nullptr;
    platform::AudioOutput* player = nullptr;
    platform::SystemAudio* systemAudio = nullptr;
  };

  RealtimeRig() { ensureCoreApplication(); }
  explicit RealtimeRig(Options options) : options_(options) { ensureCoreApplication(); }
  ~RealtimeRig() {
    toolsGate->rig = nullptr;
    starts.close();
    service.reset();
    graph.reset();
  }

  TempHome home;
  FakeRealtimeServer server;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  platform::SimSystemAudio systemAudio;
  platform::SimAudioInput input;
  platform::SimAudioOutput player{RealtimeAudioGraph::playFormat};
  platform::SimClipboard clipboard;
  UserDefaults defaults{home.path() / "defaults.json"};
  HeldStarts starts{input};
  std::unique_ptr<RealtimeAudioGraph> graph;

  // The own key as the service reads it: off the main thread (the key store may block), and a
  // read of a stopped attempt may still run while a test sets the next key or after the rig has
  // gone. Shared, and under a lock.
  class KeySlot {
   public:
    std::optional<std::string> read() {
      std::lock_guard lock(mutex_);
      ++reads_;
      return key_;
    }
    void set(std::optional<std::string> key) {
      std::lock_guard lock(mutex_);
      key_ = std::move(key);
    }
    int reads() const {
      std::lock_guard lock(mutex_);
      return reads_;
    }

   private:
    mutable std::mutex mutex_;
    std::optional<std::string> key_ = "sk-test";
    int reads_ = 0;
  };
  std::shared_ptr<KeySlot> keySlot = std::make_shared<KeySlot>();
  void setKey(std::optional<std::string> key) { keySlot->set(std::move(key)); }
  int keyReads() const { return keySlot->reads(); }
  std::vector<ToolDefinition> tools = {ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()};
  bool toolsOpen = true;  // false: the tool list is held back until it turns true
  // What a held-back tool list waits on. The wait may outlive the rig (and the service, whose
  // provider started it): once the rig has gone it ends with no tools.
  struct ToolsGate {
    RealtimeRig* rig;
  };
  std::shared_ptr<ToolsGate> toolsGate = std::make_shared<ToolsGate>(ToolsGate{this});
  double speed = 1.0;
  bool pushToTalk = true;
  std::function<QCoro::Task<MintOutcome>()> managed;
  std::vector<std::string> lines;
  int idleStops = 0;
  std::vector<std::pair<double, double>> spends;
  std::unique_ptr<RealtimeVoiceService> service;

  RealtimeVoiceService& make(RealtimeVoiceService::Overlays overlays = {}) {
    graph = std::make_unique<RealtimeAudioGraph>(
        RealtimeAudioGraph::Devices{micInput(), playerOutput(), devices(), defaults, timeSource()},
        [this](std::string line) {
          // From the audio worker: recorded on the main thread, where the test reads it.
          QMetaObject::invokeMethod(
              qApp, [this, line] { lines.push_back("[Kestro][realtime] " + line); }, Qt::QueuedConnection);
        });
    RealtimeVoiceService::Providers providers;
    if (!managed) {
      providers.apiKeyProvider = [slot = keySlot] { return slot->read(); };
    } else {
      providers.apiKeyProvider = [slot = keySlot] {
        slot->read();
        return std::optional<std::string>();
      };
      providers.managedCredentialProvider = managed;
    }
    providers.instructions = "You are Kestro.";
    // Not a coroutine lambda: its captures would go with the service while the wait goes on.
    providers.toolsProvider = [gate = toolsGate] { return heldTools(gate); };
    providers.pushToTalkEnabled = [this] { return pushToTalk; };
    providers.speechSpeed = [this] { return speed; };
    RealtimeVoiceService::Environment environment{timers(), timeSource(), devices(), *graph, server.host(),
                                                  {server.caCertificates()},
                                                  [this](const std::string& line) { lines.push_back(line); }};
    environment.clipboard = &clipboard;
    environment.overlays = overlays;
    service = std::make_unique<RealtimeVoiceService>(std::move(providers), std::move(environment));
    service->onIdleStop = [this] { ++idleStops; };
    service->onSessionSpend = [this](double voice, double transcription) { spends.emplace_back(voice, transcription); };
    return *service;
  }

  static QCoro::Task<std::vector<ToolDefinition>> heldTools(std::shared_ptr<ToolsGate> gate) {
    while (gate->rig && !gate->rig->toolsOpen) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // A copy: g++ 12 moves from a member named in co_return.
    std::vector<ToolDefinition> offered = gate->rig ? gate->rig->tools : std::vector<ToolDefinition>{};
    co_return offered;
  }

  bool waitFor(const std::function<bool()>& condition) { return waitUntil(condition); }
  bool waitPhase(Phase phase) { return waitUntil([&] { return service->phase() == phase; }); }
  bool waitLogged(std::string_view text) { return waitUntil([&] { return logged(text); }); }
  bool logged(std::string_view text) const { return loggedCount(text) > 0; }
  std::size_t loggedCount(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  const FakeRealtimeConnection& connection(std::size_t index) const { return server.connection(index); }
  std::size_t count(std::size_t index, std::string_view type) const {
    return index < server.connectionCount() ? server.connection(index).count(type) : 0;
  }
  // Starts and waits until the conversation is live on connection `index`.
  bool goLive() {
    if (!service) make();
    service->start();
    return waitPhase(Phase::live);
  }
  // Lets already-sent frames reach the server and posted work run.
  void settle() { processEventsFor(std::chrono::milliseconds(30)); }
  // Returns once the service has handled every event sent on connection `index` so far.
  bool sync(std::size_t index = 0) {
    const std::size_t before = loggedCount("event: session.updated");
    server.send(index, {{"type", "session.updated"}});
    return waitUntil([&] { return loggedCount("event: session.updated") > before; });
  }

  // Receipt kinds in the order written.
  std::vector<std::string> receiptKinds() const { return receiptField("kind"); }
  std::vector<nlohmann::json> receipts() const {
    ReceiptLog::flush();
    std::vector<nlohmann::json> all;
    std::ifstream file(ReceiptLog::fileURL());
    for (std::string line; std::getline(file, line);) {
      nlohmann::json receipt = nlohmann::json::parse(line, nullptr, false);
      if (receipt.is_object()) all.push_back(std::move(receipt));
    }
    return all;
  }
  std::vector<std::string> receiptField(const char* field) const {
    std::vector<std::string> values;
    for (const nlohmann::json& receipt : receipts()) values.push_back(receipt.value(field, ""));
    return values;
  }

  // ---- Audio
  // One capture buffer of `frames` frames at the microphone's format, a 440 Hz tone whose wire
  // RMS is about `level` (0: silence).
  void speak(double level, std::size_t frames = platform::AudioInput::bufferFrames) {
    auto buffer = std::make_shared<platform::AudioInputBuffer>();
    buffer->format = input.bufferFormat();
    buffer->frames = frames;
    const int channels = buffer->format.channelCount;
    buffer->samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
      const auto s = static_cast<float>(level * std::sqrt(2.0) *
                                        std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(phase_++) /
                                                 buffer->format.sampleRate));
      for (int c = 0; c < channels; ++c) buffer->samples[static_cast<std::size_t>(c) * frames + i] = s;
    }
    input.deliver(std::move(buffer));
  }
  // Appends that reached connection `index`, decoded.
  std::vector<std::string> appended(std::size_t index) const {
    std::vector<std::string> chunks;
    if (index >= server.connectionCount()) return chunks;
    for (const nlohmann::json& event : connection(index).eventsOfType("input_audio_buffer.append"))
      chunks.push_back(encoding::base64Decode(event["audio"].get<std::string>()).value_or(""));
    return chunks;
  }
  // A server audio delta of `frames` frames of a steady tone (0: silence).
  static nlohmann::json audioDelta(std::size_t frames, double level = 0.3) {
    std::string pcm(frames * 2, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
      const auto v = static_cast<std::int16_t>(level * 32767 * std::sin(static_cast<double>(i) * 0.1));
      pcm[2 * i] = static_cast<char>(v & 0xFF);
      pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    return {{"type", "response.output_audio.delta"}, {"delta", encoding::base64Encode(pcm)}};
  }

 platform::AudioInput& micInput() { return options_.input ? *options_.input : input; }
  platform::AudioOutput& playerOutput() { return options_.player ? *options_.player : player; }
  platform::SystemAudio& devices() { return options_.systemAudio ? *options_.systemAudio : systemAudio; }
  const Clock& timeSource() { return options_.realClock ? static_cast<const Clock&>(realClock_) : clock; }
  Scheduler& timers() { return options_.realTimers ? static_cast<Scheduler&>(realScheduler_) : scheduler; }

 private:
  Options options_;
  SystemClock realClock_;
  QtScheduler realScheduler_;
  std::size_t phase_ = 0;
};

// The text of a system or user message event.
inline std::string itemText(const nlohmann::json& event) {
  return event["item"]["content"][0]["text"].get<std::string>();
}

}  // namespace kestro::testing
