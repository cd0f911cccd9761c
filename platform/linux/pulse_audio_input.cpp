/*
 * Records the default source through PulseAudio and hands out planar buffers of fixed size,
 * optionally cleaned of echo. start() settles the format and the canceller, opens the stream and
 * then subscribes to the server's events. From there the main loop's thread carries each fragment
 * from onReadable() through take() to the handler, and turns relevant events into at most one
 * configuration-change report per start. mutex_ covers what other threads may ask or switch
 * meanwhile; close() stops the loop before it resets what the loop's thread uses.
 */
#include "platform/linux/pulse_audio_input.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "platform/linux/echo_canceller.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_stream_loop.h"

namespace kestro::platform {

namespace {

// How much the server gathers before handing it over: short, so buffers follow the voice.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

// The default source's rate and channels, or none.
std::optional<pa_sample_spec> defaultSourceFormat() {
  PulseConnection connection;
  const std::optional<std::string> name = defaultSourceName(connection);
  if (!name) return std::nullopt;
  std::optional<pa_sample_spec> sampleFormat;
  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    // PulseAudio calls once more at the end of the list, with eol set and no info; only a real
    // entry may fill the result.
    if (eol == 0 && info) *static_cast<std::optional<pa_sample_spec>*>(data) = info->sample_spec;
  };
  if (!connection.finish(pa_context_get_source_info_by_name(connection.context(), name->c_str(), onSource, &sampleFormat)))
    return std::nullopt;
  return sampleFormat;
}

AudioInputError startError(PulseStreamLoop::OpenFailure failure) {
  switch (failure) {
    case PulseStreamLoop::OpenFailure::noServer:
      return AudioInputError{"No sound server is available for the microphone."};
    case PulseStreamLoop::OpenFailure::streamRefused:
      return AudioInputError{"The sound server refused the microphone stream."};
    case PulseStreamLoop::OpenFailure::couldNotStart:
      break;
  }
  return AudioInputError{"The microphone could not start."};
}

}  // namespace

PulseAudioInput::PulseAudioInput() = default;

PulseAudioInput::~PulseAudioInput() { close(); }

AudioFormat PulseAudioInput::deviceFormat() {
  const auto sampleFormat = defaultSourceFormat();
  if (!sampleFormat) return {};
  return {static_cast<int>(sampleFormat->rate), static_cast<int>(sampleFormat->channels)};
}

std::optional<AudioInputError> PulseAudioInput::setEchoCancellationEnabled(bool enabled) {
  std::shared_ptr<EchoCanceller> made;
  if (enabled) {
    auto result = EchoCanceller::make(echoCancellationRate);
    if (auto* error = std::get_if<std::string>(&result)) {
      std::lock_guard lock(mutex_);
      // A failed attempt also drops an earlier canceller, so echo cancellation is off afterwards.
      canceller_.reset();
      return AudioInputError{*error};
    }
    made = std::move(std::get<std::unique_ptr<EchoCanceller>>(result));
  }
  std::lock_guard lock(mutex_);
  // A recording under way keeps its own pointer in activeCanceller_, so it takes up the change
  // only at the next start().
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
  pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                      static_cast<uint8_t>(format.channelCount)};
  if (!pa_sample_spec_valid(&sampleFormat)) return AudioInputError{"The microphone cannot record this format."};
  {
    std::lock_guard lock(mutex_);
    // This second reference keeps the canceller alive for the main loop's thread even if it is
    // switched off while recording.
    activeCanceller_ = canceller_;
  }
  // Everything the callbacks read is set from here on, before the stream opens, because they may
  // run as soon as it is connected.
  streamFormat_ = format;
  handler_ = std::move(handler);
  {
    // What "the default changed" is measured against.
    PulseConnection connection;
    defaultSource_ = defaultSourceName(connection).value_or("");
  }
  changeReported_ = false;
  chunk_.clear();
  pending_.clear();
  pending_.reserve(bufferFrames * static_cast<std::size_t>(format.channelCount));

  auto connect = [this, &sampleFormat](pa_stream* stream) {
    // Set before connecting, so that the first fragment already finds its callback.
    pa_stream_set_read_callback(
        stream, [](pa_stream*, size_t, void* self) { static_cast<PulseAudioInput*>(self)->onReadable(); }, this);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Of these, tlength, prebuf and minreq concern
    // playback only.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // Mono floats at 48 kHz give 48000 x 0.020 x 4 = 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sampleFormat));
    // No device name means the server's default source.
    return pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) >= 0;
  };
  const auto failure = pulse_.open({"kestro.audio-input", "phone", "Kestro microphone"}, sampleFormat, connect);
  if (failure) {
    close();
    return startError(*failure);
  }
  {
    // The loop's thread is already running, and libpulse objects may be touched from another
    // thread only under its lock.
    PulseLoopLock lock(pulse_.loop());
    sourceIndex_ = pa_stream_get_device_index(pulse_.stream());
    streamIndex_ = pa_stream_get_index(pulse_.stream());
    // A stream the server moves to another source follows it: only the new source counts.
    pa_stream_set_moved_callback(
        pulse_.stream(),
        [](pa_stream* stream, void* self) {
          static_cast<PulseAudioInput*>(self)->sourceIndex_ = pa_stream_get_device_index(stream);
        },
        this);
    pa_context_set_subscribe_callback(
        pulse_.context(),
        [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self) {
          // One number carries both the facility and the type of an event; the masks take them
          // apart.
          static_cast<PulseAudioInput*>(self)->onServerEvent(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK,
                                                             event & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
        },
        this);
    // Taken by the server before the start returns: a change made right after it (the stream
    // killed, the default switched) is then always told. A default switched before the server
    // took it sends no event: asked once more, the server answers with whatever it holds now.
    pulse_.finish(pa_context_subscribe(
        pulse_.context(),
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
        nullptr, nullptr));
    askDefaultSource();
  }
  std::lock_guard lock(mutex_);
  running_ = true;
  return std::nullopt;
}

