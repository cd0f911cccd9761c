/*
 * Controls a PulseAudio server for tests, records what a sink's monitor carries and plays wave
 * files into a sink. Environment variables decide whether the server counts as running. Each
 * control call opens a connection of its own and finishes its operation before returning, so the
 * callbacks can write into the caller's locals. The recorder and the player instead keep a stream
 * open on a loop with its own thread, and pass results out through a mutex or an atomic flag. Both
 * close that stream before the state its callbacks point to is destroyed.
 */
#include "app/testing/private_pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/testing/test_speech.h"
#include "core/fs/atomic_file.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_stream_loop.h"

namespace kestro::testing {

using platform::PulseConnection;

namespace {

// An operation can complete and still be refused by the server. The answer lands in the caller's
// bool, which starts out false and must outlive the operation.
void onSuccess(pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; }

}  // namespace

PrivatePulseAudio::PrivatePulseAudio() {
  // Checked first, so the reason for a failed start is reported even when KESTRO_PRIVATE_PULSE is
  // set as well.
  if (const char* reason = std::getenv("KESTRO_PULSE_UNAVAILABLE")) {
    error_ = std::string("the private PulseAudio server could not start: ") + reason;
  } else if (!std::getenv("KESTRO_PRIVATE_PULSE")) {
    error_ = "runs only against the private PulseAudio server of its CTest entry (app/testing/with_pulse_audio.sh)";
  } else {
    // Rests on the environment alone; no connection is tried here.
    running_ = true;
  }
}

std::unique_ptr<PrivatePulseAudio::Hold> PrivatePulseAudio::hold() const {
  const char* pid = std::getenv("KESTRO_PRIVATE_PULSE_PID");
  const auto server = static_cast<pid_t>(pid ? std::strtol(pid, nullptr, 10) : 0);
  // A missing or non-numeric variable gives 0, and kill() with 0 would stop the test's own process
  // group. Negative numbers address groups too, and 1 is init, so all of these are turned away
  // before the signal.
  if (!running_ || server <= 1 || ::kill(server, SIGSTOP) != 0) return nullptr;
  return std::make_unique<Hold>(server);
}

// A stopped process stays stopped until SIGCONT, so the server answers nothing for as long as the
// Hold lives.
PrivatePulseAudio::Hold::~Hold() { ::kill(pid_, SIGCONT); }

PrivatePulseAudio& PrivatePulseAudio::shared() {
  // Built on the first call, so the environment is read once and later changes to it go unnoticed.
  static PrivatePulseAudio server;
  return server;
}

bool PrivatePulseAudio::setSinkMute(bool muted) const {
  PulseConnection connection;
  bool ok = false;
  // The order matters: no operation is created on a connection that is not ready, and `ok` is read
  // only after finish() has returned.
  return connection.ready() &&
         connection.finish(pa_context_set_sink_mute_by_name(connection.context(), sinkName, muted, onSuccess, &ok)) && ok;
}

std::optional<std::string> PrivatePulseAudio::defaultSource() const {
  PulseConnection connection;
  return platform::defaultSourceName(connection);
}

bool PrivatePulseAudio::setDefaultSource(const std::string& source) const {
  PulseConnection connection;
  bool ok = false;
  return connection.ready() &&
         connection.finish(pa_context_set_default_source(connection.context(), source.c_str(), onSuccess, &ok)) && ok;
}

bool PrivatePulseAudio::setDefaultSink(const std::string& sink) const {
  PulseConnection connection;
  bool ok = false;
  return connection.ready() &&
         connection.finish(pa_context_set_default_sink(connection.context(), sink.c_str(), onSuccess, &ok)) && ok;
}

std::optional<std::uint32_t> PrivatePulseAudio::loadModule(const std::string& name, const std::string& arguments) const {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  // PulseAudio also hands the callback this value when loading fails, so one comparison covers a
  // refusal and a callback that never ran.
  std::uint32_t index = PA_INVALID_INDEX;
  auto onIndex = [](pa_context*, std::uint32_t loaded, void* data) { *static_cast<std::uint32_t*>(data) = loaded; };
  if (!connection.finish(pa_context_load_module(connection.context(), name.c_str(), arguments.c_str(), onIndex, &index)) ||
      index == PA_INVALID_INDEX)
    return std::nullopt;
  return index;
}

bool PrivatePulseAudio::unloadModule(std::uint32_t index) const {
  PulseConnection connection;
  bool ok = false;
  return connection.ready() && connection.finish(pa_context_unload_module(connection.context(), index, onSuccess, &ok)) && ok;
}

std::optional<std::uint32_t> PrivatePulseAudio::moduleIndex(const std::string& name, const std::string& argument) const {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  struct Search {
    const std::string& name;
    const std::string& argument;
    std::optional<std::uint32_t> found;
  } search{name, argument, std::nullopt};
  auto onModule = [](pa_context*, const pa_module_info* info, int eol, void* data) {
    auto* s = static_cast<Search*>(data);
    // A list callback runs once per entry with eol 0, then once more with no entry to mark the end
    // or an error. Later matches are ignored, so the first one wins.
    if (eol != 0 || !info || !info->name || s->found) return;
    const std::string arguments = info->argument ? info->argument : "";
    // The argument matches anywhere in the module's argument string: "sink_name=a" also finds a
    // module loaded with "sink_name=ab".
    if (s->name == info->name && arguments.find(s->argument) != std::string::npos) s->found = info->index;
  };
  if (!connection.finish(pa_context_get_module_info_list(connection.context(), onModule, &search))) return std::nullopt;
  return search.found;
}

// An empty list means the server has no source outputs; nullopt means it could not be asked.
std::optional<std::vector<std::uint32_t>> PrivatePulseAudio::sourceOutputs() const {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  std::vector<std::uint32_t> indices;
  auto onOutput = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    if (eol == 0 && info) static_cast<std::vector<std::uint32_t>*>(data)->push_back(info->index);
  };
  if (!connection.finish(pa_context_get_source_output_info_list(connection.context(), onOutput, &indices)))
    return std::nullopt;
  return indices;
}

