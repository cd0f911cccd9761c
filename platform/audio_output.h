#pragma once
// One audio output stream: PCM frames queued in order and played by the sound server. Speech,
// the system voice and the sound cues each play through one.
//
// Samples are 32-bit floats, interleaved, nominally −1…1, in the output's `format()`, which is
// fixed when the output is made. Positions count frames since the output was made: `enqueue`
// answers where a buffer ends, and `processedFrames()` tells how far the device has got, so a
// caller knows a buffer has played once processedFrames() reaches its end. `flush()` drops what
// is queued; positions of dropped buffers are never reached.
//
// Every call may come from any thread. Listeners and taps are called on the output's own audio
// thread or on the thread that enqueues or flushes (in the sim, also on the caller of
// advance()). They must return quickly and may read the output's state, but must not start,
// flush or enqueue: hand such work to another thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestro::platform {

struct AudioFormat {
  int sampleRate = 0;
  int channelCount = 0;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

struct AudioOutputError {
  std::string message;
};

class AudioOutput {
 public:
  // Called whenever processedFrames() advances, playback starts or stops, or the queue is flushed.
  using ProgressListener = std::function<void()>;
  // The frames exactly as they go to the device (volume applied), in order, for an echo
  // canceller's far-end signal.
  using FarEndTap = std::function<void(std::span<const float> samples, AudioFormat format)>;
  using ListenerId = std::uint64_t;

  virtual ~AudioOutput() = default;

  virtual AudioFormat format() const = 0;
  // Opens the device stream when it is not open yet; an error when there is no device or the
  // sound server refuses.
  virtual std::optional<AudioOutputError> start() = 0;
  virtual bool isRunning() const = 0;

  // Appends the samples (a whole number of frames) behind everything queued and plays them.
  // Answers the position at which the buffer's last frame has been processed.
  virtual std::uint64_t enqueue(std::vector<float> samples) = 0;
  // Drops every queued frame at once: silence.
  virtual void flush() = 0;
  // Frames the device has played since the output was made; never goes back.
  virtual std::uint64_t processedFrames() const = 0;
  // Frames are queued and not yet processed.
  virtual bool isPlaying() const = 0;

  // 0…1 (clamped); applies to every frame from now on, queued ones included.
  virtual void setVolume(double volume) = 0;
  virtual double volume() const = 0;

  virtual ListenerId addProgressListener(ProgressListener listener) = 0;
  virtual ListenerId addFarEndTap(FarEndTap tap) = 0;
  // Removes a listener or tap; once it returns, the callback is not running and is never called again.
  virtual void remove(ListenerId id) = 0;
};

// An output on the desktop's sound server, in `preferred` when given, else in the default
// device's preferred format. Nothing is opened until start().
std::unique_ptr<AudioOutput> makeSystemAudioOutput(std::optional<AudioFormat> preferred = std::nullopt);

}  // namespace kestro::platform
