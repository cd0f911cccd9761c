/*
 * Pins the timing and threshold rules that decide when a listener hears, ends or restarts a turn.
 * Most tests feed a stateful object a scripted run of buffer levels or transcripts and check it
 * just before and just at a limit, so an off-by-one or a swapped comparison shows up. The rest
 * call stateless functions with edge values. Times are passed in as plain numbers, so no test
 * waits or reads a clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/voice/aec_topology_verdict.h"
#include "core/voice/command_end_policies.h"
#include "core/voice/listening_levels.h"
#include "core/voice/mic_liveness_policy.h"
#include "core/voice/speech_near_field_gate.h"
#include "core/voice/talk_over_detector.h"

namespace kestro {
namespace {

// 12 buffers to calibrate, a factor of 7.5 over the ambient level, 3 loud buffers to open, a
// minimum level of 0.06 and 40 quiet buffers to end a turn. The counts in the tests below depend
// on these values.
SpeechNearFieldGate listenerGate() { return SpeechNearFieldGate(12, 7.5, 3, 0.06, 40); }

TEST(SpeechNearFieldGate, CalibratesOnTwelveBuffersThenOpensOnThreeLoud) {
  auto gate = listenerGate();
  for (int i = 0; i < 11; ++i) {
    gate.process(i == 0 ? 0.0 : 0.5);  // loud or not, calibration comes first
    EXPECT_FALSE(gate.isCalibrated()) << i;
    EXPECT_FALSE(gate.userSpeechGateOpen()) << i;
    EXPECT_FALSE(gate.shouldFeedRecognizer(false));
  }
  // The argument overrides the closed gate: the same uncalibrated state refused to feed the
  // recognizer with false.
  EXPECT_TRUE(gate.shouldFeedRecognizer(true));
  gate.process(0.5);  // the 12th buffer calibrates and is the first loud one
  EXPECT_TRUE(gate.isCalibrated());
  EXPECT_FALSE(gate.userSpeechGateOpen());
  // Loud buffers two and three follow. The level of 0.5 still counts as loud although eleven of
  // the twelve calibration buffers had it.
  gate.process(0.5);
  EXPECT_FALSE(gate.userSpeechGateOpen());
  gate.process(0.5);
  EXPECT_TRUE(gate.userSpeechGateOpen());
  EXPECT_TRUE(gate.shouldFeedRecognizer(false));
}

TEST(SpeechNearFieldGate, ThresholdFollowsTheRoomButNeverItsSpeech) {
  auto silent = listenerGate();
  for (int i = 0; i < 12; ++i) silent.process(0);
  // A silent room does not bring the threshold to zero, which would let any faint noise count as
  // loud.
  EXPECT_DOUBLE_EQ(silent.threshold(), 0.12);
  EXPECT_DOUBLE_EQ(silent.submitPeakMinimum(), 0.06 * 2.2);

  auto room = listenerGate();
  for (int i = 0; i < 12; ++i) room.process(0.02);
  EXPECT_NEAR(room.ambientNoiseRMS(), 0.02, 1e-12);
  // 0.02 × 7.5 = 0.15.
  EXPECT_NEAR(room.threshold(), 0.15, 1e-12);
  room.process(0.4);  // speech: not blended in
  EXPECT_NEAR(room.ambientNoiseRMS(), 0.02, 1e-12);
  // The limit is 0.02 × 1.25 = 0.025, so 0.024 is still room noise and the estimate creeps up to
  // 0.02048.
  room.process(0.024);  // at most 1.25 × ambient: blended
  EXPECT_NEAR(room.ambientNoiseRMS(), 0.024 * 0.12 + 0.02 * 0.88, 1e-12);

  // With settings this small, 0.0001 × 1.0 and 0.001 × 2.2 both lie under the built-in floors, so
  // the floors are what is measured.
  SpeechNearFieldGate tiny(1, 1.0, 1, 0.001, 1);
  tiny.process(0.0001);
  EXPECT_DOUBLE_EQ(tiny.threshold(), 0.018);
  EXPECT_DOUBLE_EQ(tiny.submitPeakMinimum(), 0.022);
}

TEST(SpeechNearFieldGate, FortyQuietBuffersEndTheTurnAndGrowthRestartsTheCount) {
  auto gate = listenerGate();
  for (int i = 0; i < 12; ++i) gate.process(0);
  for (int i = 0; i < 3; ++i) gate.process(0.3);
  ASSERT_TRUE(gate.userSpeechGateOpen());
  // 39 is one short of the limit; the next quiet buffer ends the turn.
  for (int i = 0; i < 39; ++i) gate.process(0);
  EXPECT_FALSE(gate.userNearFieldTurnEnded());
  gate.process(0);
  EXPECT_TRUE(gate.userNearFieldTurnEnded());
  EXPECT_TRUE(gate.userSpeechGateOpen());  // never closes by itself
  // One loud buffer withdraws the end of the turn, so the ended state is not latched.
  gate.process(0.3);
  EXPECT_FALSE(gate.userNearFieldTurnEnded());
  // 30 quiet buffers are not yet enough, and a transcript that still grows sets the count back to
  // 0.
  for (int i = 0; i < 30; ++i) gate.process(0);
  gate.noteTranscriptStillGrowing();
  EXPECT_EQ(gate.consecutiveQuietAfterOpen(), 0);
  // A reset also drops the calibration, so the gate needs a new set of buffers before it can open.
  gate.reset();
  EXPECT_FALSE(gate.isCalibrated());
  EXPECT_FALSE(gate.userSpeechGateOpen());
  EXPECT_EQ(gate.ambientNoiseRMS(), 0);
}

// The voice says words of six buffers (2,048 frames at 48 kHz) with pauses of two; the microphone
// hears its echo two buffers later at `echo` of its level (a canceller converging lowers it), plus
// noise, plus the user's speech at `user` from buffer 20 on (heard in its second buffer).
TEST(TalkOverDetector, HearsTheUserOverTheVoiceNeverTheVoiceItself) {
  struct Case {
    const char* name;
    std::function<double(int)> echo;  // of buffer n
    double user;
    int heardAt;  // -1: never
  };
  const auto constant = [](double f) { return [f](int) { return f; }; };
  const Case cases[] = {
      {"the echo alone, loud", constant(0.6), 0, -1},
      {"the echo alone, a canceller converging", [](int n) { return std::max(0.03, 0.9 - 0.02 * n); }, 0, -1},
      {"the user over a cancelled echo", constant(0.05), 0.08, 21},
      {"the user with headphones", constant(0), 0.03, 21},
      {"a user quieter than speech", constant(0), 0.01, -1},
      {"no canceller on a loopback: a user as loud as the voice", constant(1.0), 0.1, -1},
      {"no canceller on a loopback: a user far louder than the voice", constant(1.0), 0.3, 21},
  };
  // About 42.7 ms per buffer, so the 120 buffers of a case cover roughly 5.1 seconds.
  const double seconds = 2048.0 / 48000;
  for (const Case& c : cases) {
    // A fresh detector per case keeps what was learned about one echo from affecting the next.
    TalkOverDetector detector;
    int heardAt = -1;
    std::vector<double> played;
    for (int n = 0; n < 120 && heardAt < 0; ++n) {
      // Six buffers between 0.08 and 0.12, then two of silence, repeated every eight.
      played.push_back(n % 8 < 6 ? 0.1 + 0.02 * std::sin(n) : 0);
      // The first two buffers have no echo, which also keeps the index n - 2 from going below
      // zero.
      const double echo = n >= 2 ? c.echo(n) * played[static_cast<std::size_t>(n - 2)] : 0;
      const double user = n >= 20 ? c.user : 0;
      // Independent sounds add by power, not by level, hence the root of the summed squares; 0.002
      // is the noise.
      const double mic = std::sqrt(echo * echo + user * user + 0.002 * 0.002);
      // The loop stops at the first hit, so a false alarm before buffer 20 shows up as a wrong
      // number rather than being hidden by a later hit.
      if (detector.process(mic, played.back(), seconds)) heardAt = n;
    }
    EXPECT_EQ(heardAt, c.heardAt) << c.name;
  }
  TalkOverDetector detector;
  for (int n = 0; n < 12; ++n) detector.process(0.01, 0.1, seconds);
  for (int n = 0; n < 3; ++n) detector.process(0.5, 0.1, seconds);
  ASSERT_TRUE(detector.heard());
  // The microphone is silent here, yet the answer stays true, because the result is latched.
  EXPECT_TRUE(detector.process(0, 0.1, seconds)) << "heard until reset";
  detector.reset();
  EXPECT_FALSE(detector.heard());
  EXPECT_EQ(detector.echoFraction(), 0);
}

TEST(CommandRecognitionEndDecision, CancellationWinsThenUsableNoSpeechSubmits) {
  using A = CommandRecognitionEndAction;
  // The first two rows differ in the third flag alone, which wins over everything else. Without
  // it, submitting needs both of the other flags.
  EXPECT_EQ(CommandRecognitionEndDecision::decide(true, true, true), A::ignore);
  EXPECT_EQ(CommandRecognitionEndDecision::decide(true, true, false), A::submitTranscript);
  EXPECT_EQ(CommandRecognitionEndDecision::decide(true, false, false), A::restartRecognition);
  EXPECT_EQ(CommandRecognitionEndDecision::decide(false, true, false), A::restartRecognition);
  EXPECT_EQ(rawValue(A::restartRecognition), "restartRecognition");
}

TEST(CommandTranscriptSubmitReadiness, DanglingEndingsLookIncomplete) {
  struct Case {
    const char* text;
    bool incomplete;
  };
  // A last word that calls for more, such as "to" or "the", marks the text as unfinished, and so
  // does text without any word. "OPEN." shows that case and punctuation do not matter.
  const Case cases[] = {
      {"open safari", false}, {"open", true}, {"send a text to", true}, {"Please", true},
      {"what's the weather", false}, {"", true}, {"  ?!  ", true}, {"turn on the lights", false},
      {"turn on the", true}, {"Go to the caf\xC3\xA9", false}, {"remind me at 6", false}, {"OPEN.", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandTranscriptSubmitReadiness::looksIncomplete(c.text), c.incomplete) << c.text;
}

TEST(CommandTranscriptEndDetector, GrowthAfterAStableHypothesis) {
  using D = CommandTranscriptEndDetector;
  const std::string stable = "turn on the lights";
  {
    // A text must stand for 0.55 seconds, have at least 10 characters and then grow by at least 1
    // token.
    D d(0.55, 10, 1);
    EXPECT_EQ(d.ingest("Turn on the lights", stable, 10.0), D::Outcome(D::Changed{}));
    // 0.6 seconds have passed, so the growth counts, and the outcome carries the earlier raw text
    // without "please".
    EXPECT_EQ(d.ingest("Turn on the lights please", "turn on the lights please", 10.6),
              D::Outcome(D::AppendedAfterStable{"Turn on the lights"}));
  }
  {
    D d(0.55, 10, 1);
    d.ingest("a", stable, 10.0);
    // The same growth after 0.5 seconds is an ordinary change.
    EXPECT_EQ(d.ingest("b", "turn on the lights please", 10.5), D::Outcome(D::Changed{}));
  }
  {
    D d(0.55, 10, 1);
    d.ingest("open mail", "open mail", 1.0);  // 9 characters: too short to count as stable
    EXPECT_EQ(d.ingest("open mail now", "open mail now", 5.0), D::Outcome(D::Changed{}));
  }
  {
    D d(0.55, 10, 1);
    d.ingest("x", stable, 1.0);
    EXPECT_EQ(d.ingest("y", stable + " ?!", 5.0), D::Outcome(D::Changed{}));  // only punctuation added
    D folded(0.55, 10, 1);
    folded.ingest("x", stable, 1.0);
    EXPECT_EQ(folded.ingest("y", stable + " caf\xC3\xA9", 5.0), D::Outcome(D::AppendedAfterStable{"x"}));
    // Requiring two new tokens turns the growth accepted just above into an ordinary change.
    D two(0.55, 10, 2);
    two.ingest("x", stable, 1.0);
    EXPECT_EQ(two.ingest("y", stable + " caf\xC3\xA9", 5.0), D::Outcome(D::Changed{}));  // "café" is the one token "caf"
  }
  {
    D d(0.55, 10, 1);
    d.ingest("first", stable, 1.0);
    // The normalized text is equal, so the time and the raw text of the first sighting stay;
    // otherwise repeats would keep postponing stability.
    EXPECT_EQ(d.ingest("again", stable, 3.0), D::Outcome(D::Unchanged{}));
    EXPECT_EQ(d.lastChangeTime(), 1.0);
    EXPECT_EQ(d.lastRaw(), "first");
    EXPECT_EQ(d.ingest("t", "t", 4.0), D::Outcome(D::Unchanged{}));  // one character resets
    EXPECT_EQ(d.lastNormalized(), "");
    EXPECT_EQ(d.lastChangeTime(), 0.0);
  }
}

TEST(CommandTranscriptTurnEnder, BreaksOnGrowthAfterStableWithoutCountingTokens) {
  using T = CommandTranscriptTurnEnder;
  T t(0.55, 10);
  t.ingest("Turn on the lights", "turn on the lights", 0);
  // A lone " !" is enough here, whereas the detector above wants a real token. The break hands
  // back the text from before the growth.
  EXPECT_EQ(t.ingest("r", "turn on the lights !", 1.0), T::Outcome(T::StableBreak{"Turn on the lights"}));
  EXPECT_EQ(t.ingest("r", "turn on the lights !", 2.0), T::Outcome(T::Unchanged{}));
  // This text replaces the old one instead of extending it, so it is no break.
  EXPECT_EQ(t.ingest("s", "something else entirely", 2.1), T::Outcome(T::Changed{}));
}

TEST(NormalizedForStability, TrimsLowersAndFolds) {
  // The accented letter is folded to "e" rather than dropped.
  EXPECT_EQ(normalizedForStability("  Caf\xC3\xA9 OLE\n"), "cafe ole");
}

TEST(MicLivenessPolicy, RebuildsOnlyADeafLiveMicrophoneOutsideTheCooldown) {
  using MicLivenessPolicy::shouldRebuild;
  // Exactly 3.0 seconds is not yet deaf; the comparison is strict.
  EXPECT_FALSE(shouldRebuild(3.0, true, true, false, std::nullopt));
  EXPECT_TRUE(shouldRebuild(3.01, true, true, false, std::nullopt));
  EXPECT_FALSE(shouldRebuild(5, true, true, false, 14.9));
  // The cooldown includes its end: 15.0 allows a rebuild and 14.9 does not. An absent value means
  // there was no earlier rebuild to wait for.
  EXPECT_TRUE(shouldRebuild(5, true, true, false, 15.0));
  // These three rows each flip one flag of a call that would otherwise rebuild.
  EXPECT_FALSE(shouldRebuild(5, false, true, false, std::nullopt));
  EXPECT_FALSE(shouldRebuild(5, true, false, false, std::nullopt));
  EXPECT_FALSE(shouldRebuild(5, true, true, true, std::nullopt));
  EXPECT_EQ(MicLivenessPolicy::checkInterval, 2.0);
}

TEST(AECTopologyVerdict, KeyAndTheDayLongMark) {
  using namespace AECTopologyVerdict;
  EXPECT_EQ(key(48000.0, 1), "48000x1");
  // The sample rate is cut to a whole number, not rounded, so 44100.9 does not become 44101.
  EXPECT_EQ(key(44100.9, 2), "44100x2");
  const std::vector<std::string> bad{"48000x1", "16000x1"};
  const std::map<std::string, double> marked{{"48000x1", 1000.0}};
  // The mark holds until one second before the period ends and has lapsed at its exact end.
  EXPECT_TRUE(isStillBad(bad, marked, "48000x1", 1000.0 + retryAfter - 1));
  EXPECT_FALSE(isStillBad(bad, marked, "48000x1", 1000.0 + retryAfter));
  EXPECT_FALSE(isStillBad(bad, marked, "16000x1", 1000.0));  // no time of marking: tried again
  EXPECT_FALSE(isStillBad(bad, marked, "44100x2", 1000.0));
  EXPECT_FALSE(isStillBad(bad, marked, "48000x1", 1000.0 - retryAfter - 1));  // the clock went back
}

TEST(ListeningLevels, LoudestChannelAndTheWaves) {
  const std::size_t frames = 4;
  std::vector<float> planar = {0.1f, -0.1f, 0.1f, -0.1f, 0.5f, -0.5f, 0.5f, -0.5f};
  auto loudest = ListeningLevels::loudestChannel(planar, frames, 2);
  EXPECT_EQ(loudest.index, 1);
  EXPECT_NEAR(loudest.rms, 0.5, 1e-7);
  // The same samples as above in the other layout, so both calls must find channel 1.
  std::vector<float> interleaved = {0.1f, 0.5f, -0.1f, -0.5f, 0.1f, 0.5f, -0.1f, -0.5f};
  EXPECT_EQ(ListeningLevels::loudestChannel(interleaved, frames, 2, true).index, 1);
  EXPECT_NEAR(ListeningLevels::loudestChannel(interleaved, frames, 2, true).rms, 0.5, 1e-7);
  std::vector<float> tie = {0.2f, 0.2f, 0.2f, 0.2f};
  EXPECT_EQ(ListeningLevels::loudestChannel(tie, 2, 2).index, 0);
  auto none = ListeningLevels::loudestChannel(planar, 0, 2);
  EXPECT_EQ(none.index, 0);
  EXPECT_EQ(none.rms, 0);

  EXPECT_DOUBLE_EQ(ListeningLevels::waveLevel(0), 0.02);
  EXPECT_DOUBLE_EQ(ListeningLevels::waveLevel(0.5), 1.0);
  EXPECT_NEAR(ListeningLevels::smoothedLevel(0.04, 0.02), 0.04 * 0.62 + 0.02 * 0.38, 1e-12);
  // Times are seconds since 1970, so the bounds are also checked at realistic large values.
  for (double t : {0.0, 1.5, 1e9, 1.8e9 + 0.123}) {
    for (double b : ListeningLevels::idleWaveBins(t)) {
      EXPECT_GE(b, 0.055);
      EXPECT_LE(b, 0.12);
    }
    // At level 0 the sine alone would go negative, and at level 1 it would pass the top, so both
    // clamps are exercised.
    for (double b : ListeningLevels::waveBins(0.0, t)) EXPECT_GE(b, 0.03);
    for (double b : ListeningLevels::waveBins(1.0, t)) EXPECT_LE(b, 1.0);
  }
  // Bar 1 at time 0 isolates the phase step: 0.5 + 0.371 × 0.0392 is about 0.5145.
  EXPECT_NEAR(ListeningLevels::waveBins(0.5, 0)[1], 0.5 + std::sin(0.38) * 0.14 * 0.28, 1e-12);
}

}  // namespace
}  // namespace kestro
