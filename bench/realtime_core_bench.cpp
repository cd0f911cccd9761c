// The live voice conversation's per-frame and per-turn work: the caption at each played buffer,
// reading one model audio event, and a turn whose configuration is unchanged.

#include <benchmark/benchmark.h>

#include <string>

#include "core/encoding/base64.h"
#include "core/intents/session_prompt.h"
#include "core/realtime/assistant_transcript_pacer.h"
#include "core/realtime/realtime_client_events.h"
#include "core/realtime/realtime_server_event.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

// A reply of 3,000 characters in words of five letters, with an accented letter now and then.
std::string reply() {
  std::string text;
  for (int word = 0; text.size() < 3200; ++word) text += word % 7 == 0 ? "caf\u00e9 " : "words ";
  return text;
}

// One call per played 2,048-frame buffer of a reply whose audio is all received.
void BM_PacedCaptionPerPlayedBuffer(benchmark::State& state) {
  const std::string text = reply();
  AssistantTranscriptPacer pacer(6000);
  pacer.appendTranscriptDelta(text);
  const std::int64_t received = 24000 * 60;
  pacer.addReceivedAudio(received);
  std::size_t shown = 0;
  for (auto _ : state) {
    pacer.addPlayedAudio(2048);
    if (pacer.unitsPlayed() > received) {
      state.PauseTiming();
      pacer.reset();
      pacer.appendTranscriptDelta(text);
      pacer.addReceivedAudio(received);
      state.ResumeTiming();
    }
    shown += pacer.currentText(false).size();
  }
  benchmark::DoNotOptimize(shown);
  state.counters["characters"] = static_cast<double>(pacer.characterCount());
}
BENCHMARK(BM_PacedCaptionPerPlayedBuffer);

// 40 ms of 24 kHz 16-bit mono: 1,920 bytes, 2,560 characters of base64.
void BM_ReadAudioDeltaEvent(benchmark::State& state) {
  std::string pcm(1920, '\0');
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 37);
  const std::string frame = R"({"type":"response.output_audio.delta","event_id":"event_123","response_id":"resp_1",)"
                            R"("item_id":"item_1","output_index":0,"content_index":0,"delta":")" +
                            encoding::base64Encode(pcm) + "\"}";
  for (auto _ : state) {
    const auto event = RealtimeServerEvent::read(frame, false);
    auto audio = event->audioDelta();
    benchmark::DoNotOptimize(audio);
  }
}
BENCHMARK(BM_ReadAudioDeltaEvent);

// What a turn costs when neither the tools nor the instructions changed: the names, the
// instruction text with its memory block, the comparison and the hash; nothing is built or sent.
void BM_UnchangedTurnConfiguration(benchmark::State& state) {
  const std::vector<ToolDefinition> tools = {ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()};
  std::string memory = "[What you know about the user]\n";
  while (memory.size() < 2000) memory += "- Prefers short answers and metric units.\n";
  RealtimeClientEvents::SessionUpdateResendCache cache;
  auto turn = [&] {
    std::vector<std::string> names;
    names.reserve(tools.size());
    for (const ToolDefinition& tool : tools) names.push_back(tool.name);
    const std::string instructions = RealtimeClientEvents::instructionsWithToolGuidance(
        SessionPrompt::realtimeVoiceDelegateBase, names, memory);
    return cache.shouldSend(names, instructions);
  };
  turn();
  bool sent = false;
  for (auto _ : state) sent |= turn();
  if (sent) state.SkipWithError("an unchanged turn sent a configuration");
}
BENCHMARK(BM_UnchangedTurnConfiguration);

}  // namespace
}  // namespace kestro
