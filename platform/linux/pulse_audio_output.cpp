#include "platform/linux/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/pulse_connection.h"

namespace kestro::platform {

namespace {

// How much the server holds ahead of the speaker: short, so a stop is heard at once.
constexpr pa_usec_t kBufferUsec = 100 * PA_USEC_PER_MSEC;
// How often the playback clock is read while frames are in flight.
constexpr pa_usec_t kClockUsec = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kStartLimitUsec = 3 * PA_USEC_PER_SEC;

}  // namespace

// Holds the main loop's lock, except on the main loop's own thread, which already has it.
class PulseAudioOutput::Lock {
 public:
  explicit Lock(pa_threaded_mainloop* loop)
      : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~Lock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

PulseAudioOutput::PulseAudioOutput(std::optional<AudioFormat> preferred) {
  if (preferred && preferred->sampleRate > 0 && preferred->channelCount > 0) {
    format_ = *preferred;
    std::call_once(formatOnce_, [] {});
  }
}

PulseAudioOutput::~PulseAudioOutput() { close(); }

AudioFormat PulseAudioOutput::format() const {
  std::call_once(formatOnce_, [this] {
    // The server's own format spares it a conversion; without a server, a common one.
    const std::optional<pa_sample_spec> spec = defaultServerSampleSpec();
    format_ = spec ? AudioFormat{static_cast<int>(spec->rate), static_cast<int>(spec->channels)} : AudioFormat{48000, 2};
  });
  return format_;
}

std::optional<AudioOutputError> PulseAudioOutput::start() {
  {
    std::lock_guard lock(mutex_);
    if (running_) return std::nullopt;
  }
  close();
  const AudioFormat f = format();
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(f.sampleRate), static_cast<uint8_t>(f.channelCount)};
  if (!pa_sample_spec_valid(&spec)) return AudioOutputError{"The audio output cannot play this format."};

  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return AudioOutputError{"The audio output could not start."};
  pa_threaded_mainloop_set_name(loop_, "kestro.audio-output");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestro");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Kestro", props);
  pa_proplist_free(props);
  if (!context_) {
    close();
    return AudioOutputError{"The audio output could not start."};
  }
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<PulseAudioOutput*>(self)->onStateChange(); }, this);
  failedToStart_ = false;
  timedOut_ = false;
  if (pa_threaded_mainloop_start(loop_) < 0) {
    close();
    return AudioOutputError{"The audio output could not start."};
  }

  std::optional<AudioOutputError> error;
  {
    Lock lock(loop_);
    // A time limit for the whole start: the server may be stuck.
    pa_time_event* limit = pa_context_rttime_new(
        context_, pa_rtclock_now() + kStartLimitUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* output = static_cast<PulseAudioOutput*>(self);
          output->timedOut_ = true;
          pa_threaded_mainloop_signal(output->loop_, 0);
        },
        this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failedToStart_ = true;
    while (!failedToStart_ && !timedOut_ && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      error = AudioOutputError{"No sound server is available for the audio output."};
    } else {
      stream_ = pa_stream_new(context_, "Kestro speech", &spec, nullptr);
      if (!stream_) {
        error = AudioOutputError{"The sound server refused the audio output stream."};
      } else {
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioOutput*>(self)->onStateChange(); }, this);
        pa_stream_set_write_callback(
            stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioOutput*>(self)->onWritable(); }, this);
        pa_stream_set_underflow_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioOutput*>(self)->onUnderflow(); }, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferUsec, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) failedToStart_ = true;
        while (!failedToStart_ && !timedOut_ && pa_stream_get_state(stream_) != PA_STREAM_READY)
          pa_threaded_mainloop_wait(loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
          error = AudioOutputError{"The sound server refused the audio output stream."};
      }
    }
    if (limit) pa_threaded_mainloop_get_api(loop_)->time_free(limit);
  }
  if (error) {
    close();
    return error;
  }
  std::lock_guard lock(mutex_);
  running_ = true;
  written_ = processed_;
  return std::nullopt;
}

void PulseAudioOutput::onStateChange() {
  if (context_) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) failedToStart_ = true;
  }
  if (stream_) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) failedToStart_ = true;
  }
  pa_threaded_mainloop_signal(loop_, 0);
}

bool PulseAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void PulseAudioOutput::close() {
  if (!loop_) return;
  {
    Lock lock(loop_);
    if (clock_) {
      pa_threaded_mainloop_get_api(loop_)->time_free(clock_);
      clock_ = nullptr;
    }
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  std::lock_guard lock(mutex_);
  running_ = false;
  queue_.clear();
  written_ = processed_;
}

std::uint64_t PulseAudioOutput::enqueue(std::vector<float> samples) {
  std::uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), samples.begin(), samples.end());
    end = written_ + queue_.size() / static_cast<std::size_t>(format().channelCount);
  }
  if (loop_) {
    Lock lock(loop_);
    writeAvailable();
    armClock();
  }
  notifyProgress();
  return end;
}

