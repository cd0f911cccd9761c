/*
 * Plays queued float samples through a sink that lives on a dedicated thread, and tracks how much
 * has been played. Callers append to a queue; a wake-up posted to the worker makes it pull frames,
 * show them to the taps and write them to the sink, and a timer then repeats this while reading
 * the playback clock. The queue and positions are shared under mutex_, and callbacks run under a
 * separate lock once mutex_ is released. Positions run on across streams: base_ is where the
 * current stream began, and streamPulled_ counts what it was given. Until start() has run, the
 * worker ignores wake-ups.
 */
#include "platform/linux/qt_audio_output.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro::platform {

namespace {

// How much the sound server buffers ahead of the speaker: short, so that a stop is heard at once
// and processed frames stay close to what was pulled.
constexpr int kBufferMilliseconds = 100;
// How often the playback clock is read while frames are in flight.
constexpr int kClockMilliseconds = 10;

}  // namespace

// Lives on the output's thread: owns the sink, the pull device and the playback clock.
class QtAudioOutput::Worker final : public QObject {
 public:
  explicit Worker(QtAudioOutput& output) : output_(output) {}

  // Runs on the worker's thread, and succeeds at once when a stream is already open. Float is
  // tried first because the queue holds floats; Int16 is the fallback, converted in feed().
  std::optional<AudioOutputError> open() {
    if (sink_) return std::nullopt;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return AudioOutputError{"No audio output device is available."};
    QAudioFormat format;
    format.setSampleRate(output_.format().sampleRate);
    format.setChannelCount(output_.format().channelCount);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
      return AudioOutputError{"The audio output does not accept " + std::to_string(output_.format().sampleRate) +
                              " Hz audio."};
    device_ = device;
    format_ = format;
    // Created here rather than in the constructor, so that the timer belongs to the worker's
    // thread. It exists even if the stream is then refused, which lets a later wake() try again.
    if (!clock_) {
      clock_ = new QTimer(this);
      clock_->setInterval(kClockMilliseconds);
      QObject::connect(clock_, &QTimer::timeout, this, [this] { tick(); });
    }
    return startStream();
  }

  std::optional<AudioOutputError> startStream() {
    sink_ = new QAudioSink(device_, format_, this);
    // The size has to be set before start(). At 48000 Hz, stereo, Float, 100 ms is 4800 frames of
    // 8 bytes, or 38400 bytes.
    sink_->setBufferSize(format_.bytesForDuration(kBufferMilliseconds * 1000));
    // Push mode: a pulling sink stops asking for frames after it once ran dry.
    io_ = sink_->start();
    if (!io_ || sink_->error() == QAudio::OpenError || sink_->state() == QAudio::StoppedState) {
      delete sink_;
      sink_ = nullptr;
      io_ = nullptr;
      return AudioOutputError{"The sound server refused the audio output stream."};
    }
    return std::nullopt;
  }

