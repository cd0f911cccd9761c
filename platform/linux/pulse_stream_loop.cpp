/*
 * Runs one libpulse connection with one stream on a thread of its own and lets other threads block
 * until it gets somewhere. Waiters sleep on the main loop; state changes and time events set flags
 * and signal, and each waiter then rechecks its own condition. The calls go in order: open(), then
 * renewStream() and finish() under the loop's lock, then close(). A lost context or stream sets
 * failed_, which stays set until the next open() and ends waits early.
 */
#include "platform/linux/pulse_stream_loop.h"

#include <pulse/pulseaudio.h>

namespace kestro::platform {

namespace {

// The whole start may take this long: the server may be stuck.
constexpr pa_usec_t kStartLimitUsec = 3 * PA_USEC_PER_SEC;

}  // namespace

// libpulse forbids taking this lock on the loop's own thread. A null loop_ records that nothing
// was taken, so the destructor unlocks only what was locked here.
PulseLoopLock::PulseLoopLock(pa_threaded_mainloop* loop)
    : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
  if (loop_) pa_threaded_mainloop_lock(loop_);
}

PulseLoopLock::~PulseLoopLock() {
  if (loop_) pa_threaded_mainloop_unlock(loop_);
}

std::optional<PulseStreamLoop::OpenFailure> PulseStreamLoop::open(const Names& names, const pa_sample_spec& sampleFormat,
                                                                  const std::function<bool(pa_stream*)>& connect) {
  // Also clears what an earlier failed open() left behind.
  close();
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return OpenFailure::couldNotStart;
  pa_threaded_mainloop_set_name(loop_, names.thread);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, names.application);
  if (names.mediaRole) pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, names.mediaRole);
  if (names.processId) pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, names.processId);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), names.application, props);
  pa_proplist_free(props);
  if (!context_) return OpenFailure::couldNotStart;
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<PulseStreamLoop*>(self)->onStateChange(); }, this);
  // Reset before the thread starts, since its callbacks write these flags.
  failed_ = false;
  timedOut_ = false;
  if (pa_threaded_mainloop_start(loop_) < 0) return OpenFailure::couldNotStart;

  std::optional<OpenFailure> failure;
  {
    PulseLoopLock lock(loop_);
    // The wait below has no limit of its own, so this event ends it. It covers connection and
    // stream together: a server that takes 2 s to accept the connection leaves 1 s for the stream.
    pa_time_event* limit = pa_context_rttime_new(
        context_, pa_rtclock_now() + kStartLimitUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* owner = static_cast<PulseStreamLoop*>(self);
          owner->timedOut_ = true;
          pa_threaded_mainloop_signal(owner->loop_, 0);
        },
        this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed_ = true;
    // Waiting releases the lock so that callbacks can run. A wake-up may come from any state
    // change, hence the loop.
    while (!failed_ && !timedOut_ && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    // Only the pointer is kept, so the name must stay valid for as long as renewStream() may be
    // called.
    streamName_ = names.stream;
    sampleFormat_ = sampleFormat;
    // The state decides, not the flags: a connection that became ready just as the limit passed
    // still counts.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      failure = OpenFailure::noServer;
    } else {
      stream_ = pa_stream_new(context_, names.stream, &sampleFormat, nullptr);
      if (!stream_) {
        failure = OpenFailure::streamRefused;
      } else {
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseStreamLoop*>(self)->onStateChange(); }, this);
        if (!connect(stream_)) failed_ = true;
        while (!failed_ && !timedOut_ && pa_stream_get_state(stream_) != PA_STREAM_READY)
          pa_threaded_mainloop_wait(loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) failure = OpenFailure::streamRefused;
      }
    }
    if (limit) pa_threaded_mainloop_get_api(loop_)->time_free(limit);
  }
  return failure;
}

bool PulseStreamLoop::renewStream(const std::function<bool(pa_stream*)>& connect) {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
  // The old stream's callbacks are removed before it is disconnected; otherwise its termination
  // would set failed_ and later finish() calls would give up at once.
  dropStream();
  stream_ = pa_stream_new(context_, streamName_, &sampleFormat_, nullptr);
  if (!stream_) return false;
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* self) { static_cast<PulseStreamLoop*>(self)->onStateChange(); }, this);
  return connect(stream_);
}

void PulseStreamLoop::dropStream() {
  if (!stream_) return;
  // Whichever of these the owner set: none may run on a stream that is going.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

bool PulseStreamLoop::finish(pa_operation* operation) {
  if (!operation) return false;
  // Lives on this stack frame, so the state callback is cleared and the time event freed before
  // returning.
  struct Wait {
    pa_threaded_mainloop* loop;
    bool timedOut = false;
  } wait{loop_};
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* w) { pa_threaded_mainloop_signal(static_cast<Wait*>(w)->loop, 0); }, &wait);
  pa_time_event* limit = pa_context_rttime_new(
      context_, pa_rtclock_now() + kStartLimitUsec,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* w) {
        static_cast<Wait*>(w)->timedOut = true;
        pa_threaded_mainloop_signal(static_cast<Wait*>(w)->loop, 0);
      },
      &wait);
  while (!wait.timedOut && !failed_ && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(loop_);
  // A cancelled operation counts as not done, like one still running at the limit.
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  if (limit) pa_threaded_mainloop_get_api(loop_)->time_free(limit);
  return done;
}

// Signals on every change, final or not. Readiness is not recorded here; waiters read it from the
// context or stream.
void PulseStreamLoop::onStateChange() {
  if (context_) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) failed_ = true;
  }
  if (stream_) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) failed_ = true;
  }
  pa_threaded_mainloop_signal(loop_, 0);
}

void PulseStreamLoop::close(const std::function<void()>& underLock) {
  if (!loop_) return;
  {
    // The block gives the lock back before the stop, because the loop's thread needs it to finish.
    // For the same reason close() must not be called on that thread.
    PulseLoopLock lock(loop_);
    if (underLock) underLock();
    dropStream();
    if (context_) {
      // Removed first, as disconnecting is itself a state change.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Joins the main loop's thread: no callback is running once this returns.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace kestro::platform
