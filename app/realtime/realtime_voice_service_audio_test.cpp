// The conversation's audio with the sim devices and time by hand: the liveness watchdog, device
// changes and the failover, playback through the jitter queue, the caption in step with what
// played, the silent-output copy, the microphone path's gate, echo guard and hand-offs.

#include "app/realtime/realtime_voice_service.h"

#include "app/realtime/realtime_voice_service_test_support.h"

namespace kestro {
namespace {

using testing::RealtimeRig;
using Phase = RealtimeVoiceService::Phase;

const nlohmann::json kCreated = {{"type", "response.created"}};
const nlohmann::json kAudioDone = {{"type", "response.output_audio.done"}};

// Moves time by whole seconds with the microphone delivering (quietly) all along.
void tick(RealtimeRig& rig, double seconds) {
  for (double gone = 0; gone < seconds; gone += 0.5) {
    rig.speak(0.0, 256);
    rig.scheduler.advance(std::min(0.5, seconds - gone));
  }
}

std::size_t enqueued(RealtimeRig& rig) { return rig.player.enqueueCount(); }

TEST(RealtimeAudio, TheWatchdogRebuildsADeafMicrophoneOnlyAfterItsCooldown) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  auto rebuilds = [&] { return rig.loggedCount("mic watchdog: no tap frames for"); };
  // Ticks come every 2 s from going live. A buffer exactly 3.0 s before a tick: no rebuild.
  rig.scheduler.advance(1.0);
  rig.speak(0.0);
  rig.scheduler.advance(3.0);
  EXPECT_EQ(rebuilds(), 0u);
  // 3.1 s before a tick: rebuilt, with the notice.
  rig.scheduler.advance(0.9);
  rig.speak(0.0);
  rig.scheduler.advance(3.1);
  ASSERT_EQ(rebuilds(), 1u);
  EXPECT_TRUE(rig.logged("mic watchdog: no tap frames for 3.1s \u2014 engine went deaf, rebuilding"));
  EXPECT_EQ(rig.service->transientAudioNotice(), "the mic went quiet \u2014 reconnecting it");
  ASSERT_TRUE(rig.waitLogged("audio graph rebuilt after device change"));
  EXPECT_EQ(rig.input.startAttempts(), 2);
  // Deaf again at once: nothing for 10 s, the next tick past 15 s rebuilds.
  rig.scheduler.advance(10.0);
  rig.settle();
  EXPECT_EQ(rebuilds(), 1u);
  EXPECT_EQ(rig.service->transientAudioNotice(), std::nullopt) << "cleared 8 s after it was shown";
  rig.scheduler.advance(4.0);
  EXPECT_EQ(rebuilds(), 1u);
  rig.scheduler.advance(2.0);
  EXPECT_EQ(rebuilds(), 2u);
  ASSERT_TRUE(rig.waitFor([&] { return rig.loggedCount("audio graph rebuilt after device change") == 2; }));
}

TEST(RealtimeAudio, ADeviceSwitchRebuildsAndAFailedRebuildFailsOverUntilTheConversationEnds) {
  // A switch: rebuilt on the same player; one more while the first runs is ignored.
  {
    RealtimeRig rig;
    rig.make();
    EXPECT_FALSE(rig.input.changeConfiguration()) << "no capture runs while idle";
    ASSERT_TRUE(rig.goLive());
    rig.starts.holdNext();
    ASSERT_TRUE(rig.input.changeConfiguration());
    ASSERT_TRUE(rig.waitLogged("audio configuration changed (device switch?) \u2014 rebuilding the audio graph"));
    EXPECT_FALSE(rig.service->playbackGraphReady());
    rig.input.changeConfiguration();
    rig.settle();
    EXPECT_EQ(rig.loggedCount("audio configuration changed"), 1u);
    rig.starts.release();
    ASSERT_TRUE(rig.waitLogged("audio graph rebuilt after device change"));
    EXPECT_TRUE(rig.service->playbackGraphReady());
  }
  // The rebuild fails: the built-in microphone becomes the default, and the old default comes
  // back at stop when it still exists and the failover's choice still stands.
  struct Case {
    const char* name;
    std::function<void(RealtimeRig&)> meanwhile;
    std::optional<std::string> defaultAfterStop;
  };
  const std::vector<Case> cases = {
      {"put back", [](RealtimeRig&) {}, "usb"},
      {"the user chose another since", [](RealtimeRig& rig) { rig.systemAudio.setDefaultInput("dock"); }, "dock"},
      {"the old one is gone", [](RealtimeRig& rig) { rig.systemAudio.setOtherInputs({}); }, "built-in"},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    rig.systemAudio.setBuiltInInput("built-in");
    rig.systemAudio.setDefaultInput("usb");
    rig.systemAudio.setOtherInputs({"usb", "dock"});
    ASSERT_TRUE(rig.goLive()) << c.name;
    rig.input.failNextStarts(2);  // with echo cancellation and again without
    rig.input.changeConfiguration();
    ASSERT_TRUE(rig.waitLogged("audio graph rebuilt on the built-in mic")) << c.name;
    EXPECT_TRUE(rig.logged("audio graph rebuild failed: The microphone did not start.")) << c.name;
    EXPECT_TRUE(rig.logged("failing over to the built-in mic and retrying the bring-up")) << c.name;
    EXPECT_EQ(rig.systemAudio.defaultInput(), "built-in") << c.name;
    EXPECT_EQ(rig.service->transientAudioNotice(), "your mic stopped working \u2014 switched to the computer's own mic");
    EXPECT_EQ(rig.service->phase(), Phase::live) << c.name;
    c.meanwhile(rig);
    rig.service->stop();
    rig.graph->barrier();
    EXPECT_EQ(rig.systemAudio.defaultInput(), c.defaultAfterStop) << c.name;
  }
  // No built-in microphone to fail over to: the conversation fails and stops.
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  rig.input.failNextStarts(2);
  rig.input.changeConfiguration();
  ASSERT_TRUE(rig.waitPhase(Phase::failed));
  EXPECT_EQ(rig.service->state().message, "Audio device changed and the mic couldn't restart \u2014 tap to try again.");
  EXPECT_FALSE(rig.logged("failing over"));
  rig.graph->barrier();
  EXPECT_FALSE(rig.input.isRunning());
}

TEST(RealtimeAudio, AReplyPlaysThroughTheJitterQueueAndCountsOnlyWhatThePlayerPlayed) {
  RealtimeRig rig;
  ASSERT_TRUE(rig.goLive());
  EXPECT_TRUE(rig.logged("audio started \u2014 AEC=true duplex=full in=48000Hz/1ch -> wire 24kHz/1ch"));
  RealtimeVoiceService& service = *rig.service;
  rig.server.send(0, kCreated);
  // A short reply (0.3 s) waits for the end of its audio.
  for (int i = 0; i < 4; ++i) rig.server.send(0, RealtimeRig::audioDelta(1800));
  rig.server.send(0, {{"type", "response.output_audio_transcript.delta"}, {"delta", "Hello there, my friend."}});
  ASSERT_TRUE(rig.waitFor([&] { return service.jitterQueuedFrames() == 7200; }));
  EXPECT_EQ(enqueued(rig), 0u);
  EXPECT_TRUE(service.isModelSpeaking());
  EXPECT_EQ(service.assistantTranscript(), "") << "nothing played yet";
  rig.server.send(0, kAudioDone);
  rig.server.send(0, {{"type", "response.output_audio_transcript.done"}, {"transcript", "Hello there, my friend."}});
  rig.server.send(0, {{"type", "response.done"}, {"response", {{"status", "completed"}}}});
  ASSERT_TRUE(rig.waitFor([&] { return enqueued(rig) == 4; }));
  EXPECT_EQ(service.pendingPlaybackBuffers(), 4);
  EXPECT_FALSE(rig.logged("bluetooth pre-roll")) << "not on a wired output";
  // Completions follow the player's processed frames, not time.
  for (int i = 0; i < 4; ++i) {
    tick(rig, 1.0);
    rig.settle();
    EXPECT_EQ(service.pendingPlaybackBuffers(), 4 - i) << "time alone completes nothing";
    rig.player.advance(1800);
    ASSERT_TRUE(rig.waitFor([&] { return service.pendingPlaybackBuffers() == 3 - i; }));
    EXPECT_EQ(service.isModelSpeaking(), i < 3);
  }
  EXPECT_EQ(service.assistantTranscript(), "Hello there, my friend.") << "whole once drained";
  // The reply has played: the idle end comes 12 s later.
  EXPECT_TRUE(service.hasPendingIdleEnd());
  tick(rig, 11.5);
  EXPECT_EQ(service.phase(), Phase::live);
  tick(rig, 0.5);
  EXPECT_EQ(rig.idleStops, 1);
  EXPECT_TRUE(rig.logged("idle timeout (12s of silence) \u2014 ending session"));
}

TEST(RealtimeAudio, ALongReplyStartsAtTheTwelveThousandthFrameAndRebuffersAfterAnUnderrun) {
  RealtimeRig rig;
  rig.systemAudio.setOutputBluetooth(true);
  ASSERT_TRUE(rig.goLive());
  RealtimeVoiceService& service = *rig.service;
  EXPECT_TRUE(service.fullDuplex());
  rig.server.send(0, kCreated);
  for (int i = 0; i < 12; ++i) rig.server.send(0, RealtimeRig::audioDelta(960));  // 40 ms each
  ASSERT_TRUE(rig.waitFor([&] { return service.jitterQueuedFrames() == 11520; }));
  EXPECT_EQ(enqueued(rig), 0u);
  rig.server.send(0, RealtimeRig::audioDelta(960));
  ASSERT_TRUE(rig.waitFor([&] { return enqueued(rig) == 14; }));
  // A cold Bluetooth link gets 0.35 s of silence first, not counted as the reply's.
  const std::vector<float> samples = rig.player.enqueuedSamples();
  ASSERT_GE(samples.size(), 8400u + 960u);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 8400, [](float s) { return s == 0.0f; }));
  EXPECT_NE(samples[8400 + 10], 0.0f);
  EXPECT_TRUE(rig.logged("bluetooth pre-roll: scheduled 350ms of silence ahead of the reply"));
  EXPECT_EQ(service.pendingPlaybackBuffers(), 13);
  // The caption follows what has been heard: it grows, and stops only between words.
  const std::string said = "One two three four five six seven eight nine ten eleven twelve thirteen fourteen.";
  rig.server.send(0, {{"type", "response.output_audio_transcript.delta"}, {"delta", said}});
  ASSERT_TRUE(rig.sync());
  rig.player.advance(8400);  // the silence
  rig.settle();
  EXPECT_EQ(service.assistantTranscript(), "");
  std::string before;
  for (int i = 0; i < 5; ++i) {
    rig.player.advance(960);
    ASSERT_TRUE(rig.waitFor([&] { return service.pendingPlaybackBuffers() == 12 - i; }));
    const std::string caption = service.assistantTranscript();
    EXPECT_EQ(caption.rfind(before, 0), 0u) << "only grows: \"" << before << "\" then \"" << caption << "\"";
    EXPECT_LT(caption.size(), said.size());
    if (!caption.empty()) EXPECT_TRUE(caption.back() == ' ' || said[caption.size()] == ' ') << caption;
    before = caption;
  }
  EXPECT_FALSE(before.empty());
  // Later deltas go straight to the player.
  rig.server.send(0, RealtimeRig::audioDelta(960));
  ASSERT_TRUE(rig.waitFor([&] { return enqueued(rig) == 15; }));
  // The player runs dry while the reply still arrives: the next audio gathers again.
  rig.player.playAll();
  ASSERT_TRUE(rig.waitLogged("playback underrun \u2014 rebuffering model audio"));
  EXPECT_TRUE(service.jitterBuffering());
  rig.server.send(0, RealtimeRig::audioDelta(960));
  ASSERT_TRUE(rig.waitFor([&] { return service.jitterQueuedFrames() == 960; }));
  rig.scheduler.advance(0.79);
  EXPECT_EQ(enqueued(rig), 15u);
  rig.scheduler.advance(0.01);
  EXPECT_TRUE(rig.logged("jitter stale timeout \u2014 releasing 960 frames early"));
  EXPECT_EQ(enqueued(rig), 16u) << "released without a pre-roll: the link was warm";
  // The interrupt key stops it all at once and drops the rest of the reply.
  service.interruptCurrentResponse();
  EXPECT_EQ(rig.player.queuedFrames(), 0u);
  EXPECT_EQ(service.pendingPlaybackBuffers(), 0);
  EXPECT_FALSE(service.isModelSpeaking());
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "response.cancel") == 1; }));
  rig.server.send(0, RealtimeRig::audioDelta(960));
  ASSERT_TRUE(rig.sync());
  EXPECT_EQ(service.jitterQueuedFrames(), 0u) << "the cancelled reply's audio is dropped";
  // Interrupting with nothing playing does nothing, not even a line.
  const std::size_t lines = rig.lines.size();
  service.interruptCurrentResponse();
  EXPECT_EQ(rig.lines.size(), lines);
}

