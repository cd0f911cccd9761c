/*
 * Holds interleaved samples in a queue until advance() takes whole frames from its front, applies
 * the volume and passes them to the far-end taps. Progress listeners run after each enqueue, flush
 * and advance. Taps and listeners are copied under the mutex and called after its release, so they
 * can call back into this object. Positions are counted in frames, while the queue and the record
 * of enqueued audio hold single samples.
 */
#include "platform/sim/sim_audio_output.h"

#include <algorithm>

namespace kestro::platform {

SimAudioOutput::SimAudioOutput(AudioFormat format) : format_(format) {}

std::optional<AudioOutputError> SimAudioOutput::start() {
  std::lock_guard lock(mutex_);
  ++starts_;
  if (failStart_) {
    AudioOutputError error{*failStart_};
    // The failure is used up here, so the following start succeeds unless another is scripted.
    failStart_.reset();
    return error;
  }
  running_ = true;
  return std::nullopt;
}

bool SimAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::uint64_t SimAudioOutput::enqueue(std::vector<float> samples) {
  std::uint64_t end = 0;
  bool instant = false;
  {
    std::lock_guard lock(mutex_);
    ++enqueues_;
    enqueued_.insert(enqueued_.end(), samples.begin(), samples.end());
    queue_.insert(queue_.end(), samples.begin(), samples.end());
    // The frame position at which this buffer will have been played, on the same scale as
    // processedFrames(). With 100 frames processed and 100 stereo samples now queued, it is 100 +
    // 100 / 2 = 150.
    end = processed_ + queue_.size() / static_cast<std::size_t>(format_.channelCount);
    instant = instant_;
  }
  if (instant) {
    // advance() takes the mutex itself, so this must stay outside the locked block. It also
    // notifies the listeners, which is why only the other branch does so.
    playAll();
  } else {
    notify();
  }
  return end;
}

void SimAudioOutput::setPlaysInstantly(bool instantly) {
  std::lock_guard lock(mutex_);
  instant_ = instantly;
}

void SimAudioOutput::flush() {
  {
    std::lock_guard lock(mutex_);
    ++flushes_;
    // Dropped frames don't count as processed: with 100 played and 60 dropped, a following
    // 20-frame buffer ends at 120, not 180.
    queue_.clear();
  }
  notify();
}

std::uint64_t SimAudioOutput::processedFrames() const {
  std::lock_guard lock(mutex_);
  return processed_;
}

bool SimAudioOutput::isPlaying() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void SimAudioOutput::setVolume(double volume) {
  std::lock_guard lock(mutex_);
  volume_ = std::clamp(volume, 0.0, 1.0);
}

double SimAudioOutput::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

AudioOutput::ListenerId SimAudioOutput::addProgressListener(ProgressListener listener) {
  std::lock_guard lock(mutex_);
  listeners_[nextId_] = std::move(listener);
  return nextId_++;
}

AudioOutput::ListenerId SimAudioOutput::addFarEndTap(FarEndTap tap) {
  std::lock_guard lock(mutex_);
  taps_[nextId_] = std::move(tap);
  return nextId_++;
}

// Listeners and taps draw their ids from one counter, so an id is in at most one of the maps and
// erasing from both is harmless.
void SimAudioOutput::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
  taps_.erase(id);
}

void SimAudioOutput::advance(std::size_t frames) {
  std::vector<float> played;
  std::vector<FarEndTap> taps;
  {
    std::lock_guard lock(mutex_);
    const auto channels = static_cast<std::size_t>(format_.channelCount);
    // Asking for more than is queued plays what there is: 10 stereo samples are 5 frames, so
    // advance(8) takes 5. With nothing queued, the taps get an empty buffer and the listeners
    // still run.
    const std::size_t take = std::min(frames, queue_.size() / channels);
    played.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    processed_ += take;
    // Volume is applied when audio is played, so a change also affects audio already queued.
    for (float& s : played) s = static_cast<float>(s * volume_);
    for (auto& [id, tap] : taps_) taps.push_back(tap);
  }
  for (auto& tap : taps) tap(played, format_);
  notify();
}

void SimAudioOutput::playAll() { advance(queuedFrames()); }

void SimAudioOutput::failNextStart(std::string message) {
  std::lock_guard lock(mutex_);
  failStart_ = std::move(message);
}

std::size_t SimAudioOutput::queuedFrames() const {
  std::lock_guard lock(mutex_);
  return queue_.size() / static_cast<std::size_t>(format_.channelCount);
}

std::vector<float> SimAudioOutput::enqueuedSamples() const {
  std::lock_guard lock(mutex_);
  return enqueued_;
}

std::size_t SimAudioOutput::enqueueCount() const {
  std::lock_guard lock(mutex_);
  return enqueues_;
}

std::size_t SimAudioOutput::flushCount() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

std::size_t SimAudioOutput::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

void SimAudioOutput::notify() {
  std::vector<ProgressListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Working from a copy lets a listener add or remove listeners during the round; one removed
    // meanwhile may still be called this time.
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

}  // namespace kestro::platform