std::optional<std::vector<std::uint32_t>> PrivatePulseAudio::clientsNamed(const std::string& application) const {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  struct Found {
    std::string name;
    std::uint32_t own;
    std::vector<std::uint32_t> indices;
  } found{application, pa_context_get_index(connection.context()), {}};
  auto onClient = [](pa_context*, const pa_client_info* info, int eol, void* data) {
    auto* f = static_cast<Found*>(data);
    if (eol == 0 && info && info->index != f->own && info->name && f->name == info->name) f->indices.push_back(info->index);
  };
  if (!connection.finish(pa_context_get_client_info_list(connection.context(), onClient, &found))) return std::nullopt;
  return found.indices;
}

// A record stream of the monitor on a connection of its own; its callbacks run on the loop's
// thread, the levels are read under the lock from any other.
struct MonitorRecorder::Stream {
  platform::PulseStreamLoop pulse;
  bool ready = false;

  mutable std::mutex mutex;
  double peak = 0;
  std::size_t loud = 0;
  std::size_t samples = 0;
  std::size_t quiet = 0;  // since the last loud sample; clear() leaves it
  std::optional<std::size_t> firstLoud;  // sample indices since the start or clear()
  std::size_t lastLoud = 0;
  bool keepLevels = false;
  // One float per sample while keepLevels is set, 64,000 bytes for each second of sound. clear()
  // does not empty it, so afterwards its positions no longer match firstLoud and lastLoud.
  std::vector<float> levels;

