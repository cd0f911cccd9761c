#pragma once
// The rig of the live voice conversation's tests: the service over TLS to FakeRealtimeServer,
// time on a ManualScheduler, the sim microphone and audio, a temporary home for the receipts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <fstream>

#include "app/logs/receipt_log.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/realtime/sim_realtime_audio_path.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_realtime_server.h"
#include "app/testing/temp_home.h"
#include "core/tools/tool_catalog.h"
#include "platform/sim/sim_system_audio.h"

namespace kestro::testing {

struct RealtimeRig {
  using Phase = RealtimeVoiceService::Phase;

  RealtimeRig() { ensureCoreApplication(); }
  ~RealtimeRig() {
    toolsGate->rig = nullptr;
    service.reset();
  }

  TempHome home;
  FakeRealtimeServer server;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  platform::SimSystemAudio systemAudio;
  SimRealtimeAudioPath audio;

  std::optional<std::string> key = "sk-test";
  int keyReads = 0;
  std::vector<ToolDefinition> tools = {ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()};
  bool toolsOpen = true;  // false: the tool list is held back until it turns true
  // What a held-back tool list waits on. The wait may outlive the rig (and the service, whose
  // provider started it): once the rig has gone it ends with no tools.
  struct ToolsGate {
    RealtimeRig* rig;
  };
  std::shared_ptr<ToolsGate> toolsGate = std::make_shared<ToolsGate>(ToolsGate{this});
  double speed = 1.0;
  std::function<QCoro::Task<MintOutcome>()> managed;
  std::vector<std::string> lines;
  int idleStops = 0;
  std::vector<std::pair<double, double>> spends;
  std::unique_ptr<RealtimeVoiceService> service;

  RealtimeVoiceService& make() {
    RealtimeVoiceService::Providers providers;
    if (!managed) {
      providers.apiKeyProvider = [this] {
        ++keyReads;
        return key;
      };
    } else {
      providers.apiKeyProvider = [this] {
        ++keyReads;
        return std::optional<std::string>();
      };
      providers.managedCredentialProvider = managed;
    }
    providers.instructions = "You are Kestro.";
    // Not a coroutine lambda: its captures would go with the service while the wait goes on.
    providers.toolsProvider = [gate = toolsGate] { return heldTools(gate); };
    providers.pushToTalkEnabled = [] { return true; };
    providers.speechSpeed = [this] { return speed; };
    service = std::make_unique<RealtimeVoiceService>(
        std::move(providers),
        RealtimeVoiceService::Environment{scheduler, clock, systemAudio, audio, server.host(),
                                          {server.caCertificates()},
                                          [this](const std::string& line) { lines.push_back(line); }});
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
  bool logged(std::string_view text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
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
  // Lets already-sent frames reach the server.
  void settle() { processEventsFor(std::chrono::milliseconds(30)); }

  // Receipt kinds in the order written.
  std::vector<std::string> receiptKinds() const {
    ReceiptLog::flush();
    std::vector<std::string> kinds;
    std::ifstream file(ReceiptLog::fileURL());
    for (std::string line; std::getline(file, line);) {
      const nlohmann::json receipt = nlohmann::json::parse(line, nullptr, false);
      if (receipt.is_object()) kinds.push_back(receipt.value("kind", ""));
    }
    return kinds;
  }
};

// The text of a system or user message event.
inline std::string itemText(const nlohmann::json& event) {
  return event["item"]["content"][0]["text"].get<std::string>();
}

}  // namespace kestro::testing