void PulseAudioInput::onServerEvent(unsigned facility, unsigned type, std::uint32_t index) {
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE) {
    // Which default changed is only known by asking.
    askDefaultSource();
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_REMOVE &&
             index == sourceIndex_) {
    reportConfigurationChange();
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && type == PA_SUBSCRIPTION_EVENT_REMOVE &&
             index == streamIndex_) {
    reportConfigurationChange();
  }
}

void PulseAudioInput::askDefaultSource() {
  pa_operation* asking = pa_context_get_server_info(
      pulse_.context(),
      [](pa_context*, const pa_server_info* info, void* self) {
        if (info) static_cast<PulseAudioInput*>(self)->onDefaultSource(info->default_source_name);
      },
      this);
  // This gives up only our reference; the request goes on and its callback still comes.
  if (asking) pa_operation_unref(asking);
}

void PulseAudioInput::onDefaultSource(const char* name) {
  const std::string now = name ? name : "";
  // Server events also tell of other changes, such as a new default sink; the same source name is
  // then no news. A missing name counts as empty, as it does in start().
  if (now == defaultSource_) return;
  defaultSource_ = now;
  reportConfigurationChange();
}

void PulseAudioInput::reportConfigurationChange() {
  if (changeReported_) return;
  changeReported_ = true;
  ConfigurationChangeHandler handler;
  {
    std::lock_guard lock(handlerMutex_);
    // Copied under the lock but called outside it, so the handler may itself replace the
    // configured handler without a deadlock. It runs on the main loop's thread, which close()
    // joins, so stop() must be left to another thread.
    handler = configurationHandler_;
  }
  if (handler) handler();
}

void PulseAudioInput::setConfigurationChangeHandler(ConfigurationChangeHandler handler) {
  std::lock_guard lock(handlerMutex_);
  configurationHandler_ = std::move(handler);
}

void PulseAudioInput::onReadable() {
  pa_stream* stream = pulse_.stream();
  while (stream && pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    // Nothing is buffered in this case, and libpulse wants no drop after an empty peek.
    if (bytes == 0) return;
    const std::size_t frames = bytes / (sizeof(float) * static_cast<std::size_t>(streamFormat_.channelCount));
    if (data) {
      take(static_cast<const float*>(data), frames);
    } else {
      // A hole in the stream: silence of that length.
      std::vector<float> silence(frames * static_cast<std::size_t>(streamFormat_.channelCount), 0.0f);
      take(silence.data(), frames);
    }
    // The peeked memory is valid only until this drop, so take() must have copied it by now.
    // Without the drop the next peek would return the same fragment.
    pa_stream_drop(stream);
  }
}

void PulseAudioInput::take(const float* interleaved, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(streamFormat_.channelCount);
  auto emitWhole = [this, channels] {
    // Fragments and buffers do not line up: three mono fragments of 960 frames make 2880, which
    // yields one buffer of 2048 and leaves 832 waiting.
    while (pending_.size() >= bufferFrames * channels) {
      auto buffer = std::make_shared<AudioInputBuffer>();
      buffer->format = streamFormat_;
      buffer->frames = bufferFrames;
      buffer->samples.resize(bufferFrames * channels);
      // From interleaved to planar: in stereo, the right sample of frame 5 moves from pending_[11]
      // to samples[2048 + 5].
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
  // One float per frame is right here because bufferFormat() asks for a single channel when a
  // canceller is set.
  chunk_.insert(chunk_.end(), interleaved, interleaved + frames);
  std::size_t used = 0;
  while (chunk_.size() - used >= chunk) {
    // The samples are cleaned in place, then copied on to pending_.
    activeCanceller_->processChunk(chunk_.data() + used);
    pending_.insert(pending_.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(used),
                    chunk_.begin() + static_cast<std::ptrdiff_t>(used + chunk));
    used += chunk;
  }
  // Erased once after the loop; the rest waits for the next fragment. With chunks of 480, 1000
  // samples give two chunks and leave 40.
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
    // The copy keeps the canceller alive during the call, and the lock is not held while it works.
    canceller = canceller_;
  }
  if (canceller) canceller->feedFarEnd(samples, format);
}

void PulseAudioInput::close() {
  // Joins the main loop's thread: the handlers are not running once this returns.
  pulse_.close([this] {
    // Both callbacks carry a pointer to this object, so they are taken off before the stream and
    // context are closed.
    if (pulse_.stream()) pa_stream_set_moved_callback(pulse_.stream(), nullptr, nullptr);
    if (pulse_.context()) pa_context_set_subscribe_callback(pulse_.context(), nullptr, nullptr);
  });
  // Reset only after the join, since take() uses both without a lock. A partly filled buffer is
  // not handed out; the next start() clears it.
  handler_ = nullptr;
  activeCanceller_.reset();
  std::lock_guard lock(mutex_);
  running_ = false;
}

std::unique_ptr<AudioInput> makeSystemAudioInput() { return std::make_unique<PulseAudioInput>(); }

}  // namespace kestro::platform