TEST(RealtimeAudio, AudioBeforeTheGraphIsReadyWaitsAndPlaysInOrder) {
  RealtimeRig rig;
  rig.starts.holdNext();
  rig.make().start();
  ASSERT_TRUE(rig.waitFor([&] { return rig.starts.held() == 1 && rig.server.connectionCount() == 1 && rig.connection(0).upgraded; }));
  rig.server.send(0, kCreated);
  rig.server.send(0, RealtimeRig::audioDelta(2400, 0.1));
  rig.server.send(0, RealtimeRig::audioDelta(2400, 0.2));
  rig.server.send(0, kAudioDone);
  ASSERT_TRUE(rig.waitFor([&] { return rig.service->preGraphPlaybackCount() == 2; }));
  EXPECT_EQ(enqueued(rig), 0u);
  rig.starts.release();
  ASSERT_TRUE(rig.waitPhase(Phase::live));
  EXPECT_TRUE(rig.logged("releasing 2 audio buffer(s) held while the audio graph came up"));
  const std::vector<float> samples = rig.player.enqueuedSamples();
  ASSERT_EQ(samples.size(), 4800u);
  auto peak = [&](std::size_t from) {
    float p = 0;
    for (std::size_t i = from; i < from + 2400; ++i) p = std::max(p, std::fabs(samples[i]));
    return p;
  };
  EXPECT_NEAR(peak(0), 0.1f, 0.01f);
  EXPECT_NEAR(peak(2400), 0.2f, 0.01f);
}