  // Hands the sink as many queued frames as it has room for, in its sample format.
  void feed() {
    if (!sink_ || !io_) return;
    const int bytesPerSample = format_.sampleFormat() == QAudioFormat::Float ? 4 : 2;
    const int bytesPerFrame = bytesPerSample * format_.channelCount();
    // Rounds down to whole frames, so a write never splits one between channels: 100 free bytes at
    // 8 bytes a frame ask for 12 frames.
    const auto frames = static_cast<std::size_t>(sink_->bytesFree() / bytesPerFrame);
    if (frames == 0) return;
    const std::vector<float> samples = output_.pull(frames);
    if (samples.empty()) return;
    if (format_.sampleFormat() == QAudioFormat::Float) {
      io_->write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
      return;
    }
    // Clamping comes first because samples beyond full scale would not fit 16 bits. 1.0 becomes
    // 32767, -1.0 becomes -32767 and 0.5 becomes 16384.
    std::vector<std::int16_t> converted(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
      converted[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    io_->write(reinterpret_cast<const char*>(converted.data()), static_cast<qint64>(converted.size() * 2));
  }

  // Drops what the sound server still holds: a fresh stream, whose clock starts at 0.
  void restartStream() {
    // The caller resets base_ and streamPulled_ beforehand, as flush() does, or the new clock
    // would be added to the old stream's counts. If the new stream is refused, sink_ stays null
    // and the next wake() tries again.
    if (!sink_) return;
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
    io_ = nullptr;
    startStream();
  }

  void wake() {
    if (!clock_) return;  // never started
    // startStream() returns an error or nothing, so a true result means failure; the frames then
    // stay queued.
    if (!sink_ && startStream()) return;
    feed();
    if (!clock_->isActive()) clock_->start();
  }

  // Tops up the sink, then moves the processed position forward. The clock stops once the queue is
  // empty and the stream has played all it was given.
  void tick() {
    if (!sink_) {
      clock_->stop();
      return;
    }
    feed();
    const qint64 usecs = sink_->processedUSecs();
    // Microseconds to frames, rounded to nearest: 10000 at 48000 Hz gives 480.
    const auto played = static_cast<std::uint64_t>(
        static_cast<double>(usecs) * output_.format().sampleRate / 1'000'000.0 + 0.5);
    bool changed = false;
    bool idle = false;
    {
      std::lock_guard lock(output_.mutex_);
      // The clock may report more than was handed over, so it is capped at streamPulled_. The
      // comparison below keeps the position from moving backwards.
      const std::uint64_t position = output_.base_ + std::min(played, output_.streamPulled_);
      if (position > output_.processed_) {
        output_.processed_ = position;
        changed = true;
      }
      idle = output_.queue_.empty() && output_.processed_ >= output_.base_ + output_.streamPulled_;
    }
    // Called outside the lock, because listeners may ask for the position, which takes mutex_
    // again.
    if (changed || idle) output_.notifyProgress();
    // An enqueue() made meanwhile, even by a listener, posts its wake() to this thread. It
    // therefore runs after this stop and starts the clock again.
    if (idle) clock_->stop();
  }

  void close() {
    if (sink_) sink_->stop();
    delete sink_;
    sink_ = nullptr;
    io_ = nullptr;
  }

 private:
  QtAudioOutput& output_;
  QAudioDevice device_;
  QAudioFormat format_;
  QAudioSink* sink_ = nullptr;
  QIODevice* io_ = nullptr;  // the sink's own device, written to in push mode
  QTimer* clock_ = nullptr;
};

QtAudioOutput::QtAudioOutput(std::optional<AudioFormat> preferred) {
  if (preferred && preferred->sampleRate > 0 && preferred->channelCount > 0) {
    format_ = *preferred;
    // Uses up the once flag, so that format() keeps the preferred format instead of asking the
    // device.
    std::call_once(formatOnce_, [] {});
  }
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("kestro.audio-output"));
  worker_ = new Worker(*this);
  worker_->moveToThread(thread_);
  thread_->start();
}

AudioFormat QtAudioOutput::format() const {
  // May run while mutex_ is held, as in enqueue() and pull(), so it must not take that lock
  // itself. Rate and channel count fall back separately, to 48000 and 2.
  std::call_once(formatOnce_, [this] {
    // The device's own format spares the sound server a conversion; without a device, a common one.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat f = device.isNull() ? QAudioFormat() : device.preferredFormat();
    format_ = {f.sampleRate() > 0 ? f.sampleRate() : 48000, f.channelCount() > 0 ? f.channelCount() : 2};
  });
  return format_;
}

QtAudioOutput::~QtAudioOutput() {
  // The sink and timer belong to the worker's thread and are destroyed there, while its event loop
  // still runs. Only then is the thread told to quit.
  runOnWorker([this] {
    worker_->close();
    delete worker_;
    worker_ = nullptr;
  });
  thread_->quit();
  thread_->wait();
  delete thread_;
}

void QtAudioOutput::runOnWorker(const std::function<void()>& job) {
  // A blocking call from the worker's own thread would wait for itself forever, so the job runs
  // directly, for instance when a listener calls flush() during tick().
  if (QThread::currentThread() == thread_) {
    job();
    return;
  }
  QMetaObject::invokeMethod(worker_, job, Qt::BlockingQueuedConnection);
}

std::optional<AudioOutputError> QtAudioOutput::start() {
  std::optional<AudioOutputError> error;
  runOnWorker([this, &error] { error = worker_->open(); });
  std::lock_guard lock(mutex_);
  running_ = !error.has_value();
  return error;
}

bool QtAudioOutput::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::uint64_t QtAudioOutput::enqueue(std::vector<float> samples) {
  std::uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), samples.begin(), samples.end());
    // The position at which the last of these samples will have played. With base_ 1000,
    // streamPulled_ 480 and 960 stereo samples queued, it is 1000 + 480 + 480 = 1960. A pull moves
    // frames from the queue to streamPulled_ and leaves the sum unchanged.
    end = base_ + streamPulled_ + queue_.size() / static_cast<std::size_t>(format().channelCount);
  }
  QMetaObject::invokeMethod(worker_, [this] { worker_->wake(); }, Qt::QueuedConnection);
  notifyProgress();
  return end;
}

