#include "platform/linux/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_stream_loop.h"

namespace kestro::platform {

namespace {

// How much the server holds ahead of the speaker: short, so a stop is heard at once.
constexpr pa_usec_t kBufferUsec = 100 * PA_USEC_PER_MSEC;
// How often the playback clock is read while frames are in flight.
constexpr pa_usec_t kClockUsec = 10 * PA_USEC_PER_MSEC;
// How often, meanwhile, the server is asked where playback is; the clock interpolates between.
constexpr int kClockReadsPerTimingUpdate = 5;

AudioOutputError startError(PulseStreamLoop::OpenFailure failure) {
  switch (failure) {
    case PulseStreamLoop::OpenFailure::noServer:
      return AudioOutputError{"No sound server is available for the audio output."};
    case PulseStreamLoop::OpenFailure::streamRefused:
      return AudioOutputError{"The sound server refused the audio output stream."};
    case PulseStreamLoop::OpenFailure::couldNotStart:
      break;
  }
  return AudioOutputError{"The audio output could not start."};
}

}  // namespace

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
    const std::optional<pa_sample_spec> sampleFormat = defaultServerSampleFormat();
    format_ = sampleFormat ? AudioFormat{static_cast<int>(sampleFormat->rate), static_cast<int>(sampleFormat->channels)} : AudioFormat{48000, 2};
  });
  return format_;
}

bool PulseAudioOutput::connectStream(pa_stream* stream) {
  pa_stream_set_write_callback(
      stream, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioOutput*>(self)->onWritable(); }, this);
  pa_stream_set_underflow_callback(
      stream, [](pa_stream*, void* self) { static_cast<PulseAudioOutput*>(self)->onUnderflow(); }, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferUsec, pa_stream_get_sample_spec(stream)));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  // No PA_STREAM_AUTO_TIMING_UPDATE: libpulse would ask the server for timing every 1.5 s for
  // as long as the stream lives, waking this thread while nothing plays. The clock asks itself,
  // only while frames are in flight.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
  return pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0;
}

std::optional<AudioOutputError> PulseAudioOutput::start() {
  {
    std::lock_guard lock(mutex_);
    if (running_) return std::nullopt;
  }
  close();
  const AudioFormat f = format();
  pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(f.sampleRate), static_cast<uint8_t>(f.channelCount)};
  if (!pa_sample_spec_valid(&sampleFormat)) return AudioOutputError{"The audio output cannot play this format."};

  const auto failure = pulse_.open({"kestro.audio-output", "event", "Kestro speech"}, sampleFormat,
                                   [this](pa_stream* stream) { return connectStream(stream); });
  if (failure) {
    close();
    return startError(*failure);
  }
  std::lock_guard lock(mutex_);
  running_ = true;
  written_ = processed_;
  // A new stream's clock starts at nought.
  clockBase_ = processed_;
  return std::nullopt;
}

bool PulseAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void PulseAudioOutput::close() {
  if (!pulse_.isOpen()) return;
  pulse_.close([this] {
    if (clock_) {
      pa_threaded_mainloop_get_api(pulse_.loop())->time_free(clock_);
      clock_ = nullptr;
    }
  });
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
  if (pulse_.isOpen()) {
    PulseLoopLock lock(pulse_.loop());
    writeAvailable();
    armClock();
  }
  notifyProgress();
  return end;
}

void PulseAudioOutput::onWritable() { writeAvailable(); }

void PulseAudioOutput::writeAvailable() {
  pa_stream* stream = pulse_.stream();
  if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;
  const AudioFormat f = format();
  const auto channels = static_cast<std::size_t>(f.channelCount);
  const std::size_t room = pa_stream_writable_size(stream);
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
  pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  // A short last burst may never fill the start threshold: play it now.
  if (drained) {
    if (pa_operation* op = pa_stream_trigger(stream, nullptr, nullptr)) pa_operation_unref(op);
  }
}

std::uint64_t PulseAudioOutput::clockFrames() const {
  pa_usec_t usec = 0;
  pa_stream* stream = pulse_.stream();
  std::uint64_t base = 0;
  {
    std::lock_guard lock(mutex_);
    base = clockBase_;
  }
  if (!stream || pa_stream_get_time(stream, &usec) < 0) return base;
  return base + static_cast<std::uint64_t>(static_cast<double>(usec) * format().sampleRate / 1e6 + 0.5);
}

void PulseAudioOutput::updateTiming() {
  pa_stream* stream = pulse_.stream();
  if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;
  if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseAudioOutput::armClock() {
  pa_context* context = pulse_.context();
  if (!context) return;
  const pa_usec_t when = pa_rtclock_now() + kClockUsec;
  if (!clock_) {
    clockReads_ = 0;
    updateTiming();
  }
  if (clock_) {
    pa_context_rttime_restart(context, clock_, when);
    return;
  }
  clock_ = pa_context_rttime_new(
      context, when,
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
  // Keep reading the clock while anything is in flight; an idle output wakes nobody, itself
  // included.
  if (!idle) {
    if (++clockReads_ % kClockReadsPerTimingUpdate == 0) updateTiming();
    pa_context_rttime_restart(pulse_.context(), clock_, pa_rtclock_now() + kClockUsec);
  } else if (clock_) {
    pa_threaded_mainloop_get_api(pulse_.loop())->time_free(clock_);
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
  if (pulse_.isOpen()) {
    PulseLoopLock lock(pulse_.loop());
    pa_stream* stream = pulse_.stream();
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
      const std::uint64_t played = clockFrames();
      {
        std::lock_guard state(mutex_);
        processed_ = std::max(processed_, std::min(played, written_));
        written_ = processed_;
        clockBase_ = processed_;
      }
      // What the server still holds is dropped with the stream; new frames follow from where
      // playback is, on a new one. (A flush of the same stream leaves what the server had
      // already taken in to resample, heard as a click of the old sound before the next one when
      // the sound server runs late.)
      if (!pulse_.renewStream([this](pa_stream* renewed) { return connectStream(renewed); })) {
        std::lock_guard state(mutex_);
        running_ = false;
      }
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