  static void onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<Stream*>(data);
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t length = 0;
      // Length 0 means the buffer is empty, and then there is nothing to drop.
      if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
      // Null data with a length is a hole in the recording. It is dropped like any fragment but
      // not counted, so the sample counts do not advance over it.
      if (bytes) self->count(static_cast<const std::int16_t*>(bytes), length / sizeof(std::int16_t));
      // Moves on to the next fragment; without it the peek would return the same one again and the
      // loop would not end.
      pa_stream_drop(stream);
    }
  }
  void count(const std::int16_t* sample, std::size_t n) {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < n; ++i) {
      // Dividing by 32768 puts the lowest sample, -32768, at exactly 1.0.
      const double level = std::abs(static_cast<double>(sample[i])) / 32768.0;
      peak = std::max(peak, level);
      if (keepLevels) levels.push_back(static_cast<float>(level));
      // The limit falls between sample values 327 (0.00998, quiet) and 328 (0.01001, loud).
      if (level > 0.01) {
        ++loud;
        quiet = 0;
        if (!firstLoud) firstLoud = samples;
        lastLoud = samples;
      } else {
        ++quiet;
      }
      ++samples;
    }
  }
};

MonitorRecorder::MonitorRecorder(Options options) : stream_(std::make_unique<Stream>()) {
  Stream& s = *stream_;
  // Set before the stream opens, because onRead may run on the loop's thread as soon as it is
  // connected.
  s.keepLevels = options.keepLevels;
  const std::string parent = std::to_string(::getppid());
  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 16000, 1};
  // open() returns a failure, so an empty result means the stream is up.
  s.ready = !s.pulse.open({"kestro-test-monitor", nullptr, "monitor", "Kestro test monitor",
                           options.asAnotherApplication ? parent.c_str() : nullptr},
                          sampleFormat, [&](pa_stream* stream) {
                            pa_stream_set_read_callback(stream, &Stream::onRead, &s);
                            // 20 ms fragments: the levels follow the sink closely.
                            pa_buffer_attr attributes{};
                            attributes.maxlength = static_cast<std::uint32_t>(-1);
                            // 16,000 samples of 2 bytes, divided by 50, make 640 bytes.
                            attributes.fragsize = 16000 * 2 / 50;
                            return pa_stream_connect_record(stream, PrivatePulseAudio::monitorName, &attributes,
                                                            PA_STREAM_ADJUST_LATENCY) == 0;
                          });
}

// Closed while the mutex and the levels still exist. `pulse` is declared before them, so left to
// member destruction it would go last, with callbacks still able to reach destroyed members.
MonitorRecorder::~MonitorRecorder() { stream_->pulse.close(); }

bool MonitorRecorder::isRecording() const { return stream_->ready; }

double MonitorRecorder::peak() const {
  std::lock_guard lock(stream_->mutex);
  return stream_->peak;
}

std::size_t MonitorRecorder::loudSamples() const {
  std::lock_guard lock(stream_->mutex);
  return stream_->loud;
}

std::size_t MonitorRecorder::sampleCount() const {
  std::lock_guard lock(stream_->mutex);
  return stream_->samples;
}

double MonitorRecorder::quietSeconds() const {
  std::lock_guard lock(stream_->mutex);
  return static_cast<double>(stream_->quiet) / 16000.0;
}

// firstLoud and lastLoud are indices into the sample count, so they have to restart together with
// it.
void MonitorRecorder::clear() {
  std::lock_guard lock(stream_->mutex);
  stream_->peak = 0;
  stream_->loud = 0;
  stream_->samples = 0;
  stream_->firstLoud.reset();
  stream_->lastLoud = 0;
}

std::vector<float> MonitorRecorder::levels() const {
  std::lock_guard lock(stream_->mutex);
  return stream_->levels;
}

// Measures from the first loud sample to the last, quiet gaps included: indices 1,600 and 17,600
// give 1.0 second. A single loud sample gives 0, the same as none.
double MonitorRecorder::loudSpanSeconds() const {
  std::lock_guard lock(stream_->mutex);
  if (!stream_->firstLoud) return 0;
  return static_cast<double>(stream_->lastLoud - *stream_->firstLoud) / 16000.0;
}

// The whole sound is handed to the server at once, ahead of when it plays: the server plays it at
// the sink's pace whatever this process's threads are doing, as a person's voice reaches a
// microphone, where a player that wrote it step by step left gaps of silence in it whenever a busy
// machine made it late. The stream still asks for a 20 ms latency, so the sink keeps its short
// steps.
struct SinkPlayer::Playback {
  platform::PulseStreamLoop pulse;
  // Set on the loop's thread and read from the test's, hence atomic.
  std::atomic<bool> finished{false};

