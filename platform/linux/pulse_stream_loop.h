#pragma once
// One threaded libpulse main loop with its context and one stream: the set-up with a time limit
// and the teardown that the microphone and the audio output share. Internal to the PulseAudio
// backends; the owner sets its own stream callbacks and works under `PulseLoopLock`.

#include <pulse/sample.h>

#include <functional>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace kestro::platform {

// Holds the main loop's lock, except on the main loop's own thread, which already has it.
class PulseLoopLock {
 public:
  explicit PulseLoopLock(pa_threaded_mainloop* loop);
  ~PulseLoopLock();
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class PulseStreamLoop {
 public:
  enum class OpenFailure {
    couldNotStart,   // no main loop, context or thread
    noServer,        // the server did not answer in time, or refused the connection
    streamRefused,   // the stream could not be made or connected in time
  };

  struct Names {
    const char* thread;      // the main loop's thread
    const char* mediaRole;   // PA_PROP_MEDIA_ROLE of the connection, none when null
    const char* stream;      // the stream's name on the server
    const char* application = "Kestro";  // PA_PROP_APPLICATION_NAME of the connection
    const char* processId = nullptr;     // PA_PROP_APPLICATION_PROCESS_ID, when not this process's
  };

  PulseStreamLoop() = default;
  ~PulseStreamLoop() { close(); }
  PulseStreamLoop(const PulseStreamLoop&) = delete;
  PulseStreamLoop& operator=(const PulseStreamLoop&) = delete;

  // Starts the main loop's thread, connects to the server and makes a stream of `sampleFormat`;
  // `connect` (under the loop's lock) sets the owner's callbacks and connects the stream,
  // answering false when libpulse refused at once. Waits at most three seconds for both to be
  // ready. On a failure what was made is left for the owner's close().
  std::optional<OpenFailure> open(const Names& names, const pa_sample_spec& sampleFormat,
                                  const std::function<bool(pa_stream*)>& connect);

  // Under the loop's lock: lets the stream go and makes a new one like it, connected through
  // `connect` without waiting for it to be ready (its callbacks say when). The server drops
  // everything of the old one at once, also what it had already taken in to mix and resample,
  // which a flush can leave behind. False when libpulse refused the new stream at once.
  bool renewStream(const std::function<bool(pa_stream*)>& connect);

  // Under the loop's lock, off its thread: waits until `operation` is done, at most as long as a
  // start, and lets it go. False when it was not done by then (or could not be started).
  bool finish(pa_operation* operation);

  // Disconnects the stream and the context (running `underLock` first, under the loop's lock)
  // and joins the loop's thread: no callback runs once this returns. Harmless when not open.
  void close(const std::function<void()>& underLock = nullptr);

  bool isOpen() const { return loop_ != nullptr; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  pa_stream* stream() const { return stream_; }

 private:
  void onStateChange();
  void dropStream();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  const char* streamName_ = nullptr;
  pa_sample_spec sampleFormat_{};  // the stream's, for a renewal
  bool failed_ = false;
  bool timedOut_ = false;
};

}  // namespace kestro::platform
