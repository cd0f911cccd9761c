#pragma once
// The audio of the live voice conversation: one microphone (`AudioInput`) and one 24 kHz mono
// output (the player) whose far-end tap feeds the microphone's echo canceller. Bring-ups and
// teardowns run one after another, in the order they were asked for, on one audio worker
// thread, so that the main thread never waits on the sound server and two of them never touch
// the devices at once.
//
// A bring-up, on the worker:
//   1. a capture still running is stopped (a rebuild re-reads the device);
//   2. echo cancellation: skipped while another process records from the default input, or on
//      a topology ("48000x1") where it recently failed; otherwise the output volume is read
//      (kept to be put back) and the canceller is turned on, going on without it when it
//      cannot be made;
//   3. the player is started; a device without a rate or channel fails with "No microphone
//      available — check your input device.";
//   4. the capture starts into the handler. A start that fails with echo cancellation marks the
//      topology bad (every such failure: Linux has no exceptions to tell apart) and is retried
//      once without it; one that succeeds with it marks the topology good;
//   5. the result carries whether echo cancellation is on, the buffers' format, the volume read
//      before it, and whether the output is a Bluetooth device (isolated from the microphone).
// Every failure first stops the capture, turns echo cancellation off and puts back the saved
// volume when the current one reads more than 0.01 below it.
//
// Each bring-up carries a ticket, increasing; a teardown names the newest ticket it may take
// down, so a teardown asked for an older bring-up never takes down a newer one that came up
// meanwhile. Outcomes arrive on futures, to be awaited on the main thread.

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"
#include "app/base/serial_queue.h"
#include "platform/audio_input.h"
#include "platform/audio_output.h"

namespace kestro {

class UserDefaults;

namespace platform {
class SystemAudio;
}

class RealtimeAudioGraph : public QObject {
  Q_OBJECT

 public:
  using Ticket = std::uint64_t;

  struct Devices {
    platform::AudioInput& input;
    platform::AudioOutput& player;  // made in `playFormat`
    platform::SystemAudio& systemAudio;
    UserDefaults& defaults;  // the topologies where echo cancellation failed
    const Clock& clock;
  };

  struct Result {
    bool voiceProcessingActive = false;
    platform::AudioFormat inFormat;               // what the handler's buffers hold
    std::optional<float> savedSystemVolume;       // read before echo cancellation was tried
    bool outputIsolatedFromMic = false;           // the default output is Bluetooth
  };
  struct Outcome {
    std::optional<Result> result;
    std::string error;  // when there is no result
  };

  static constexpr platform::AudioFormat playFormat{24000, 1};
  static constexpr std::string_view noMicrophoneText = "No microphone available \u2014 check your input device.";

  // `log` takes lines without the realtime prefix, from any thread.
  RealtimeAudioGraph(Devices devices, std::function<void(std::string)> log, QObject* parent = nullptr);
  // Stops the capture and waits for the worker: no handler runs once this returns.
  ~RealtimeAudioGraph() override;
  RealtimeAudioGraph(const RealtimeAudioGraph&) = delete;
  RealtimeAudioGraph& operator=(const RealtimeAudioGraph&) = delete;

  platform::AudioOutput& player() { return devices_.player; }
  platform::SystemAudio& systemAudio() { return devices_.systemAudio; }
  const Clock& clock() const { return devices_.clock; }

  Ticket nextTicket() { return ++lastTicket_; }
  // Queues a bring-up whose capture hands every buffer to `handler` (on the capture thread).
  QFuture<Outcome> bringUp(Ticket ticket, platform::AudioInput::BufferHandler handler);
  // Queues the teardown of what bring-up `ticket` or an older one left running: capture stopped,
  // echo cancellation off when asked, `restoreVolume` put back by the 0.01 rule.
  void tearDown(Ticket ticket, bool disableVoiceProcessing, std::optional<float> restoreVolume);
  // Queues other blocking work for the sound server behind the graph's own.
  template <class T>
  QFuture<T> run(std::function<T()> work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker_.async([promise, work = std::move(work)] {
      promise->addResult(work());
      promise->finish();
    });
    return future;
  }
  // Returns once everything queued before has run.
  void barrier() { worker_.barrier(); }
  // The ticket of the bring-up whose capture runs now, 0 when none (as the worker last left it).
  Ticket upTicket() const { return upTicket_.load(); }

 signals:
  // The running capture's device changed (a switch, a removal, the stream ended from outside).
  // Emitted from the capture loop's thread; connect it to the main thread.
  void configurationChanged();

 private:
  Outcome bringUpBlocking(Ticket ticket, platform::AudioInput::BufferHandler handler);
  Outcome bail(std::string error, bool voiceProcessingOn, std::optional<float> savedVolume);
  void restoreVolumeIfLowered(std::optional<float> saved);

  Devices devices_;
  std::function<void(std::string)> log_;
  std::atomic<Ticket> upTicket_{0};
  Ticket lastTicket_ = 0;  // main thread
  platform::AudioOutput::ListenerId farEndTap_ = 0;
  SerialQueue worker_{"kestro.realtime-audio"};
};

}  // namespace kestro
