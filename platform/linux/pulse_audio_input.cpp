#include "platform/linux/pulse_audio_input.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "platform/linux/echo_canceller.h"
#include "platform/linux/pulse_connection.h"

namespace kestro::platform {

namespace {

constexpr pa_usec_t kStartLimitUsec = 3 * PA_USEC_PER_SEC;
// How much the server gathers before handing it over: short, so buffers follow the voice.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

// The default source's rate and channels, or none.
std::optional<pa_sample_spec> defaultSourceSpec() {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  std::optional<std::string> name;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_source_name && *info->default_source_name)
      *static_cast<std::optional<std::string>*>(data) = info->default_source_name;
  };
  if (!connection.finish(pa_context_get_server_info(connection.context(), onServer, &name)) || !name)
    return std::nullopt;
  std::optional<pa_sample_spec> spec;
  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol == 0 && info) *static_cast<std::optional<pa_sample_spec>*>(data) = info->sample_spec;
  };
  if (!connection.finish(pa_context_get_source_info_by_name(connection.context(), name->c_str(), onSource, &spec)))
    return std::nullopt;
  return spec;
}

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop)
      : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

PulseAudioInput::PulseAudioInput() = default;

PulseAudioInput::~PulseAudioInput() { close(); }

AudioFormat PulseAudioInput::deviceFormat() {
  const auto spec = defaultSourceSpec();
  if (!spec) return {};
  return {static_cast<int>(spec->rate), static_cast<int>(spec->channels)};
}

std::optional<AudioInputError> PulseAudioInput::setEchoCancellationEnabled(bool enabled) {
  std::shared_ptr<EchoCanceller> made;
  if (enabled) {
    auto result = EchoCanceller::make(echoCancellationRate);
    if (auto* error = std::get_if<std::string>(&result)) {
      std::lock_guard lock(mutex_);
      canceller_.reset();
      return AudioInputError{*error};
    }
    made = std::move(std::get<std::unique_ptr<EchoCanceller>>(result));
  }
  std::lock_guard lock(mutex_);
  canceller_ = std::move(made);
  return std::nullopt;
}

bool PulseAudioInput::isEchoCancellationEnabled() const {
  std::lock_guard lock(mutex_);
  return canceller_ != nullptr;
}

AudioFormat PulseAudioInput::bufferFormat() {
  if (isEchoCancellationEnabled()) return {echoCancellationRate, 1};
  return deviceFormat();
}

std::optional<AudioInputError> PulseAudioInput::start(BufferHandler handler) {
  if (isRunning()) return std::nullopt;
  close();
  const AudioFormat format = bufferFormat();
  if (format.sampleRate <= 0 || format.channelCount <= 0) return AudioInputError{"No microphone is available."};
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                      static_cast<uint8_t>(format.channelCount)};
  if (!pa_sample_spec_valid(&spec)) return AudioInputError{"The microphone cannot record this format."};
  {
    std::lock_guard lock(mutex_);
    activeCanceller_ = canceller_;
  }
  streamFormat_ = format;
  handler_ = std::move(handler);
  chunk_.clear();
  pending_.clear();
  pending_.reserve(bufferFrames * static_cast<std::size_t>(format.channelCount));

  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return AudioInputError{"The microphone could not start."};
  pa_threaded_mainloop_set_name(loop_, "kestro.audio-input");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestro");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Kestro", props);
  pa_proplist_free(props);
  if (!context_) {
    close();
    return AudioInputError{"The microphone could not start."};
  }
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<PulseAudioInput*>(self)->onStateChange(); }, this);
  failed_ = false;
  timedOut_ = false;
  if (pa_threaded_mainloop_start(loop_) < 0) {
    close();
    return AudioInputError{"The microphone could not start."};
  }

  std::optional<AudioInputError> error;
  {
    LoopLock lock(loop_);
    pa_time_event* limit = pa_context_rttime_new(
        context_, pa_rtclock_now() + kStartLimitUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* input = static_cast<PulseAudioInput*>(self);
          input->timedOut_ = true;
          pa_threaded_mainloop_signal(input->loop_, 0);
        },
        this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed_ = true;
    while (!failed_ && !timedOut_ && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      error = AudioInputError{"No sound server is available for the microphone."};
    } else {
      stream_ = pa_stream_new(context_, "Kestro microphone", &spec, nullptr);
      if (!stream_) {
        error = AudioInputError{"The sound server refused the microphone stream."};
      } else {
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioInput*>(self)->onStateChange(); }, this);
        pa_stream_set_read_callback(
            stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioInput*>(self)->onReadable(); }, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) failed_ = true;
        while (!failed_ && !timedOut_ && pa_stream_get_state(stream_) != PA_STREAM_READY)
          pa_threaded_mainloop_wait(loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
          error = AudioInputError{"The sound server refused the microphone stream."};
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
  return std::nullopt;
}

void PulseAudioInput::onStateChange() {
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

void PulseAudioInput::onReadable() {
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) return;
    if (bytes == 0) return;
    const std::size_t frames = bytes / (sizeof(float) * static_cast<std::size_t>(streamFormat_.channelCount));
    if (data) {
      take(static_cast<const float*>(data), frames);
    } else {
      // A hole in the stream: silence of that length.
      std::vector<float> silence(frames * static_cast<std::size_t>(streamFormat_.channelCount), 0.0f);
      take(silence.data(), frames);
    }
    pa_stream_drop(stream_);
  }
}

void PulseAudioInput::take(const float* interleaved, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(streamFormat_.channelCount);
  auto emitWhole = [this, channels] {
    while (pending_.size() >= bufferFrames * channels) {
      auto buffer = std::make_shared<AudioInputBuffer>();
      buffer->format = streamFormat_;
      buffer->frames = bufferFrames;
      buffer->samples.resize(bufferFrames * channels);
      for (std::size_t i = 0; i < bufferFrames; ++i)
        for (std::size_t c = 0; c < channels; ++c) buffer->samples[c * bufferFrames + i] = pending_[i * channels + c];
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bufferFrames * channels));
      if (handler_) handler_(std::move(buffer));
    }
  };
  if (!activeCanceller_) {
    pending_.insert(pending_.end(), interleaved, interleaved + frames * channels);
    emitWhole();
    return;
  }
  // Echo cancellation records mono: clean each whole 10 ms before it joins a buffer.
  const std::size_t chunk = activeCanceller_->chunkFrames();
  chunk_.insert(chunk_.end(), interleaved, interleaved + frames);
  std::size_t used = 0;
  while (chunk_.size() - used >= chunk) {
    activeCanceller_->processChunk(chunk_.data() + used);
    pending_.insert(pending_.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(used),
                    chunk_.begin() + static_cast<std::ptrdiff_t>(used + chunk));
    used += chunk;
  }
  chunk_.erase(chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(used));
  emitWhole();
}

void PulseAudioInput::stop() { close(); }

bool PulseAudioInput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void PulseAudioInput::feedFarEnd(std::span<const float> samples, AudioFormat format) {
  std::shared_ptr<EchoCanceller> canceller;
  {
    std::lock_guard lock(mutex_);
    canceller = canceller_;
  }
  if (canceller) canceller->feedFarEnd(samples, format);
}

void PulseAudioInput::close() {
  if (loop_) {
    {
      LoopLock lock(loop_);
      if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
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
    // Joins the main loop's thread: the handler is not running once this returns.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
  handler_ = nullptr;
  activeCanceller_.reset();
  std::lock_guard lock(mutex_);
  running_ = false;
}

std::unique_ptr<AudioInput> makeSystemAudioInput() { return std::make_unique<PulseAudioInput>(); }

}  // namespace kestro::platform
