#pragma once
// The live voice conversation's microphone path: every capture buffer, on the capture thread.
// It stamps the frame clock, converts the buffer to the wire's audio (24 kHz mono 16-bit), takes
// its loudness, and decides what becomes of it:
//   muted                      nothing (only the frame clock moved)
//   push-to-talk (the mode, or audio held while connecting)
//                              dropped unless the key is held; then held while connecting, else
//                              sent; the level follows
//   typing mode                kept in the pre-roll; speech opening the gate (outside the echo
//                              tail) hands the turn to speech once, and the next buffer sends
//                              the pre-roll
//   model audio playing        dropped (the echo guard)
//   within the echo tail       kept in the pre-roll: 0.4 s after the model's audio when the
//                              model cannot reach the microphone (full duplex), 0.7 s otherwise
//   otherwise                  the level follows; the uplink gate decides: a closed gate keeps
//                              the chunk in the pre-roll, the opening chunk sends the pre-roll
//                              ahead of itself
// Chunks go out as "input_audio_buffer.append" frames through `send`, into the conversation's
// ordered outbox, in capture order. What the main thread must hear (level, gate opened or
// closed, speech while typing, log lines) goes through the hooks, which hand it over and return.
//
// Fields both threads write are atomics, but for the push-to-talk key, which a lock keeps in step
// with the chunk sent under it. Only the capture thread touches the gate and the converter: the
// main thread asks for a gate reset, which the next buffer applies first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/base/clock.h"
#include "core/hud/held_ptt_buffer.h"
#include "core/realtime/mic_pre_roll.h"
#include "core/realtime/realtime_mic_uplink_gate.h"
#include "platform/audio_input.h"

namespace kestro {

class WireAudioConverter;

class RealtimeMicUplink {
 public:
  using Ticket = std::uint64_t;

  struct Hooks {
    // A text frame for the outbox; on the capture thread.
    std::function<void(std::string frame)> send;
    // These are handed to the main thread by the owner; they are called on the capture thread.
    // `rms` of a chunk to show; `evenWhileModelSpeaks` on the push-to-talk path.
    std::function<void(double rms, bool evenWhileModelSpeaks)> level;
    std::function<void()> gateOpened;
    std::function<void()> gateClosed;
    std::function<void()> speechWhileTyping;
    std::function<void(std::string line)> log;  // without the realtime prefix
    std::function<void(std::string_view)> mark;
  };

  static constexpr double fullDuplexEchoTail = 0.4;
  static constexpr double halfDuplexEchoTail = 0.7;

  RealtimeMicUplink(const Clock& clock, Hooks hooks);
  ~RealtimeMicUplink();
  RealtimeMicUplink(const RealtimeMicUplink&) = delete;
  RealtimeMicUplink& operator=(const RealtimeMicUplink&) = delete;

  // One capture buffer of bring-up `ticket`. Buffers of a bring-up that is not the accepted one
  // only stamp the frame clock.
  void handleMicBuffer(Ticket ticket, const platform::AudioInputBuffer& buffer);

  // ---- Written by the main thread, read by the capture thread (and back where noted).
  std::atomic<Ticket> acceptedBringUp{0};
  std::atomic<bool> micMuted{false};
  std::atomic<bool> typingMode{false};
  std::atomic<bool> typingSpeechHandoff{false};  // also written by the capture thread
  std::atomic<bool> pttModeActive{false};
  std::atomic<bool> pttDidCapture{false};    // also written by the capture thread
  std::atomic<bool> loggedFirstSend{false};  // also written by the capture thread
  std::atomic<bool> fullDuplex{false};
  std::atomic<bool> modelSpeaking{false};
  std::atomic<int> pendingPlaybackBuffers{0};

  // The monotonic clock's nanoseconds; `never` is the distant past. The moment the model's audio
  // last played is stamped before modelSpeaking or pendingPlaybackBuffers says it stopped.
  static constexpr std::int64_t never = INT64_MIN;
  std::atomic<std::int64_t> lastModelAudioAt{never};
  std::atomic<std::int64_t> lastMicFrameAt{never};

  // ---- Written by the capture thread: the chunks handed to `send` so far (for diagnostics).
  std::atomic<std::uint64_t> sentChunks{0};

  // The push-to-talk key, from the main thread. Letting go returns once a chunk that found the
  // key down is in the outbox (or held), so that what the release sends next (the commit, a
  // clear) comes after every chunk of the hold.
  void setPttHolding(bool holding);

  void setLastModelAudioNow() { lastModelAudioAt.store(nowNanos()); }
  void stampMicFrameClock() { lastMicFrameAt.store(nowNanos()); }
  // Seconds since the last capture buffer (infinite before the first).
  double secondsSinceMicFrame() const;
  // The next buffer closes the gate and clears its streaks first (its calibration stays).
  void requestGateReset() { gateResetRequested_.store(true); }

  // The held push-to-talk audio and the pre-roll, each with its own lock.
  HeldPTTBuffer heldPTT;
  MicPreRoll preRoll;

  // Capture thread (and tests that deliver on their own thread) only.
  const RealtimeMicUplinkGate& gate() const { return gate_; }

 private:
  std::int64_t nowNanos() const;
  void sendChunk(const std::vector<std::uint8_t>& chunk);
  void logFirstSend(std::string_view how, std::size_t bytes);

  const Clock& clock_;
  Hooks hooks_;
  std::atomic<bool> gateResetRequested_{false};
  std::mutex pttMutex_;  // the key's state, and a push-to-talk chunk from the key's check to its send
  bool pttHolding_ = false;

  // Capture thread only.
  RealtimeMicUplinkGate gate_ = RealtimeMicUplinkGate::conversation();
  std::unique_ptr<WireAudioConverter> converter_;
  Ticket converterTicket_ = 0;
};

}  // namespace kestro