TEST(RealtimeAudio, AReplyWhoseSoundIsOffGoesToTheClipboard) {
  struct Case {
    const char* name;
    std::function<void(platform::SimSystemAudio&)> sound;
    std::string transcript;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"muted", [](auto& a) { a.setMuted(true); }, "  It is noon.\n", true},
      {"volume 0.01", [](auto& a) { a.setVolume(0.01f); }, "It is noon.", true},
      {"volume 0.02", [](auto& a) { a.setVolume(0.02f); }, "It is noon.", false},
      {"volume unknown", [](auto& a) { a.setHasOutput(false); }, "It is noon.", false},
      {"a blank reply", [](auto& a) { a.setMuted(true); }, " \n ", false},
  };
  for (const Case& c : cases) {
    RealtimeRig rig;
    ASSERT_TRUE(rig.goLive()) << c.name;
    c.sound(rig.systemAudio);
    rig.server.send(0, {{"type", "response.output_audio_transcript.done"}, {"transcript", c.transcript}});
    ASSERT_TRUE(rig.sync()) << c.name;
    if (c.copied) {
      ASSERT_TRUE(rig.waitFor([&] { return rig.clipboard.text().has_value(); })) << c.name;
    } else {
      rig.graph->barrier();
      rig.settle();
    }
    EXPECT_EQ(rig.clipboard.text(), c.copied ? std::optional<std::string>("It is noon.") : std::nullopt) << c.name;
    EXPECT_EQ(rig.logged("output is muted/silent \u2014 copied the reply to the clipboard"), c.copied) << c.name;
    if (!c.copied) continue;
    EXPECT_EQ(rig.service->transientAudioNotice(), "your sound is off \u2014 the answer is on your clipboard");
    tick(rig, 8);
    EXPECT_EQ(rig.service->transientAudioNotice(), std::nullopt) << c.name;
  }
}