void QtAudioOutput::flush() {
  bool restart = false;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // Frames already with the sound server but not yet played are dropped with the stream.
    restart = processed_ < base_ + streamPulled_;
  }
  if (restart) {
    runOnWorker([this] {
      {
        // Done on the worker's thread, so no tick() can fall between the reset of the counts and
        // the new stream.
        std::lock_guard lock(mutex_);
        base_ = processed_;
        streamPulled_ = 0;
      }
      worker_->restartStream();
    });
  }
  notifyProgress();
}

std::uint64_t QtAudioOutput::processedFrames() const {
  std::lock_guard lock(mutex_);
  return processed_;
}

bool QtAudioOutput::isPlaying() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty() || processed_ < base_ + streamPulled_;
}

// NaN is handled apart because clamp would let it through.
void QtAudioOutput::setVolume(double volume) { volume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0); }

double QtAudioOutput::volume() const { return volume_; }

AudioOutput::ListenerId QtAudioOutput::addProgressListener(ProgressListener listener) {
  std::lock_guard lock(listenerMutex_);
  listeners_[nextId_] = std::move(listener);
  return nextId_++;
}

AudioOutput::ListenerId QtAudioOutput::addFarEndTap(FarEndTap tap) {
  std::lock_guard lock(listenerMutex_);
  taps_[nextId_] = std::move(tap);
  return nextId_++;
}

// Listeners and taps share one id counter, so an id is found in at most one map. The callback lock
// is recursive, which lets a callback remove itself.
void QtAudioOutput::remove(ListenerId id) {
  std::lock_guard callbacks(callbackMutex_);  // waits for a callback running on the audio thread
  std::lock_guard lock(listenerMutex_);
  listeners_.erase(id);
  taps_.erase(id);
}

std::vector<float> QtAudioOutput::pull(std::size_t frames) {
  std::vector<float> samples;
  {
    std::lock_guard lock(mutex_);
    const auto channels = static_cast<std::size_t>(format().channelCount);
    const std::size_t take = std::min(frames, queue_.size() / channels);
    samples.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take * channels));
    // Counted under the same lock that shortens the queue, so isPlaying() never sees these frames
    // missing from both.
    streamPulled_ += take;
  }
  if (samples.empty()) return samples;
  const auto gain = static_cast<float>(volume_.load());
  if (gain != 1.0f)
    for (float& s : samples) s *= gain;
  std::lock_guard callbacks(callbackMutex_);
  std::vector<FarEndTap> taps;
  {
    std::lock_guard lock(listenerMutex_);
    for (auto& [id, tap] : taps_) taps.push_back(tap);
  }
  for (auto& tap : taps) tap(samples, format());
  return samples;
}

void QtAudioOutput::notifyProgress() {
  std::lock_guard callbacks(callbackMutex_);
  // Copied so that a callback can add or remove listeners without deadlock or upsetting the loop.
  std::vector<ProgressListener> listeners;
  {
    std::lock_guard lock(listenerMutex_);
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

std::unique_ptr<AudioOutput> makeSystemAudioOutput(std::optional<AudioFormat> preferred) {
  return std::make_unique<QtAudioOutput>(preferred);
}

}  // namespace kestro::platform
