/*
 * Turns each capture buffer into wire audio and either sends it, holds it or drops it. Control
 * runs down one chain of early returns in handleMicBuffer, so the order of the checks is the
 * priority: ticket, mute, push-to-talk, typing, echo guard, echo tail, then the loudness gate.
 * Held chunks wait in the pre-roll and leave ahead of the chunk that releases them, which keeps
 * capture order. The main thread steers this through atomics and one lock, and hears back through
 * the hooks.
 */
#include "app/realtime/realtime_mic_uplink.h"

#include <limits>

#include "app/realtime/wire_audio_converter.h"
#include "core/realtime/realtime_client_events.h"

namespace kestro {

RealtimeMicUplink::RealtimeMicUplink(const Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}

// Defined here because the header only forward-declares WireAudioConverter, and unique_ptr needs
// the complete type to delete it.
RealtimeMicUplink::~RealtimeMicUplink() = default;

std::int64_t RealtimeMicUplink::nowNanos() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow().time_since_epoch()).count();
}

double RealtimeMicUplink::secondsSinceMicFrame() const {
  const std::int64_t last = lastMicFrameAt.load();
  // Subtracting `never` (INT64_MIN) would overflow, so it is handled first.
  if (last == never) return std::numeric_limits<double>::infinity();
  return static_cast<double>(nowNanos() - last) / 1e9;
}

void RealtimeMicUplink::setPttHolding(bool holding) {
  std::lock_guard lock(pttMutex_);
  pttHolding_ = holding;
}

void RealtimeMicUplink::sendChunk(const std::vector<std::uint8_t>& chunk) {
  sentChunks.fetch_add(1);
  hooks_.send(RealtimeClientEvents::audioAppendFrame(
      std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size())));
}

void RealtimeMicUplink::logFirstSend(std::string_view how, std::size_t bytes) {
  // The exchange lets one caller through until the flag is cleared again.
  if (loggedFirstSend.exchange(true)) return;
  hooks_.mark("first-send");
  hooks_.log("first mic chunk " + std::string(how) + " (" + std::to_string(bytes) + " bytes pcm16)");
}

void RealtimeMicUplink::handleMicBuffer(Ticket ticket, const platform::AudioInputBuffer& buffer) {
  const std::int64_t now = nowNanos();
  lastMicFrameAt.store(now);
  // Only the accepted bring-up's buffers are the conversation's.
  if (ticket != acceptedBringUp.load()) return;
  // A new bring-up gets a fresh converter even when its format is the same.
  if (!converter_ || converterTicket_ != ticket || converter_->inputFormat() != buffer.format) {
    converter_ = std::make_unique<WireAudioConverter>(buffer.format);
    converterTicket_ = ticket;
  }
  std::vector<std::uint8_t> chunk;
  // Room for two bytes per output sample plus slack: 480 frames at 48000 Hz give 480 * 2 * 24000 /
  // 48000 + 64 = 544 bytes. The max avoids dividing by zero.
  chunk.reserve(buffer.frames * 2 * WireAudioConverter::wireRate /
                    static_cast<std::size_t>(std::max(buffer.format.sampleRate, 1)) + 64);
  converter_->convert(buffer, chunk);
  if (chunk.empty()) return;
  const double rms = WireAudioConverter::rms(chunk.data(), chunk.size());
  if (micMuted.load()) return;

  // Push-to-talk: no gate, no echo guard, no pre-roll; the release commits.
  if (pttModeActive.load() || heldPTT.isActive()) {
    std::lock_guard lock(pttMutex_);
    if (!pttHolding_) return;
    hooks_.level(rms, true);
    const std::size_t bytes = chunk.size();
    // Asked again because the holding may have ended since the check above; the chunk is then sent
    // directly.
    if (heldPTT.appendIfActive(chunk)) {
      pttDidCapture.store(true);
      logFirstSend("BUFFERED \u2014 PTT while connecting", bytes);
      return;
    }
    logFirstSend("sent \u2014 PTT", bytes);
    pttDidCapture.store(true);
    sendChunk(chunk);
    return;
  }

  // Muted and push-to-talk buffers return earlier, so a request stays pending through them.
  if (gateResetRequested_.exchange(false)) gate_.reset();
  // Whether the model's audio plays is read before when it last played: the main thread stamps
  // that moment before it says the audio has stopped, so a buffer never finds the audio stopped
  // and the stamp of an earlier reply.
  const bool modelAudio = modelSpeaking.load() || pendingPlaybackBuffers.load() >= 1;
  const double tail = fullDuplex.load() ? fullDuplexEchoTail : halfDuplexEchoTail;
  const std::int64_t lastModel = lastModelAudioAt.load();
  // With 0.5 s since the model's audio, half duplex is still in the tail (0.7) and full duplex is
  // past it (0.4).
  const bool withinTail = lastModel != never && static_cast<double>(now - lastModel) / 1e9 < tail;
  const bool handoff = typingSpeechHandoff.load();
  const bool typing = typingMode.load();

  if (typing && !handoff) {
    const bool wasOpen = gate_.isOpen();
    const bool pass = gate_.process(rms);
    if (pass && !wasOpen && !modelAudio && !withinTail) {
      // The chunk that opened the gate still joins the pre-roll below, so the next buffer sends it
      // too.
      typingSpeechHandoff.store(true);
      hooks_.speechWhileTyping();
    }
    preRoll.append(std::move(chunk), rms);
    return;
  }
  if (handoff) {
    typingSpeechHandoff.store(false);
    // The gate may already be open from typing, in which case the drain on opening further down
    // would not run.
    for (const auto& held : preRoll.drain(gate_.closeThreshold())) sendChunk(held);
  }
  // The echo guard: while the model's audio plays, nothing of the microphone is sent or kept.
  if (modelAudio) return;
  if (withinTail) {
    preRoll.append(std::move(chunk), rms);
    return;
  }
  hooks_.level(rms, false);
  const bool wasOpen = gate_.isOpen();
  if (!gate_.process(rms)) {
    if (wasOpen) hooks_.gateClosed();
    preRoll.append(std::move(chunk), rms);
    return;
  }
  if (!wasOpen) {
    hooks_.gateOpened();
    for (const auto& held : preRoll.drain(gate_.closeThreshold())) sendChunk(held);
  }
  logFirstSend("sent", chunk.size());
  sendChunk(chunk);
}

}  // namespace kestro