// ---- The microphone path (push-to-talk off: the gate decides)

struct VoiceRig : RealtimeRig {
  VoiceRig() { pushToTalk = false; }
  // Quiet room: the gate calibrates on 10 quiet chunks.
  void calibrate() {
    for (int i = 0; i < 10; ++i) speak(0.005);
  }
  std::size_t appends() const { return count(0, "input_audio_buffer.append"); }
};

TEST(RealtimeMicUplink, TheGateSendsSpeechWithItsPreRollAndCommitsOnceWhenTheServerStaysSilent) {
  VoiceRig rig;
  ASSERT_TRUE(rig.goLive());
  rig.calibrate();
  rig.speak(0.1);
  rig.speak(0.1);
  rig.settle();
  EXPECT_EQ(rig.appends(), 0u);
  rig.speak(0.1);  // the third loud chunk opens the gate
  // Sent: the pre-roll from its first chunk at the close threshold (the two loud ones), then this.
  ASSERT_TRUE(rig.waitFor([&] { return rig.appends() == 3; }));
  const std::vector<std::string> chunks = rig.appended(0);
  EXPECT_EQ(chunks[0].size(), 2048u) << "1,024 wire frames of a 2,048-frame 48 kHz buffer";
  EXPECT_TRUE(rig.service->turnHasUncommittedAudio());
  EXPECT_GT(rig.service->level(), 0.5);
  EXPECT_TRUE(rig.logged("first mic chunk sent (2048 bytes pcm16)"));
  // 1 s after it closes the backstop commits once.
  // Twenty quiet chunks close it (the first after speech still carries its tail through the
  // resampler's filter and counts as neither).
  for (int i = 0; i < 21; ++i) rig.speak(0.001);
  EXPECT_FALSE(rig.service->uplink().gate().isOpen());
  ASSERT_TRUE(rig.waitFor([&] { return rig.appends() >= 3u + 20u; }));
  rig.settle();
  EXPECT_EQ(rig.appends(), 3u + 20u) << "quiet chunks of an open gate are sent until it closes";
  rig.scheduler.advance(0.99);
  rig.settle();
  EXPECT_EQ(rig.count(0, "input_audio_buffer.commit"), 0u);
  rig.scheduler.advance(0.01);
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.commit") == 1; }));
  EXPECT_TRUE(rig.logged("uplink gate closed, server VAD silent \u2014 backstop commit (awaiting transcript)"));
  // Reopened within the second: no commit.
  for (int i = 0; i < 3; ++i) rig.speak(0.1);
  for (int i = 0; i < 21; ++i) rig.speak(0.001);
  rig.settle();
  rig.scheduler.advance(0.5);
  for (int i = 0; i < 3; ++i) rig.speak(0.1);
  rig.settle();
  rig.scheduler.advance(1.0);
  rig.settle();
  EXPECT_EQ(rig.count(0, "input_audio_buffer.commit"), 1u);
  // A backstop transcript that is the assistant's own last reply is neither answered nor kept.
  rig.server.send(0, {{"type", "response.output_audio_transcript.done"}, {"transcript", "I said: what's the weather like today."}});
  ASSERT_TRUE(rig.sync());
  for (int i = 0; i < 3; ++i) rig.speak(0.1);
  for (int i = 0; i < 21; ++i) rig.speak(0.001);
  rig.settle();
  rig.scheduler.advance(1.0);
  ASSERT_TRUE(rig.waitFor([&] { return rig.count(0, "input_audio_buffer.commit") == 2; }));
  rig.server.send(0, {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "What's the weather like"}});
  ASSERT_TRUE(rig.waitLogged("backstop transcript is self-echo \u2014 not answering or recording"));
  EXPECT_EQ(rig.count(0, "response.create"), 0u);
}