  static void onDrained(pa_stream*, int, void* data) { static_cast<Playback*>(data)->finished = true; }
  // A stream the server ended (or that failed) plays no more.
  static void onState(pa_stream* stream, void* data) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<Playback*>(data)->finished = true;
  }
};

SinkPlayer::SinkPlayer(const std::string& wavFile, const std::string& sink) : playback_(std::make_unique<Playback>()) {
  Playback& p = *playback_;
  const TestSpeechWave wave = readWave(wavFile);
  // What the server holds of one stream at most, with the buffer size left to it.
  constexpr std::size_t heldAtMost = 4 * 1024 * 1024;
  // 4 MiB is 2,097,152 samples, about 131 seconds at 16,000 Hz. The whole sound goes out in one
  // write, so a longer one is turned down before a stream is opened.
  if (!wave.error.empty())
    error_ = wavFile + ": " + wave.error;
  else if (wave.samples.size() * sizeof(std::int16_t) > heldAtMost)
    error_ = wavFile + ": longer than the server holds of one stream";
  if (!error_.empty()) {
    // Nothing will play, so a test waiting for the end must not wait forever.
    p.finished = true;
    return;
  }
  std::vector<std::int16_t> pcm;
  pcm.reserve(wave.samples.size());
  for (float sample : wave.samples)
    pcm.push_back(static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));

  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(wave.sampleRate), 1};
  const auto failure = p.pulse.open({"kestro-test-player", nullptr, "sound", "Kestro test player"}, sampleFormat,
                                    [&](pa_stream* stream) {
                                      pa_buffer_attr attributes{};
                                      // The largest value leaves the choice to the server, here
                                      // and in the fields below.
                                      attributes.maxlength = static_cast<std::uint32_t>(-1);
                                      // Dividing before multiplying keeps whole samples: a rate of
                                      // 11,025 gives 220 samples and 440 bytes, where the other
                                      // order would give 441 and split one.
                                      attributes.tlength = static_cast<std::uint32_t>(sampleFormat.rate / 50 * 2);  // 20 ms
                                      attributes.prebuf = static_cast<std::uint32_t>(-1);
                                      attributes.minreq = static_cast<std::uint32_t>(-1);
                                      attributes.fragsize = static_cast<std::uint32_t>(-1);
                                      return pa_stream_connect_playback(stream, sink.c_str(), &attributes,
                                                                        PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
                                    });
  bool playing = !failure;
  if (playing) {
    // The loop's thread works on the same stream, so the write, the drain and the state callback
    // are set up under one lock, with no callback running in between.
    platform::PulseLoopLock lock(p.pulse.loop());
    pa_stream* stream = p.pulse.stream();
    playing = pcm.empty() ||
              pa_stream_write(stream, pcm.data(), pcm.size() * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE) == 0;
    // Asked for after the write, because a drain reports the end of what was queued before it.
    // Without samples there is no write, and the drain alone brings the end.
    pa_operation* draining = playing ? pa_stream_drain(stream, &Playback::onDrained, &p) : nullptr;
    playing = draining != nullptr;
    // Gives up only this reference; the drain itself goes on.
    if (draining) pa_operation_unref(draining);
    if (playing) pa_stream_set_state_callback(stream, &Playback::onState, &p);
  }
  if (!playing) {
    error_ = "the server refused the stream";
    stop();
  }
}

SinkPlayer::~SinkPlayer() { stop(); }

bool SinkPlayer::started() const { return error_.empty(); }

// Also true after stop() or a failed start, so it says that nothing more will play, not that the
// sound was heard. started() tells the two apart.
bool SinkPlayer::isFinished() const { return playback_->finished; }

void SinkPlayer::stop() {
  // Closed before the flag is set and before Playback is destroyed, as the callbacks hold a
  // pointer to it. The destructor comes here again after a failed start or an earlier stop().
  playback_->pulse.close();
  playback_->finished = true;
}

}  // namespace kestro::testing
