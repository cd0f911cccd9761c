#pragma once
// A PulseAudio server of the test's own: a private runtime folder, one null sink
// ("kestro_null") whose monitor ("kestro_null.monitor") is the only source, and a socket that
// this process (and the tools it runs) is pointed at through PULSE_SERVER. Nothing of the
// developer's own sound setup is touched, and no client may start a server of its own.
//
//   auto& pulse = testing::PrivatePulseAudio::shared();
//   if (!pulse.isRunning()) GTEST_SKIP() << pulse.error();
//   testing::MonitorRecorder monitor;          // what reaches the null sink
//   ... play ...; waitUntil([&] { return monitor.peak() > 0.1; });
//
// Start it before anything in the process first talks to a sound server.
// One server per test process (`shared()`), started on first use and stopped when the process
// exits; it is the test process's own child and dies with it even when the test crashes.
//
// Voice-input tests use the monitor as the microphone: with `monitorIsDefaultSource` (the
// default) whatever is played into the sink is what a recording of the default source hears.

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

class QProcess;

namespace kestro::testing {

class PrivatePulseAudio {
 public:
  static constexpr const char* sinkName = "kestro_null";
  static constexpr const char* monitorName = "kestro_null.monitor";

  struct Options {
    bool monitorIsDefaultSource = true;
  };

  // Starts the server and waits until it answers; on failure isRunning() is false and error()
  // says why (no pulseaudio installed, the daemon refused to start, ...).
  explicit PrivatePulseAudio(Options options);
  PrivatePulseAudio() : PrivatePulseAudio(Options{}) {}
  // Stops the server, waits for it to exit and removes its folder; the environment is restored.
  ~PrivatePulseAudio();
  PrivatePulseAudio(const PrivatePulseAudio&) = delete;
  PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

  // The one server of this test process, started on first use, stopped at exit.
  static PrivatePulseAudio& shared();

  bool isRunning() const { return running_; }
  const std::string& error() const { return error_; }
  // "unix:<folder>/native".
  std::string serverAddress() const;
  // Runs `pactl <args>` against this server; its standard output, or none when it failed.
  std::optional<std::string> pactl(const QStringList& args) const;

 private:
  bool startDaemon();
  void stopDaemon();

  std::filesystem::path folder_;
  bool running_ = false;
  std::string error_;
  pid_t pid_ = -1;
  std::optional<std::string> previousServer_;
  std::optional<std::string> previousClientConfig_;
};

// Records the null sink's monitor (16 kHz mono) while it exists; read what arrived with the
// event loop running (waitUntil).
class MonitorRecorder : public QObject {
  Q_OBJECT
 public:
  MonitorRecorder();
  ~MonitorRecorder() override;

  // The recorder runs (parec started).
  bool isRecording() const;
  // Largest absolute sample since the start (or since clear()), 0…1.
  double peak() const { return peak_; }
  // Samples whose magnitude exceeded 1/100 of full scale.
  std::size_t loudSamples() const { return loud_; }
  std::size_t sampleCount() const { return samples_; }
  // Seconds from the first to the last loud sample since the start (or since clear()), 0 before
  // any: how long what was played lasted.
  double loudSpanSeconds() const;
  // Seconds recorded since the last loud sample (0 before any): a sound has been heard to its
  // end once this has grown past its own quiet gaps.
  double quietSeconds() const;
  void clear();

 private:
  void read();

  QProcess* process_ = nullptr;
  QByteArray pending_;
  double peak_ = 0;
  std::size_t loud_ = 0;
  std::size_t samples_ = 0;
  std::optional<std::size_t> firstLoud_;
  std::size_t lastLoud_ = 0;
};

}  // namespace kestro::testing
