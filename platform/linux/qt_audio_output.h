#pragma once
// An audio output stream on the desktop's sound server through Qt Multimedia's QAudioSink (the
// PulseAudio API, which PipeWire also serves). The sink lives on a thread of its own, which hands
// it frames from our queue as it has room; volume is applied in software as frames are handed
// over, so the far-end tap sees exactly what is played. Processed frames follow the sink's processed duration (the
// playback clock), never past what was handed to it.

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/audio_output.h"

class QThread;

namespace kestro::platform {

class QtAudioOutput final : public AudioOutput {
 public:
  explicit QtAudioOutput(std::optional<AudioFormat> preferred);
  ~QtAudioOutput() override;

  // The preferred format given, else the default device's own, looked up at first use (the
  // sound server is not contacted before).
  AudioFormat format() const override;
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

  class Worker;

 private:
  friend class Worker;
  // Called by the worker: up to `frames` frames with volume applied.
  std::vector<float> pull(std::size_t frames);
  void notifyProgress();
  void runOnWorker(const std::function<void()>& job);

  mutable std::once_flag formatOnce_;
  mutable AudioFormat format_;
  QThread* thread_ = nullptr;
  Worker* worker_ = nullptr;

  mutable std::mutex mutex_;  // guards the queue and the positions
  std::deque<float> queue_;
  std::uint64_t base_ = 0;          // frames processed by earlier streams (before a flush)
  std::uint64_t streamPulled_ = 0;  // frames handed to the current stream
  std::uint64_t processed_ = 0;     // last known processed position
  bool running_ = false;
  std::atomic<double> volume_{1.0};

  std::recursive_mutex callbackMutex_;  // held while listeners and taps run
  std::mutex listenerMutex_;
  ListenerId nextId_ = 1;
  std::map<ListenerId, ProgressListener> listeners_;
  std::map<ListenerId, FarEndTap> taps_;
};

}  // namespace kestro::platform
