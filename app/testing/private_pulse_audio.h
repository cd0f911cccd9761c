#pragma once
// The PulseAudio server of the test process: app/testing/with_pulse_audio.sh starts it before
// the test binary (register the binary's CTest entry with RUN_WITH, see cmake/KestroModule.cmake)
// and stops it afterwards. It has a private runtime folder and one null sink ("kestro_null")
// whose monitor ("kestro_null.monitor") is the only source and the default one: whatever is
// played into the sink is what a recording of the default source hears. PULSE_SERVER points
// this process at it; nothing of the developer's own sound setup is touched.
//
//   auto& pulse = testing::PrivatePulseAudio::shared();
//   if (!pulse.isRunning()) GTEST_SKIP() << pulse.error();
//   testing::MonitorRecorder monitor;          // what reaches the null sink
//   ... play ...; waitUntil([&] { return monitor.peak() > 0.1; });
//
// Everything here talks to the server through libpulse: the tested process starts no helper
// program (ThreadSanitizer cannot follow a multi-threaded process that does).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

class PrivatePulseAudio {
 public:
  static constexpr const char* sinkName = "kestro_null";
  static constexpr const char* monitorName = "kestro_null.monitor";

  // The server the wrapper started for this process.
  static PrivatePulseAudio& shared();

  bool isRunning() const { return running_; }
  // Why there is no server (not run under the wrapper, or it could not start one).
  const std::string& error() const { return error_; }

  // The server's answers and settings; none or false when it did not answer.
  bool setSinkMute(bool muted) const;
  std::optional<std::string> defaultSource() const;
  bool setDefaultSource(const std::string& source) const;
  bool setDefaultSink(const std::string& sink) const;
  // Loads a module with its arguments; its index.
  std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments) const;
  bool unloadModule(std::uint32_t index) const;
  // The index of a loaded module of that name whose arguments hold `argument`; none when none is.
  std::optional<std::uint32_t> moduleIndex(const std::string& name, const std::string& argument) const;
  // Holds the server still (SIGSTOP) until the hold goes (SIGCONT), as a machine too busy to run
  // it would: its sink then runs late and catches up. None when it could not be held.
  class Hold {
   public:
    explicit Hold(int pid) : pid_(pid) {}
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    int pid_;
  };
  [[nodiscard]] std::unique_ptr<Hold> hold() const;
  // The recording streams' indices, in the server's order; none when it did not answer.
  std::optional<std::vector<std::uint32_t>> sourceOutputs() const;
  // The indices of the server's clients whose application name is `application`, this question's
  // own connection left out.
  std::optional<std::vector<std::uint32_t>> clientsNamed(const std::string& application) const;

 private:
  PrivatePulseAudio();
  bool running_ = false;
  std::string error_;
};

// Records the null sink's monitor (16 kHz mono) while it exists. The levels are counted on
// libpulse's own thread; read them from anywhere (waitUntil).
class MonitorRecorder {
 public:
  struct Options {
    // The server is told that the recording is another application's (the process that started
    // this one), for checks of whether someone else records the microphone.
    bool asAnotherApplication = false;
    // Every sample's level is kept, for a look at the order of what was heard (levels()).
    bool keepLevels = false;
  };
  explicit MonitorRecorder(Options options);
  MonitorRecorder() : MonitorRecorder(Options{}) {}
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // The recording runs (the stream is up).
  bool isRecording() const;
  // Largest absolute sample since the start (or since clear()), 0…1.
  double peak() const;
  // Samples whose magnitude exceeded 1/100 of full scale.
  std::size_t loudSamples() const;
  std::size_t sampleCount() const;
  // Seconds from the first to the last loud sample since the start (or since clear()), 0 before
  // any: how long what was played lasted.
  double loudSpanSeconds() const;
  // Seconds since the last sample above 1/100 of full scale (since the start when none was): the
  // monitor delivers in the sink's order, so a run of quiet ones means what played before it has
  // all come through.
  double quietSeconds() const;
  void clear();
  // Every sample's level since the start, 0…1, in the order heard (with keepLevels; clear() leaves
  // them).
  std::vector<float> levels() const;

  struct Stream;

 private:
  std::unique_ptr<Stream> stream_;
};

// Plays a 16-bit mono WAV file (4 MB at most) into a sink as another application would: a
// connection of its own with a 20 ms latency, until the sound has been played or stop(). The sound
// plays without a gap however busy this process is.
class SinkPlayer {
 public:
  SinkPlayer(const std::string& wavFile, const std::string& sink);
  ~SinkPlayer();  // stops
  SinkPlayer(const SinkPlayer&) = delete;
  SinkPlayer& operator=(const SinkPlayer&) = delete;

  // The server took the stream (else error() says why).
  bool started() const;
  const std::string& error() const { return error_; }
  // All of it has been played (or it was stopped, or it never started).
  bool isFinished() const;
  void stop();

 private:
  struct Playback;
  std::string error_;
  std::unique_ptr<Playback> playback_;
};

}  // namespace kestro::testing
