#include "app/realtime/realtime_audio_graph.h"

#include "app/logs/run_profiler.h"
#include "app/voice/aec_topology_store.h"
#include "app/voice/system_output_volume.h"
#include "core/voice/aec_topology_verdict.h"
#include "platform/system_audio.h"

namespace kestro {

RealtimeAudioGraph::RealtimeAudioGraph(Devices devices, std::function<void(std::string)> log, QObject* parent)
    : QObject(parent), devices_(devices), log_(std::move(log)) {
  platform::AudioInput* input = &devices_.input;
  farEndTap_ = devices_.player.addFarEndTap(
      [input](std::span<const float> samples, platform::AudioFormat format) { input->feedFarEnd(samples, format); });
  worker_.async([this] {
    devices_.input.setConfigurationChangeHandler([this] { emit configurationChanged(); });
  });
}

RealtimeAudioGraph::~RealtimeAudioGraph() {
  worker_.sync([this] {
    devices_.input.stop();
    devices_.input.setConfigurationChangeHandler(nullptr);
  });
  devices_.player.remove(farEndTap_);
}

QFuture<RealtimeAudioGraph::Outcome> RealtimeAudioGraph::bringUp(Ticket ticket,
                                                                 platform::AudioInput::BufferHandler handler) {
  return run<Outcome>([this, ticket, handler = std::move(handler)] { return bringUpBlocking(ticket, handler); });
}

void RealtimeAudioGraph::tearDown(Ticket ticket, bool disableVoiceProcessing, std::optional<float> restoreVolume) {
  worker_.async([this, ticket, disableVoiceProcessing, restoreVolume] {
    const Ticket up = upTicket_.load();
    // A newer graph came up after the one this teardown was asked for: it is not ours to stop.
    if (up > ticket) return;
    devices_.input.stop();
    upTicket_.store(0);
    if (disableVoiceProcessing) devices_.input.setEchoCancellationEnabled(false);
    restoreVolumeIfLowered(restoreVolume);
  });
}

void RealtimeAudioGraph::restoreVolumeIfLowered(std::optional<float> saved) {
  if (!saved) return;
  const SystemOutputVolume volume(devices_.systemAudio);
  const std::optional<float> current = volume.current();
  if (current && *current < *saved - 0.01f) volume.set(*saved);
}

RealtimeAudioGraph::Outcome RealtimeAudioGraph::bail(std::string error, bool voiceProcessingOn,
                                                     std::optional<float> savedVolume) {
  devices_.input.stop();
  upTicket_.store(0);
  if (voiceProcessingOn) devices_.input.setEchoCancellationEnabled(false);
  restoreVolumeIfLowered(savedVolume);
  return Outcome{std::nullopt, std::move(error)};
}

RealtimeAudioGraph::Outcome RealtimeAudioGraph::bringUpBlocking(Ticket ticket,
                                                                platform::AudioInput::BufferHandler handler) {
  platform::AudioInput& input = devices_.input;
  // A rebuild re-reads the device: the capture that runs is taken off first.
  if (input.isRunning()) input.stop();
  upTicket_.store(0);

  const platform::AudioFormat device = input.deviceFormat();
  const std::string key = AECTopologyVerdict::key(device.sampleRate, device.channelCount);
  AECTopologyStore topologies(devices_.defaults);
  bool voiceProcessing = false;
  std::optional<float> savedVolume;
  if (devices_.systemAudio.inputInUseElsewhere()) {
    log_("skipping AEC: mic already in use by another app (call in progress?)");
    input.setEchoCancellationEnabled(false);
  } else if (topologies.isKnownBad(key, devices_.clock.now())) {
    log_("skipping AEC: known-bad topology " + key);
    input.setEchoCancellationEnabled(false);
  } else {
    savedVolume = SystemOutputVolume(devices_.systemAudio).current();
    if (const std::optional<platform::AudioInputError> error = input.setEchoCancellationEnabled(true)) {
      log_("AEC unavailable (setVoiceProcessingEnabled threw): " + error->message);
    } else {
      voiceProcessing = true;
    }
  }
  RealtimeProfiler::mark("aec");

  if (const std::optional<platform::AudioOutputError> error = devices_.player.start())
    return bail(error->message, voiceProcessing, savedVolume);
  if (device.sampleRate <= 0 || device.channelCount <= 0)
    return bail(std::string(noMicrophoneText), voiceProcessing, savedVolume);

  platform::AudioFormat inFormat = input.bufferFormat();
  if (const std::optional<platform::AudioInputError> error = input.start(handler)) {
    if (!voiceProcessing) return bail(error->message, false, savedVolume);
    topologies.markBad(key, devices_.clock.now());
    log_("engine.start() failed with AEC; retrying half-duplex without VPIO");
    input.setEchoCancellationEnabled(false);
    voiceProcessing = false;
    inFormat = input.bufferFormat();
    if (const std::optional<platform::AudioInputError> retry = input.start(handler))
      return bail(retry->message, false, savedVolume);
  } else if (voiceProcessing) {
    topologies.markGood(key);
  }
  RealtimeProfiler::mark("engine");
  upTicket_.store(ticket);
  return Outcome{Result{voiceProcessing, inFormat, savedVolume, devices_.systemAudio.isOutputBluetooth()}, {}};
}

}  // namespace kestro
