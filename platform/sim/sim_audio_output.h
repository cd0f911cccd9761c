#pragma once
// An audio output whose device is the test: nothing plays until advance() says how many frames
// the device took. Everything enqueued is kept for inspection.

#include <deque>
#include <map>
#include <mutex>

#include "platform/audio_output.h"

namespace kestro::platform {

class SimAudioOutput final : public AudioOutput {
 public:
  explicit SimAudioOutput(AudioFormat format = {16000, 1});

  AudioFormat format() const override { return format_; }
  std::optional<AudioOutputError> start() override;
  bool isRunning() const override;
  std::uint64_t enqueue(std::vector<float> samples) override;
  void flush() override;
  std::uint64_t processedFrames() const override;
  bool isPlaying() const override;
  void setVolume(double volume) override;
  double volume() const override;
  ListenerId addProgressListener(ProgressListener listener) override;
  ListenerId addFarEndTap(FarEndTap tap) override;
  void remove(ListenerId id) override;

  // The device plays up to `frames` queued frames (volume applied, handed to the taps), then
  // the progress listeners run on this thread.
  void advance(std::size_t frames);
  // Plays everything queued.
  void playAll();
  // The next start() fails with this message (once).
  void failNextStart(std::string message);
  // From now on every enqueued buffer is played at once (a device infinitely fast).
  void setPlaysInstantly(bool instantly);

  std::size_t queuedFrames() const;
  // Every sample ever enqueued, in order (before volume).
  std::vector<float> enqueuedSamples() const;
  std::size_t enqueueCount() const;
  std::size_t flushCount() const;
  std::size_t startCount() const;

 private:
  void notify();

  const AudioFormat format_;
  mutable std::mutex mutex_;
  bool running_ = false;
  std::optional<std::string> failStart_;
  bool instant_ = false;
  std::deque<float> queue_;
  std::uint64_t processed_ = 0;
  double volume_ = 1.0;
  std::vector<float> enqueued_;
  std::size_t enqueues_ = 0;
  std::size_t flushes_ = 0;
  std::size_t starts_ = 0;
  ListenerId nextId_ = 1;
  std::map<ListenerId, ProgressListener> listeners_;
  std::map<ListenerId, FarEndTap> taps_;
};

}  // namespace kestro::platform