TEST(RealtimeMicUplink, NothingIsSentWhileTheModelSpeaksOrInTheEchoTail) {
  struct Case {
    bool echoCancellation;
    double tail;
  };
  for (const Case& c : {Case{true, 0.4}, Case{false, 0.7}}) {
    VoiceRig rig;
    rig.input.setEchoCancellationFails(!c.echoCancellation);
    ASSERT_TRUE(rig.goLive());
    EXPECT_EQ(rig.service->fullDuplex(), c.echoCancellation);
    rig.calibrate();
    rig.server.send(0, kCreated);
    rig.server.send(0, RealtimeRig::audioDelta(2400));
    rig.server.send(0, kAudioDone);
    ASSERT_TRUE(rig.waitFor([&] { return rig.service->pendingPlaybackBuffers() == 1; }));
    // The model's voice plays: the microphone hears it and sends nothing.
    for (int i = 0; i < 10; ++i) rig.speak(0.2);
    rig.settle();
    EXPECT_EQ(rig.appends(), 0u) << c.tail;
    EXPECT_EQ(rig.service->uplink().preRoll.size(), 0u) << "dropped, not kept";
    rig.player.playAll();
    ASSERT_TRUE(rig.waitFor([&] { return !rig.service->isModelSpeaking(); }));
    // Within the tail: kept back; loud as it may be.
    rig.scheduler.advance(c.tail - 0.05);
    for (int i = 0; i < 4; ++i) rig.speak(0.2);
    rig.settle();
    EXPECT_EQ(rig.appends(), 0u) << c.tail;
    EXPECT_EQ(rig.service->uplink().preRoll.size(), 4u) << c.tail;
    rig.scheduler.advance(0.05);
    for (int i = 0; i < 3; ++i) rig.speak(0.2);
    ASSERT_TRUE(rig.waitFor([&] { return rig.appends() == 7; })) << c.tail << ": the tail's chunks lead the speech";
  }
}

