// The audio graph's bring-up and teardown over the sim devices, and the wire converter on known
// signals.

#include "app/realtime/realtime_audio_graph.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "app/base/user_defaults.h"
#include "app/realtime/wire_audio_converter.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/voice/aec_topology_store.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_system_audio.h"

namespace kestro {
namespace {

struct GraphRig {
  GraphRig() { testing::ensureCoreApplication(); }
  testing::TempHome home;
  ManualClock clock;
  platform::SimAudioInput input;
  platform::SimAudioOutput player{RealtimeAudioGraph::playFormat};
  platform::SimSystemAudio systemAudio;
  UserDefaults defaults{home.path() / "defaults.json"};
  std::mutex linesMutex;
  std::vector<std::string> lines;
  RealtimeAudioGraph graph{{input, player, systemAudio, defaults, clock}, [this](std::string line) {
                             std::lock_guard lock(linesMutex);
                             lines.push_back(std::move(line));
                           }};

  RealtimeAudioGraph::Outcome bringUp(RealtimeAudioGraph::Ticket ticket) {
    QFuture<RealtimeAudioGraph::Outcome> future = graph.bringUp(ticket, [](auto) {});
    graph.barrier();
    return future.result();
  }
  std::vector<std::string> logged() {
    std::lock_guard lock(linesMutex);
    return lines;
  }
  bool markedBad(const std::string& key) { return AECTopologyStore(defaults).isKnownBad(key, clock.now()); }
};

TEST(RealtimeAudioGraph, DecidesEchoCancellationAndRemembersWhereItBroke) {
  struct Case {
    const char* name;
    std::function<void(GraphRig&)> arrange;
    bool voiceProcessing;
    platform::AudioFormat inFormat;
    bool savedVolume;
    std::vector<std::string> lines;
    bool markedBadAfter;
  };
  const std::vector<Case> cases = {
      {"on by default", [](GraphRig&) {}, true, {48000, 1}, true, {}, false},
      {"another process records",
       [](GraphRig& rig) { rig.systemAudio.setInputInUseElsewhere(true); }, false, {48000, 2}, false,
       {"skipping AEC: mic already in use by another app (call in progress?)"}, false},
      {"a topology where it broke",
       [](GraphRig& rig) { AECTopologyStore(rig.defaults).markBad("48000x2", rig.clock.now()); }, false, {48000, 2},
       false, {"skipping AEC: known-bad topology 48000x2"}, true},
      {"the canceller cannot be made",
       [](GraphRig& rig) { rig.input.setEchoCancellationFails(true); }, false, {48000, 2}, true,
       {"AEC unavailable (setVoiceProcessingEnabled threw): The echo canceller could not be made."}, false},
      {"the start fails with it: marked, retried without",
       [](GraphRig& rig) { rig.input.setStartFails(true, true); }, false, {48000, 2}, true,
       {"engine.start() failed with AEC; retrying half-duplex without VPIO"}, true},
  };
  for (const Case& c : cases) {
    GraphRig rig;
    rig.systemAudio.setOutputBluetooth(true);
    c.arrange(rig);
    const RealtimeAudioGraph::Outcome outcome = rig.bringUp(rig.graph.nextTicket());
    ASSERT_TRUE(outcome.result) << c.name << ": " << outcome.error;
    EXPECT_EQ(outcome.result->voiceProcessingActive, c.voiceProcessing) << c.name;
    EXPECT_EQ(rig.input.isEchoCancellationEnabled(), c.voiceProcessing) << c.name;
    EXPECT_EQ(outcome.result->inFormat, c.inFormat) << c.name;
    EXPECT_EQ(outcome.result->savedSystemVolume.has_value(), c.savedVolume) << c.name;
    EXPECT_TRUE(outcome.result->outputIsolatedFromMic) << c.name;
    EXPECT_EQ(rig.logged(), c.lines) << c.name;
    EXPECT_EQ(rig.markedBad("48000x2"), c.markedBadAfter) << c.name;
    EXPECT_TRUE(rig.input.isRunning()) << c.name;
    EXPECT_TRUE(rig.player.isRunning()) << c.name;
  }
  // A start that succeeds with echo cancellation takes its topology off the list.
  GraphRig rig;
  AECTopologyStore(rig.defaults).markBad("48000x2", rig.clock.now() - std::chrono::hours(25));
  ASSERT_TRUE(rig.bringUp(rig.graph.nextTicket()).result->voiceProcessingActive);
  EXPECT_FALSE(rig.defaults.arrayValue(AECTopologyStore::listKey).value_or(nlohmann::json::array()).contains("48000x2"));
}

TEST(RealtimeAudioGraph, AFailedBringUpLeavesNoCaptureAndPutsALoweredVolumeBack) {
  struct Case {
    const char* name;
    std::function<void(GraphRig&)> arrange;
    std::string error;
    float volumeWhileStarting;
    float volumeAfter;
  };
  const std::vector<Case> cases = {
      {"no device", [](GraphRig& rig) { rig.input.setDeviceFormat({0, 0}); },
       "No microphone available \u2014 check your input device.", 0.8f, 0.8f},
      {"both starts fail", [](GraphRig& rig) { rig.input.failNextStarts(2); }, "The microphone did not start.", 0.5f,
       0.8f},
      {"lowered by less than 0.01: left", [](GraphRig& rig) { rig.input.failNextStarts(2); },
       "The microphone did not start.", 0.795f, 0.795f},
  };
  for (const Case& c : cases) {
    GraphRig rig;
    rig.systemAudio.setVolume(0.8f);
    c.arrange(rig);
    // Echo cancellation lowers the output once it is on, as the platform's does.
    rig.input.setBeforeStartHook([&] { rig.systemAudio.setVolume(c.volumeWhileStarting); });
    const RealtimeAudioGraph::Outcome outcome = rig.bringUp(rig.graph.nextTicket());
    EXPECT_FALSE(outcome.result) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_FALSE(rig.input.isRunning()) << c.name;
    EXPECT_FALSE(rig.input.isEchoCancellationEnabled()) << c.name;
    EXPECT_FLOAT_EQ(*rig.systemAudio.outputVolume(), c.volumeAfter) << c.name;
    EXPECT_EQ(rig.graph.upTicket(), 0u) << c.name;
  }
}

TEST(RealtimeAudioGraph, ATeardownNeverStopsANewerGraphAndFeedsTheCancellerWhatPlays) {
  GraphRig rig;
  rig.systemAudio.setVolume(0.8f);
  const auto first = rig.graph.nextTicket();
  ASSERT_TRUE(rig.bringUp(first).result);
  const auto second = rig.graph.nextTicket();
  ASSERT_TRUE(rig.bringUp(second).result);
  EXPECT_EQ(rig.input.startAttempts(), 2);
  EXPECT_EQ(rig.graph.upTicket(), second);
  rig.graph.tearDown(first, true, 0.8f);
  rig.graph.barrier();
  EXPECT_TRUE(rig.input.isRunning()) << "the older bring-up's teardown leaves the newer graph";

  // What the player plays reaches the echo canceller.
  rig.player.enqueue(std::vector<float>(2400, 0.1f));
  rig.player.playAll();
  EXPECT_EQ(rig.input.farEndFrames(), 2400u);

  rig.systemAudio.setVolume(0.5f);
  rig.graph.tearDown(second, true, 0.8f);
  rig.graph.barrier();
  EXPECT_FALSE(rig.input.isRunning());
  EXPECT_FALSE(rig.input.isEchoCancellationEnabled());
  EXPECT_FLOAT_EQ(*rig.systemAudio.outputVolume(), 0.8f);
  EXPECT_EQ(rig.graph.upTicket(), 0u);
}

// ---- The wire converter

std::vector<float> tone(int rate, int channels, double hz, double amplitude, std::size_t frames, std::size_t start) {
  std::vector<float> planar(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate));
    for (int c = 0; c < channels; ++c) planar[static_cast<std::size_t>(c) * frames + i] = s;
  }
  return planar;
}

