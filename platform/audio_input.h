#pragma once
// The microphone: the default capture device of the sound server, delivered in buffers of
// `bufferFrames` frames of 32-bit float samples on the input's own capture thread. Optionally
// echo-cancelled: the canceller is fed what the machine's own outputs play (`feedFarEnd`) and
// takes it out of what the microphone hears.
//
// Calls other than feedFarEnd come from one thread at a time (the owner's: the main thread, or
// the one worker the owner runs its audio on). feedFarEnd may come from any thread, as output
// taps call it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace kestro::platform {

struct AudioInputError {
  std::string message;
};

// One capture buffer. Planar: channel c's frames start at c × frames. Interleaved: frame by
// frame, channel by channel.
struct AudioInputBuffer {
  AudioFormat format;
  std::size_t frames = 0;
  bool interleaved = false;
  std::vector<float> samples;

  std::span<const float> channel(int c) const {
    return {samples.data() + static_cast<std::size_t>(c) * frames, frames};
  }
};

class AudioInput {
 public:
  static constexpr std::size_t bufferFrames = 2048;
  // Called on the capture thread for every buffer; it should hand the buffer on and return.
  using BufferHandler = std::function<void(std::shared_ptr<const AudioInputBuffer> buffer)>;
  // Called at most once per start, on any thread (the capture loop's), when what the running
  // capture records from is no longer what it started on: the default input was switched to
  // another device, the device went away, or the stream was ended from outside. It should hand
  // the news on and return; the owner restarts the capture to follow.
  using ConfigurationChangeHandler = std::function<void()>;

  virtual ~AudioInput() = default;

  // The capture device's own format (what it records before any processing); {0, 0} without a
  // device.
  virtual AudioFormat deviceFormat() = 0;
  // Turns echo cancellation on or off for the next start. Turning it on builds the canceller
  // and fails when it cannot be made; it then stays off.
  virtual std::optional<AudioInputError> setEchoCancellationEnabled(bool enabled) = 0;
  virtual bool isEchoCancellationEnabled() const = 0;
  // The format of the buffers a start will deliver: the device's without echo cancellation,
  // mono at the canceller's rate with it.
  virtual AudioFormat bufferFormat() = 0;
  // Starts capture into `handler`; an error when there is no device, the sound server refuses,
  // or it does not answer in time.
  virtual std::optional<AudioInputError> start(BufferHandler handler) = 0;
  // Stops capture; once it returns the handler is not running and is never called again.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Replaces the handler for configuration changes of this and later starts (none: unwatched).
  virtual void setConfigurationChangeHandler(ConfigurationChangeHandler handler) = 0;
  // What the machine plays, interleaved in `format`, as it goes to the device. Ignored while
  // echo cancellation is off.
  virtual void feedFarEnd(std::span<const float> samples, AudioFormat format) = 0;
};

// The sound server's default source.
std::unique_ptr<AudioInput> makeSystemAudioInput();

}  // namespace kestro::platform