// The tail holds from the moment the reply's audio stops, for a buffer the microphone path takes
// while the service is still telling the display about that moment, also when the reply's last
// audio arrived longer ago than the tail lasts: when the player has played the reply out (the
// caption's last step), and when the reply's end hands its gathered audio to the player (the
// level of that audio).
TEST(RealtimeMicUplink, TheTailHoldsFromTheMomentTheRepliesAudioStops) {
  struct Moment {
    const char* name;
    bool playedOut;  // else the audio is still in the jitter queue when the reply ends
  };
  for (const Moment& m : {Moment{"played out", true}, Moment{"the reply's end", false}}) {
    SCOPED_TRACE(m.name);
    VoiceRig rig;
    ASSERT_TRUE(rig.goLive());
    RealtimeVoiceService& service = *rig.service;
    rig.calibrate();
    rig.server.send(0, kCreated);
    rig.server.send(0, {{"type", "response.output_audio_transcript.delta"}, {"delta", "Hello."}});
    rig.server.send(0, RealtimeRig::audioDelta(2400));  // 0.1 s: gathered in the jitter queue
    ASSERT_TRUE(rig.waitFor([&] { return service.jitterQueuedFrames() == 2400; }));
    if (m.playedOut) {
      rig.server.send(0, kAudioDone);
      ASSERT_TRUE(rig.waitFor([&] { return service.pendingPlaybackBuffers() == 1; }));
    }
    rig.scheduler.advance(1.0);  // the reply's audio arrived a second ago
    // Speech the moment the display is told (three loud chunks would open the gate).
    const std::uint64_t sentBefore = service.uplink().sentChunks.load();
    bool spoke = false;
    auto speak = [&] {
      if (std::exchange(spoke, true)) return;
      for (int i = 0; i < 3; ++i) rig.speak(0.2);
    };
    const QMetaObject::Connection told =
        m.playedOut ? QObject::connect(&service, &RealtimeVoiceService::assistantTranscriptChanged, speak)
                    : QObject::connect(&service, &RealtimeVoiceService::levelChanged, speak);
    if (m.playedOut) {
      rig.player.playAll();
    } else {
      rig.server.send(0, kAudioDone);
    }
    ASSERT_TRUE(rig.waitFor([&] { return spoke; }));
    QObject::disconnect(told);
    EXPECT_EQ(service.uplink().sentChunks.load(), sentBefore) << "sent within the tail";
  }
}

TEST(RealtimeMicUplink, MutedSpeechIsNothingAndSpeechWhileTypingHandsTheTurnOver) {
  VoiceRig rig;
  ASSERT_TRUE(rig.goLive());
  int handoffs = 0;
  rig.service->onSpeechWhileTyping = [&] { ++handoffs; };
  rig.calibrate();
  rig.settle();
  const double level = rig.service->level();
  const std::size_t kept = rig.service->uplink().preRoll.size();
  rig.service->setMicMuted(true);
  for (int i = 0; i < 5; ++i) rig.speak(0.2);
  rig.settle();
  EXPECT_EQ(rig.appends(), 0u);
  EXPECT_EQ(rig.service->level(), level);
  EXPECT_EQ(rig.service->uplink().preRoll.size(), kept);
  EXPECT_LT(rig.service->uplink().secondsSinceMicFrame(), 0.001) << "the frame clock still moves";
  rig.service->setMicMuted(false);

  // Speech while typing hands the turn over once; the audio is kept back meanwhile.
  rig.service->setTypingMode(true);
  for (int i = 0; i < 3; ++i) rig.speak(0.2);
  rig.settle();
  EXPECT_EQ(handoffs, 1);
  EXPECT_EQ(rig.appends(), 0u) << "typing mode keeps the audio back";
  EXPECT_EQ(rig.service->level(), level);
  // The next buffer sends the speech kept back, then itself, even before typing mode is left.
  rig.speak(0.2);
  ASSERT_TRUE(rig.waitFor([&] { return rig.appends() == 4; }));
  rig.speak(0.2);
  rig.settle();
  EXPECT_EQ(rig.appends(), 4u) << "still typing: held again";
  EXPECT_EQ(handoffs, 1);
}

}  // namespace
}  // namespace kestro