// Converts `seconds` of a tone in capture-sized buffers; the wire samples as floats.
std::vector<float> convertTone(platform::AudioFormat format, double hz, double seconds) {
  WireAudioConverter converter(format);
  EXPECT_TRUE(converter.isValid());
  std::vector<std::uint8_t> wire;
  const auto total = static_cast<std::size_t>(seconds * format.sampleRate);
  for (std::size_t at = 0; at < total; at += platform::AudioInput::bufferFrames) {
    platform::AudioInputBuffer buffer;
    buffer.format = format;
    buffer.frames = std::min(platform::AudioInput::bufferFrames, total - at);
    buffer.samples = tone(format.sampleRate, format.channelCount, hz, 0.5, buffer.frames, at);
    converter.convert(buffer, wire);
  }
  std::vector<float> out;
  for (std::size_t i = 0; i + 1 < wire.size(); i += 2)
    out.push_back(static_cast<float>(static_cast<std::int16_t>(wire[i] | (wire[i + 1] << 8))) / 32767.0f);
  return out;
}

double rmsOf(const std::vector<float>& samples, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

TEST(WireAudioConverter, ResamplesToTwentyFourKilohertzMonoWithoutAliasOrSeams) {
  struct Case {
    platform::AudioFormat format;
    double hz;
    double expectedRMS;  // after the filter has settled
  };
  const double toneRMS = 0.5 / std::sqrt(2.0);
  for (const Case& c : {Case{{48000, 2}, 1000, toneRMS}, Case{{44100, 1}, 440, toneRMS}, Case{{24000, 1}, 1000, toneRMS},
                        Case{{16000, 1}, 300, toneRMS},
                        // Above the wire's 12 kHz band: filtered out, never folded back.
                        Case{{48000, 1}, 15000, 0.0}}) {
    const std::vector<float> wire = convertTone(c.format, c.hz, 2.0);
    EXPECT_NEAR(static_cast<double>(wire.size()), 48000.0, 64.0) << c.format.sampleRate << " Hz";
    EXPECT_NEAR(rmsOf(wire, 2400), c.expectedRMS, 0.01) << c.format.sampleRate << " Hz, " << c.hz << " Hz";
    if (c.expectedRMS == 0) continue;
    // Each buffer's joins are seamless: the tone's sample-to-sample change never jumps.
    const double maxStep = 0.5 * 2 * std::numbers::pi * c.hz / 24000 * 1.05;
    for (std::size_t i = 2400; i + 1 < wire.size(); ++i)
      ASSERT_LE(std::fabs(wire[i + 1] - wire[i]), maxStep + 2.0 / 32767) << c.format.sampleRate << " Hz at " << i;
  }
  // A buffer of another format is not converted.
  WireAudioConverter converter({48000, 1});
  platform::AudioInputBuffer other;
  other.format = {44100, 1};
  other.frames = 10;
  other.samples.assign(10, 0.5f);
  std::vector<std::uint8_t> wire;
  converter.convert(other, wire);
  EXPECT_TRUE(wire.empty());
  EXPECT_FALSE(WireAudioConverter({0, 0}).isValid());
  const std::uint8_t loud[] = {0xFF, 0x7F, 0x01, 0x80};  // 32767, -32767
  EXPECT_DOUBLE_EQ(WireAudioConverter::rms(loud, 4), 1.0);
}

}  // namespace
}  // namespace kestro
