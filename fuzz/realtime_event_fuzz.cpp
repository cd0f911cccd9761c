// The realtime socket's reader: any sequence of server messages (one per line of the input, the
// first byte of a line saying whether it came as a binary frame) reads as events or as nothing,
// and the assistant's caption, fed the transcript and audio deltas they carry, only ever shows a
// prefix of what was received and never takes back what it showed.
#include <nlohmann/json.hpp>

#include <string>

#include "core/realtime/assistant_transcript_pacer.h"
#include "core/realtime/realtime_server_event.h"
#include "core/realtime/realtime_usage.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace kestro;
  std::string_view input = fuzz::text(data, size);
  AssistantTranscriptPacer pacer(static_cast<std::int64_t>(size % 97));
  RealtimeSessionUsage usage;
  std::string shown;
  std::string received;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.empty()) continue;
    const bool binary = (static_cast<unsigned char>(line.front()) & 1) != 0;
    line.remove_prefix(1);
    const std::optional<RealtimeServerEvent> event = RealtimeServerEvent::read(line, binary);
    if (!event) continue;
    // The message is the server's own text when it sent text, else the fixed sentence.
    if (!event->object("error")) KESTRO_FUZZ_CHECK(event->errorMessage() == "Realtime error.");
    if (const nlohmann::json* response = event->object("response")) {
      if (auto counted = RealtimeResponseUsage::read(*response)) {
        KESTRO_FUZZ_CHECK(counted->inputTextTokens >= 0 && counted->outputAudioTokens >= 0);
        usage.add(*counted);
      }
    }
    if (auto audio = event->audioDelta()) pacer.addReceivedAudio(static_cast<std::int64_t>(audio->size()));
    if (auto delta = event->text("delta"); delta && event->type() == "response.audio_transcript.delta") {
      pacer.appendTranscriptDelta(*delta);
      received += *delta;
    }
    if (auto played = event->text("item_id")) pacer.addPlayedAudio(static_cast<std::int64_t>(played->size()));
    const std::string now = pacer.currentText(event->type() == "response.done");
    KESTRO_FUZZ_CHECK(received.compare(0, now.size(), now) == 0);
    KESTRO_FUZZ_CHECK(now.size() >= shown.size() && now.compare(0, shown.size(), shown) == 0);
    shown = now;
  }
  KESTRO_FUZZ_CHECK(usage.estimatedCostUSD(0) >= 0);
  return 0;
}