void PulseAudioOutput::onWritable() { writeAvailable(); }

void PulseAudioOutput::writeAvailable() {
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  const AudioFormat f = format();
  const auto channels = static_cast<std::size_t>(f.channelCount);
  const std::size_t room = pa_stream_writable_size(stream_);
  const std::size_t frames = room / (sizeof(float) * channels);
  std::vector<float> samples;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    const std::size_t take = std::min(frames, queue_.size() / channels);
    if (take == 0) return;
    samples.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    written_ += take;
    drained = queue_.empty();
    const auto gain = static_cast<float>(volume_);
    if (gain != 1.0f)
      for (float& s : samples) s *= gain;
  }
  {
    std::lock_guard callbacks(callbackMutex_);
    std::vector<FarEndTap> taps;
    {
      std::lock_guard lock(listenerMutex_);
      for (auto& [id, tap] : taps_) taps.push_back(tap);
    }
    for (auto& tap : taps) tap(samples, f);
  }
  pa_stream_write(stream_, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  // A short last burst may never fill the start threshold: play it now.
  if (drained) {
    if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
  }
}

std::uint64_t PulseAudioOutput::clockFrames() const {
  pa_usec_t usec = 0;
  if (!stream_ || pa_stream_get_time(stream_, &usec) < 0) return 0;
  return static_cast<std::uint64_t>(static_cast<double>(usec) * format().sampleRate / 1e6 + 0.5);
}

void PulseAudioOutput::armClock() {
  if (!context_) return;
  const pa_usec_t when = pa_rtclock_now() + kClockUsec;
  if (clock_) {
    pa_context_rttime_restart(context_, clock_, when);
    return;
  }
  clock_ = pa_context_rttime_new(
      context_, when,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        static_cast<PulseAudioOutput*>(self)->onClock();
      },
      this);
}

void PulseAudioOutput::onClock() {
  const std::uint64_t played = clockFrames();
  bool changed = false;
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t position = std::min(played, written_);
    if (position > processed_) {
      processed_ = position;
      changed = true;
    }
    idle = queue_.empty() && processed_ >= written_;
  }
  // Keep reading the clock while anything is in flight; an idle output wakes nobody.
  if (!idle) {
    pa_context_rttime_restart(context_, clock_, pa_rtclock_now() + kClockUsec);
  } else if (clock_) {
    pa_threaded_mainloop_get_api(loop_)->time_free(clock_);
    clock_ = nullptr;
  }
  if (changed || idle) notifyProgress();
}

void PulseAudioOutput::onUnderflow() {
  // The server ran dry: everything handed to it has gone out. The stream's clock may stop a sink
  // latency short of that, so it is not waited for.
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() && processed_ < written_) {
      processed_ = written_;
      changed = true;
    }
  }
  if (changed) notifyProgress();
}

void PulseAudioOutput::flush() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  if (loop_) {
    Lock lock(loop_);
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      // What the server still holds is dropped too; new frames follow from where playback is.
      if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
      const std::uint64_t played = clockFrames();
      std::lock_guard state(mutex_);
      processed_ = std::max(processed_, std::min(played, written_));
      written_ = processed_;
    }
  } else {
    std::lock_guard lock(mutex_);
    written_ = processed_;
  }
  notifyProgress();
}

std::uint64_t PulseAudioOutput::processedFrames() const {
  std::lock_guard lock(mutex_);
  return processed_;
}

bool PulseAudioOutput::isPlaying() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty() || processed_ < written_;
}

void PulseAudioOutput::setVolume(double volume) {
  std::lock_guard lock(mutex_);
  volume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

double PulseAudioOutput::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

AudioOutput::ListenerId PulseAudioOutput::addProgressListener(ProgressListener listener) {
  std::lock_guard lock(listenerMutex_);
  listeners_[nextId_] = std::move(listener);
  return nextId_++;
}

AudioOutput::ListenerId PulseAudioOutput::addFarEndTap(FarEndTap tap) {
  std::lock_guard lock(listenerMutex_);
  taps_[nextId_] = std::move(tap);
  return nextId_++;
}

void PulseAudioOutput::remove(ListenerId id) {
  std::lock_guard callbacks(callbackMutex_);  // waits for a callback running on another thread
  std::lock_guard lock(listenerMutex_);
  listeners_.erase(id);
  taps_.erase(id);
}

void PulseAudioOutput::notifyProgress() {
  std::lock_guard callbacks(callbackMutex_);
  std::vector<ProgressListener> listeners;
  {
    std::lock_guard lock(listenerMutex_);
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput(std::optional<AudioFormat> preferred) {
  return std::make_unique<PulseAudioOutput>(preferred);
}

}  // namespace kestro::platform
