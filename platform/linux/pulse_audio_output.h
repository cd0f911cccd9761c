#pragma once
// An audio output stream on the desktop's sound server through libpulse (PulseAudio, or
// PipeWire's Pulse server): one threaded main loop and one playback stream per output, opened at
// start(). Frames are handed to the server as it has room (about 100 ms ahead), volume applied
// in software as they go, so the far-end tap sees exactly what is played. Processed frames follow
// the stream's playback clock, never past what was handed over; a flush lets the stream go with
// all the server holds of it and goes on with a new one, so a stop is silent at once and stays so.
//
// (Qt Multimedia's QAudioSink was the first choice; its PulseAudio engine in Qt 6.4 tears down at
// process exit without the main loop's lock and crashes now and then, so the stream is ours.)

#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/audio_output.h"
#include "platform/linux/pulse_stream_loop.h"

struct pa_time_event;
struct pa_stream;

namespace kestro::platform {

class PulseAudioOutput final : public AudioOutput {
 public:
  explicit PulseAudioOutput(std::optional<AudioFormat> preferred);
  ~PulseAudioOutput() override;
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  // The preferred format given, else the server's default rate and channel count, asked at first
  // use (the server is not contacted before).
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

  // Called on the main loop's thread.
  void onWritable();
  void onClock();
  void onUnderflow();

 private:
  bool connectStream(pa_stream* stream);  // under the main loop's lock
  void writeAvailable();            // under the main loop's lock
  void armClock();                  // under the main loop's lock
  void updateTiming();              // under the main loop's lock: asks the server where playback is
  std::uint64_t clockFrames() const;  // under the main loop's lock
  void notifyProgress();
  void close();

  mutable std::once_flag formatOnce_;
  mutable AudioFormat format_;

  PulseStreamLoop pulse_;
  pa_time_event* clock_ = nullptr;
  int clockReads_ = 0;  // since the clock was armed

  mutable std::mutex mutex_;  // guards the queue and positions; a leaf lock
  std::deque<float> queue_;
  std::uint64_t written_ = 0;    // position of the last frame handed to the server
  std::uint64_t processed_ = 0;  // last known playback position (the stream's clock)
  std::uint64_t clockBase_ = 0;  // the position at which the current stream's clock began
  bool running_ = false;
  double volume_ = 1.0;

  std::recursive_mutex callbackMutex_;  // held while listeners and taps run
  std::mutex listenerMutex_;
  ListenerId nextId_ = 1;
  std::map<ListenerId, ProgressListener> listeners_;
  std::map<ListenerId, FarEndTap> taps_;
};

}  // namespace kestro::platform
