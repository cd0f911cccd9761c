// The command listener on a scripted microphone and a scripted recogniser, with every timer on a
// manual scheduler: when it boots, listens, feeds, submits and answers, to the millisecond.

#include "app/voice/wake_speech_coordinator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <fstream>

#include "app/base/user_defaults.h"
#include "app/testing/temp_home.h"
#include "app/voice/aec_topology_store.h"
#include "app/voice/recording_command_session.h"
#include "app/voice/speech_log.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_speech_recognizer.h"
#include "platform/sim/sim_system_audio.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

using platform::AudioInputBuffer;
using platform::SpeechAuthorization;

// Log lines may still be on their way to the file when a test looks, so the read waits for them
// with a flush first. A file that was never written reads as an empty string, which lets the
// negative checks run before anything was logged.
std::string readLog() {
  SpeechLog::flush();
  return fs::readFile(SpeechLog::fileURL()).value_or("");
}

// Searches everything logged since the test's home was made, not just the latest step. A true
// result may come from an earlier moment, and a false one means the line was not written up to
// now. Text in the rotated file is not searched.
bool logHas(const std::string& line) { return readLog().find(line) != std::string::npos; }

// A buffer of 2,048 frames whose channels have these RMS levels (planar), or interleaved.
std::shared_ptr<AudioInputBuffer> bufferOf(std::vector<double> levels, bool interleaved = false, int rate = 48000) {
  // The number of levels is the number of channels, so one level gives a mono buffer. At the
  // default 48,000 Hz its 2,048 frames last about 42.7 ms, which is the step behind buffer counts
  // in the talk-over test.
  auto buffer = std::make_shared<AudioInputBuffer>();
  const auto channels = static_cast<int>(levels.size());
  buffer->format = {rate, channels};
  buffer->frames = platform::AudioInput::bufferFrames;
  buffer->interleaved = interleaved;
  buffer->samples.resize(buffer->frames * levels.size());
  // Channel c is scaled by 1 + 0.01c. The first channel has exactly the level asked for, while a
  // second one asked for 0.2 carries 0.202, the figure the log checks of the audio tests expect.
  // The difference also keeps two channels of equal level apart.
  for (std::size_t i = 0; i < buffer->frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Alternating ±level has exactly that RMS.
      const auto v = static_cast<float>((i % 2 ? -1 : 1) * levels[static_cast<std::size_t>(c)] * (1 + 0.01 * c));
      // Planar samples hold a whole channel after another, interleaved ones a whole frame after
      // another. With two channels, frame 3 of channel 1 is sample 2,051 when planar (2,048 + 3)
      // and sample 7 when interleaved (3 × 2 + 1).
      buffer->samples[interleaved ? i * levels.size() + static_cast<std::size_t>(c) : c * buffer->frames + i] = v;
    }
  return buffer;
}

// The world of one test. Member order matters: `home` comes first because the defaults file lives
// in it, and the coordinator comes last because its services refer to the members above, which
// must exist before it and outlast it.
struct Rig {
  testing::TempHome home;
  ManualScheduler scheduler;
  platform::SimAudioInput input;
  platform::SimSpeechRecognizer recognizer;
  platform::SimSystemAudio systemAudio;
  UserDefaults defaults{home.path() / "defaults.json"};
  RecordingCommandSession session;
  // With automatic granting the answer comes inside the request itself, so one listen() can take
  // the boot to its end. Switched off, the answers pile up in `micRequests` and the test gives
  // them when it likes. Both flags are read at request time, so they can be changed after
  // construction.
  bool autoGrantMic = true;
  bool micGranted = true;
  std::vector<std::function<void(bool)>> micRequests;
  std::unique_ptr<WakeSpeechCoordinator> coordinator;

  // `askAtStart`: the walkthrough is finished, and the launch asks for speech.
  explicit Rig(bool authorize = true, bool askAtStart = true) {
    // Two channels at 48 kHz is the device whose key, 48000x2, the echo cancellation tests look
    // for in the defaults. The authorisation answer below must be set before start(), which may
    // ask for it straight away.
    input.setDeviceFormat({48000, 2});
    recognizer.setAuthorizationAnswer(authorize ? SpeechAuthorization::authorized : SpeechAuthorization::denied);
    coordinator = std::make_unique<WakeSpeechCoordinator>(
        session, WakeSpeechCoordinator::Services{
                     scheduler, scheduler.clock(), input, recognizer, systemAudio, defaults,
                     [this](std::function<void(bool)> answer) {
                       if (autoGrantMic) answer(micGranted);
                       else micRequests.push_back(std::move(answer));
                     },
                     [this](WakeSpeechCoordinator::Task work) { scheduler.after(0, std::move(work)); },
                     nullptr});
    // Authorisation is settled before session changes are followed, and the closing run() delivers
    // whatever was posted to the main thread. Each test therefore begins with no work due.
    coordinator->start(askAtStart);
    coordinator->followSession();
    run();
  }

  // The coordinator goes first, while everything it refers to is still alive. Its shutdown may
  // log, so the flush follows it, and both happen before the members, `home` among them, are
  // destroyed.
  ~Rig() {
    coordinator.reset();
    SpeechLog::flush();  // every line lands in this test's home
  }

  // Runs work that is already due without moving the clock; wait() moves it. Work posted to the
  // main thread is scheduled with a delay of 0, so nothing posted takes effect until one of the
  // two is called.
  void run() { scheduler.runDue(); }
  void wait(double seconds) { scheduler.advance(seconds); }
  // Changes the session only and leaves it to followSession() to tell the coordinator. Tests that
  // need a call without a change of the pair, or several changes with no work run in between, go
  // round this helper.
  void set(bool active, HUDState state) {
    session.set(active, state);
    run();
  }
  void listen() { set(true, HUDState::listening); }
  // This is the newest task, even when it was cancelled or has ended, and a restart changes what
  // it returns. partial() and final() use it unchecked, so recognition must have started once
  // before they are called.
  platform::SimSpeechRecognitionTask* task() { return recognizer.lastTask(); }
  void partial(const std::string& text) {
    task()->partial(text);
    run();
  }
  void final(const std::string& text) {
    task()->final(text);
    run();
  }
  // Delivers through the simulated microphone and then runs the posted work, so the wave, the log
  // and the recogniser's buffer count can be checked right after it.
  void feed(std::shared_ptr<AudioInputBuffer> buffer) {
    input.deliver(std::move(buffer));
    run();
  }
};

// ---- Listening rules ----------------------------------------------------------------------

TEST(WakeSpeechCoordinator, ListensWhileListeningKeepsTheMicrophoneForTheSessionAndStopsItAtItsEnd) {
  Rig rig;
  EXPECT_TRUE(rig.coordinator->speechAuthorized());
  EXPECT_TRUE(logHas("authorization status = 3 (3 = authorized); recognizer=ok available=true onDeviceSupported=true"));
  rig.listen();
  EXPECT_TRUE(rig.coordinator->engineIsRunning());
  EXPECT_TRUE(rig.input.isRunning());
  ASSERT_EQ(rig.recognizer.tasks().size(), 1u);
  EXPECT_TRUE(rig.coordinator->hasRecognitionTask());

  // Thinking is not a listening state: the task is cancelled, not ended, and the live transcript
  // is cleared. Only the microphone carries over to the next command.
  rig.set(true, HUDState::thinking);
  EXPECT_TRUE(rig.task()->cancelled());
  EXPECT_FALSE(rig.coordinator->hasRecognitionTask());
  EXPECT_TRUE(rig.coordinator->engineIsRunning());  // kept between commands
  EXPECT_EQ(rig.session.liveTranscript(), "");

  rig.set(true, HUDState::awaitingConfirm);
  EXPECT_EQ(rig.recognizer.tasks().size(), 2u);
  // A second task but still one start: the confirmation is heard through the microphone that the
  // first command opened. A second attempt here would mean it had been stopped between the two.
  EXPECT_EQ(rig.input.startAttempts(), 1);

  rig.set(false, HUDState::idle);
  EXPECT_FALSE(rig.coordinator->engineIsRunning());
  EXPECT_FALSE(rig.input.isRunning());
  EXPECT_TRUE(logHas("engine stopped (idle, no session)"));
}

TEST(WakeSpeechCoordinator, OneBootServesEveryRequestMadeDuringThePermissionPrompt) {
  Rig rig;
  rig.autoGrantMic = false;
  rig.listen();
  // The state changes while the permission question is still open. This second wish for audio must
  // join the boot under way; otherwise the user would be asked twice and the microphone started
  // twice.
  rig.set(true, HUDState::awaitingConfirm);
  EXPECT_TRUE(rig.coordinator->bootInProgress());
  ASSERT_EQ(rig.micRequests.size(), 1u);
  EXPECT_TRUE(rig.recognizer.tasks().empty());
  EXPECT_GE(rig.recognizer.preparations(), 1) << "the recogniser gets ready while the microphone starts";
  rig.micRequests[0](true);
  rig.run();
  EXPECT_FALSE(rig.coordinator->bootInProgress());
  EXPECT_EQ(rig.input.startAttempts(), 1);
  EXPECT_EQ(rig.recognizer.tasks().size(), 1u);  // the second callback finds the task running
}

// The recogniser's model is let go after a quiet spell without listening, not during a session
// nor before one ever listened, and the next session's listening gets it ready again.
TEST(WakeSpeechCoordinator, TheRecogniserIsReleasedAfterAQuietSpellAndPreparedAtTheNextListening) {
  Rig rig;
  const double spell = WakeSpeechCoordinator::recognizerQuietSpell;
  rig.set(false, HUDState::idle);
  rig.wait(spell * 2);
  EXPECT_EQ(rig.recognizer.releases(), 0) << "nothing was prepared";

  rig.listen();
  const int prepared = rig.recognizer.preparations();
  EXPECT_GE(prepared, 1);
  rig.set(true, HUDState::thinking);
  // Twice the quiet spell passes, 240 s, yet the model stays: what counts is the end of the
  // session, not the time since the last recognition task.
  rig.wait(spell * 2);
  EXPECT_EQ(rig.recognizer.releases(), 0) << "the session goes on";

  rig.set(false, HUDState::idle);
  rig.wait(spell - 1);
  EXPECT_EQ(rig.recognizer.releases(), 0);
  // A session that listens within the spell keeps the model; the spell starts again at its end.
  rig.listen();
  // The first end would release the model 120 s later, and listening came after 119 s. If that
  // earlier timer still ran, it would fire one second into the next wait. The count stays 0 for
  // 119 s more and turns 1 only at the 120th second after this second end.
  rig.set(false, HUDState::idle);
  rig.wait(spell - 1);
  EXPECT_EQ(rig.recognizer.releases(), 0);
  rig.wait(1);
  EXPECT_EQ(rig.recognizer.releases(), 1);
  rig.wait(spell * 3);
  EXPECT_EQ(rig.recognizer.releases(), 1) << "released once";

  rig.listen();
  // The listening inside the spell may already have added one preparation to the number noted
  // earlier. Only a count above `prepared + 1` shows that the release was followed by a new one.
  // The partial below then shows that the recogniser works again.
  EXPECT_GT(rig.recognizer.preparations(), prepared + 1) << "made ready again as the session listens";
  ASSERT_TRUE(rig.task());
  rig.partial("what time is it");
  EXPECT_EQ(rig.session.liveTranscript(), "what time is it");
  rig.set(false, HUDState::idle);
  rig.wait(spell);
  EXPECT_EQ(rig.recognizer.releases(), 2);
}

TEST(WakeSpeechCoordinator, ASessionThatEndsDuringThePromptNeverStartsTheMicrophone) {
  Rig rig;
  rig.autoGrantMic = false;
  rig.listen();
  rig.set(false, HUDState::idle);
  // Permission is granted, but for a session that is gone. The answer has to be weighed against
  // the session as it is now, since acting on the grant alone would open a microphone nobody
  // listens to. It is no failure either, so no error is shown.
  rig.micRequests[0](true);
  rig.run();
  EXPECT_EQ(rig.input.startAttempts(), 0);
  EXPECT_TRUE(rig.recognizer.tasks().empty());
  EXPECT_TRUE(logHas("audio boot skipped: session ended while mic permission was in flight"));
  EXPECT_TRUE(rig.session.errors.empty());
}

TEST(WakeSpeechCoordinator, RefusalsShowTheirTextsAndNeverTouchTheMicrophone) {
  {
    Rig rig(/*authorize=*/false);
    EXPECT_FALSE(rig.coordinator->speechAuthorized());
    rig.listen();
    rig.set(true, HUDState::thinking);
    rig.set(true, HUDState::listening);
    // Three state changes, three times the same text: a refusal is told again on later changes and
    // not just once per launch. Neither the microphone nor the recogniser's model is touched for
    // it.
    EXPECT_EQ(rig.session.errors,
              std::vector<std::string>(3, WakeSpeechCoordinator::speechNotAuthorizedText));
    EXPECT_EQ(rig.input.startAttempts(), 0);
    EXPECT_EQ(rig.recognizer.preparations(), 0);
  }
  {
    Rig rig;
    // Speech is authorised here and the microphone refused, so the session gets the other text.
    // The flag can be set this late because constructing the coordinator asks for no microphone.
    rig.micGranted = false;
    rig.listen();
    EXPECT_EQ(rig.session.errors, std::vector<std::string>{WakeSpeechCoordinator::micRefusedText});
    EXPECT_EQ(rig.input.startAttempts(), 0);
  }
  {
    Rig rig;
    // An authorised recogniser can still be unavailable. It turns so after launch, which means
    // availability has to be looked at when listening starts and cannot be taken from the
    // authorisation settled earlier.
    rig.recognizer.setAvailable(false);
    rig.listen();
    EXPECT_EQ(rig.session.errors, std::vector<std::string>{WakeSpeechCoordinator::recognizerUnavailableText});
  }
}

// Nothing on this system asks the user for speech: with the walkthrough unfinished the launch
// left the recogniser unasked, and the first session that listens asks it and listens; where the
// model is missing the session is told why and how, as a failure that ends it.
TEST(WakeSpeechCoordinator, TheFirstSessionThatListensAsksTheRecogniserNobodyAskedAndListens) {
  {
    Rig rig(/*authorize=*/true, /*askAtStart=*/false);
    EXPECT_FALSE(rig.coordinator->speechAuthorized());
    EXPECT_EQ(rig.recognizer.authorizationRequests(), 0);
    rig.listen();
    EXPECT_EQ(rig.recognizer.authorizationRequests(), 1);
    EXPECT_TRUE(rig.coordinator->speechAuthorized());
    EXPECT_TRUE(rig.coordinator->engineIsRunning());
    EXPECT_NE(rig.task(), nullptr) << "the spoken ask is heard";
    EXPECT_TRUE(rig.session.errors.empty());
    rig.set(true, HUDState::thinking);
    rig.listen();
    EXPECT_EQ(rig.recognizer.authorizationRequests(), 1) << "asked once";
  }
  {
    Rig rig(/*authorize=*/false, /*askAtStart=*/false);
    rig.listen();
    EXPECT_EQ(rig.session.errors, std::vector<std::string>{WakeSpeechCoordinator::speechNotAuthorizedText});
    // The refusal arrives as the answer to a question the listening session asked, so it has to be
    // passed on to that session. It counts as one listening failure and the microphone is never
    // tried.
    EXPECT_EQ(rig.session.listeningFailures, 1);
    EXPECT_EQ(rig.input.startAttempts(), 0);
  }
}

TEST(WakeSpeechCoordinator, AMicrophoneThatCannotStartShowsTheFailureAndRecognisesNothing) {
  Rig rig;
  // The first argument picks the kind of start, with echo cancellation or without. Both are made
  // to fail, so the fallback runs and fails too, as the two log lines show. The user still gets
  // one error, for the boot as a whole.
  rig.input.setStartFails(true, true);
  rig.input.setStartFails(false, true);
  rig.listen();
  EXPECT_FALSE(rig.coordinator->engineIsRunning());
  EXPECT_EQ(rig.session.errors, std::vector<std::string>{WakeSpeechCoordinator::engineFailedText});
  // The waiting recognition is dropped with the failed boot: nothing listens to no audio.
  EXPECT_TRUE(rig.recognizer.tasks().empty());
  EXPECT_TRUE(logHas("engine.start() threw (AEC=true): The microphone did not start."));
  EXPECT_TRUE(logHas("engine.start() threw (AEC=false): The microphone did not start."));
}

TEST(WakeSpeechCoordinator, NarrationCancelsRecognitionThenListensAgainAfterItsSettle) {
  Rig rig;
  rig.listen();
  rig.partial("turn on");
  auto* first = rig.task();
  rig.coordinator->setNarratorSpeaking(true);
  EXPECT_TRUE(first->cancelled());
  // Unlike a move to thinking, which clears the text, an interruption by the voice leaves the
  // words heard so far on screen.
  EXPECT_EQ(rig.session.liveTranscript(), "turn on");  // left as it was
  rig.feed(bufferOf({0.2}));
  EXPECT_EQ(first->appendedBuffers(), 0u);
  rig.coordinator->setNarratorSpeaking(true);  // the same value: nothing
  rig.coordinator->setNarratorSpeaking(false);
  // 0.349 s and then 0.001 s bracket the 0.35 s settle: nothing may start a millisecond early, and
  // the second task must be there when the time is up.
  rig.wait(0.349);
  EXPECT_EQ(rig.recognizer.tasks().size(), 1u);
  rig.wait(0.001);
  ASSERT_EQ(rig.recognizer.tasks().size(), 2u);
  EXPECT_FALSE(rig.task()->cancelled());

  // The first 0.35 s after the voice stopped are never fed.
  rig.coordinator->setNarratorSpeaking(true);
  rig.coordinator->setNarratorSpeaking(false);
  rig.wait(0.2);
  // The session's pair has not changed, so the call is made directly, 0.2 s into the settle, to
  // ask for listening too early. The buffer that follows must not be fed. Another 0.15 s completes
  // the 0.35 s, and the next buffer is the first to get through.
  rig.coordinator->updateCommandListening(true, HUDState::listening);
  rig.feed(bufferOf({0.2}));
  EXPECT_EQ(rig.task()->appendedBuffers(), 0u);
  rig.wait(0.15);
  rig.feed(bufferOf({0.2}));
  EXPECT_EQ(rig.task()->appendedBuffers(), 1u);
}

// A sentence the voice says while the session listens (why the on-device voice answers) may be
// talked over: the user heard above its echo makes the session stop it, and the recogniser starts
// at once, on what the microphone held from before they began where the echo canceller took the
// voice out of it (without one the held sound is both voices at once, and is dropped). Its echo
// alone, or the voice of an answer (said while nothing is listened for), is never taken for the
// user.
TEST(WakeSpeechCoordinator, TheUserTalkingOverASentenceSaidWhileListeningIsHeard) {
  // Each row is one kind of sound at the microphone while the voice plays. `canceller` decides
  // whether what was held may be used, not whether the user is heard: the second row is talked
  // over just like the first.
  struct Case {
    const char* name;
    HUDState state;       // while the voice speaks
    double userLevel;     // from the sixteenth buffer on; 0: nobody talks
    bool talkedOver;
    bool canceller = true;
  };
  const Case cases[] = {
      {"the user talks over it", HUDState::listening, 0.2, true},
      {"the user talks over it, no canceller", HUDState::listening, 0.2, true, false},
      {"its echo alone", HUDState::listening, 0, false},
      {"an answer, said while nothing is listened for", HUDState::speaking, 0.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // A microphone in use by others makes the boot skip echo cancellation, which is how the row
    // without a canceller comes about. It must be set before listen(), because the choice is made
    // at the boot.
    rig.systemAudio.setInputInUseElsewhere(!c.canceller);
    auto voice = std::make_shared<platform::SimAudioOutput>();
    ASSERT_FALSE(voice->start());
    rig.coordinator->listenForEchoOf(voice);
    rig.listen();
    ASSERT_EQ(rig.recognizer.tasks().size(), 1u);
    rig.set(true, c.state);
    rig.coordinator->setNarratorSpeaking(true);
    std::size_t fed = 0;
    // Fifteen buffers, about 0.64 s, hold the voice's echo alone before the user joins in at n =
    // 15. The loop ends with the buffer that makes the session stop the voice, and `fed` includes
    // that one, since it is raised after the body has run.
    for (int n = 0; n < 30 && rig.session.talkOvers == 0; ++n, ++fed) {
      voice->enqueue(std::vector<float>(700, n % 2 ? -0.1f : 0.1f));
      voice->playAll();
      const double user = n >= 15 ? c.userLevel : 0;
      // Echo and user are separate sounds, so their powers add, not their levels. An echo of 0.01
      // with a user of 0.2 gives √(0.0001 + 0.04), about 0.2002; without a user the level stays at
      // 0.01.
      rig.feed(bufferOf({std::sqrt(0.01 * 0.01 + user * user)}));
    }
    EXPECT_EQ(rig.session.talkOvers, c.talkedOver ? 1 : 0);
    // Back to listening while the voice still counts as speaking, as when an answer ends. This
    // alone must not start recognition; the task count below is checked only after the settle.
    if (c.state != HUDState::listening) rig.set(true, HUDState::listening);
    // The session stopped the voice (or it ended by itself).
    rig.coordinator->setNarratorSpeaking(false);
    if (c.talkedOver) {
      // No time has passed since the voice was reported stopped, so a second task here shows that
      // talking over skips the 0.35 s settle which the other rows wait for.
      ASSERT_EQ(rig.recognizer.tasks().size(), 2u) << "the recogniser did not start at once";
      EXPECT_LT(fed, 30u);
      // A moment before the user was heard: 0.7 s of 2,048-frame buffers at 48 kHz.
      const std::size_t held = c.canceller ? std::min<std::size_t>(fed, 7 * 48000 / 10 / 2048) : 0;
      EXPECT_EQ(rig.task()->appendedBuffers(), held) << "what was said over the voice was not handed on as it should";
      rig.feed(bufferOf({0.2}));
      // The next live buffer follows the held ones straight away, so the recogniser gets the
      // user's sentence without a gap between what was held and what is heard now.
      EXPECT_EQ(rig.task()->appendedBuffers(), held + 1);
    } else {
      rig.wait(WakeSpeechCoordinator::narratorSettle);
      ASSERT_EQ(rig.recognizer.tasks().size(), 2u);
      EXPECT_EQ(rig.task()->appendedBuffers(), 0u) << "the voice's own echo went to the recogniser";
    }
  }
}

TEST(WakeSpeechCoordinator, NarrationThatEndsOutsideListeningStartsNothing) {
  Rig rig;
  rig.listen();
  rig.coordinator->setNarratorSpeaking(true);
  // The session moves on while the voice speaks. When the settle ends, the state at that moment
  // decides, not the one in which the voice began, so the count stays at the first task.
  rig.set(true, HUDState::thinking);
  rig.coordinator->setNarratorSpeaking(false);
  rig.wait(1.0);
  EXPECT_EQ(rig.recognizer.tasks().size(), 1u);
}

// ---- Microphone and echo cancellation -----------------------------------------------------

TEST(WakeSpeechCoordinatorEngine, EchoCancellationFirstUnlessTheMicrophoneIsBusy) {
  {
    Rig rig;
    rig.listen();
    EXPECT_TRUE(rig.coordinator->voiceProcessingActive());
    EXPECT_TRUE(logHas("engine attempt (AEC=true) tap format: 48000.0Hz ch=1 interleaved=false common=1"));
    EXPECT_TRUE(logHas("engine started OK (AEC=true)"));
  }
  {
    Rig rig;
    rig.systemAudio.setInputInUseElsewhere(true);
    rig.listen();
    EXPECT_FALSE(rig.coordinator->voiceProcessingActive());
    EXPECT_TRUE(rig.coordinator->engineIsRunning());
    EXPECT_TRUE(logHas("skipping AEC: mic already in use by another app (call in progress?)"));
    // A busy microphone says nothing about the device. If this skip were recorded as a failed
    // topology, echo cancellation would stay off for a day after the other program had finished.
    EXPECT_FALSE(rig.defaults.contains(AECTopologyStore::listKey));
  }
}

TEST(WakeSpeechCoordinatorEngine, AFailedTopologyIsSkippedForADayThenTriedAgainAndUnmarked) {
  Rig rig;
  // Here switching echo cancellation on fails. The microphone still runs without it, and the
  // device's key goes into the list together with the time of the failure, from which the day is
  // counted.
  rig.input.setEchoCancellationFails(true);
  rig.listen();
  EXPECT_FALSE(rig.coordinator->voiceProcessingActive());
  EXPECT_TRUE(rig.coordinator->engineIsRunning());
  auto list = rig.defaults.arrayValue(AECTopologyStore::listKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, nlohmann::json::array({"48000x2"}));
  ASSERT_TRUE(rig.defaults.dictionaryValue(AECTopologyStore::markedAtKey)->contains("48000x2"));
  rig.set(false, HUDState::idle);

  // The canceller would work from here on, but an hour later the mark still holds and it is not
  // even tried. The session is ended before each wait because the choice is made at a boot, and a
  // running microphone would be kept.
  rig.input.setEchoCancellationFails(false);
  rig.wait(3600);
  rig.listen();
  EXPECT_FALSE(rig.coordinator->voiceProcessingActive());
  EXPECT_TRUE(logHas("skipping AEC: known-bad topology 48000x2"));
  rig.set(false, HUDState::idle);

  // With the hour before, 25 hours have passed since the mark. The attempt succeeds and must clear
  // the list and the time alike, so that no stale time is left for a later mark of the same
  // device.
  rig.wait(24 * 3600);
  rig.listen();
  EXPECT_TRUE(rig.coordinator->voiceProcessingActive());
  EXPECT_EQ(*rig.defaults.arrayValue(AECTopologyStore::listKey), nlohmann::json::array());
  EXPECT_FALSE(rig.defaults.dictionaryValue(AECTopologyStore::markedAtKey)->contains("48000x2"));
}

TEST(WakeSpeechCoordinatorEngine, AnEchoCancelledStartThatFailsMarksAndFallsBack) {
  Rig rig;
  // Echo cancellation can be switched on this time, but the microphone will not start with it.
  // That marks the topology as well, and the canceller has to be switched off before the second
  // attempt, which makes two starts in all.
  rig.input.setStartFails(true, true);
  rig.listen();
  EXPECT_TRUE(rig.coordinator->engineIsRunning());
  EXPECT_FALSE(rig.coordinator->voiceProcessingActive());
  EXPECT_FALSE(rig.input.isEchoCancellationEnabled());
  EXPECT_EQ(*rig.defaults.arrayValue(AECTopologyStore::listKey), nlohmann::json::array({"48000x2"}));
  EXPECT_EQ(rig.input.startAttempts(), 2);
}

TEST(WakeSpeechCoordinatorEngine, TheOutputVolumeIsRestoredOnlyWhenItStillSitsAtTheDuckedLevel) {
  struct Case {
    const char* name;
    std::optional<float> userVolume;  // set while listening
    float expected;
  };
  const Case cases[] = {
      {"ducked and untouched", std::nullopt, 0.8f},
      {"changed by the user", 0.3f, 0.3f},
      {"back up by the user", 0.9f, 0.9f},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.systemAudio.setVolume(0.8f);
    // The hook plays the part of echo cancellation lowering the output from 0.8 to 0.5 at the
    // start. The coordinator needs both figures: 0.8 to go back to, and 0.5 to tell at the end
    // whether somebody has moved the volume since.
    rig.input.setStartHook([&] { rig.systemAudio.setVolume(0.5f); });  // echo cancellation ducks
    rig.listen();
    if (c.userVolume) rig.systemAudio.setVolume(*c.userVolume);
    rig.set(false, HUDState::idle);
    EXPECT_FLOAT_EQ(*rig.systemAudio.outputVolume(), c.expected) << c.name;
    // The restoring line may appear only in the row where the volume was left alone. For 0.3 and
    // 0.9 the user's choice stands, so there is nothing to restore and nothing to log.
    EXPECT_EQ(logHas("restored system output volume 0.5 \u2192 0.8 after VPIO teardown"), !c.userVolume) << c.name;
  }
}

TEST(WakeSpeechCoordinatorEngine, WhatTheAssistantPlaysIsTheCancellersFarEnd) {
  auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{22050, 1});
  {
    Rig rig;
    rig.coordinator->listenForEchoOf(output);
    rig.listen();
    ASSERT_TRUE(rig.coordinator->voiceProcessingActive());
    ASSERT_FALSE(output->start());
    output->enqueue(std::vector<float>(2205, 0.1f));
    output->playAll();
    // 2,205 frames are 0.1 s at the output's own 22,050 Hz. The canceller is handed as many frames
    // as were played, although the microphone runs at 48 kHz.
    EXPECT_EQ(rig.input.farEndFrames(), 2205u);
  }
  // Gone with the coordinator: the output no longer feeds anything.
  output->enqueue(std::vector<float>(100, 0.1f));
  // The output outlives the rig on purpose. Nothing is compared here: a tap that survived the
  // coordinator would be called now and reach for a microphone that no longer exists.
  output->playAll();
}

// ---- The audio path -----------------------------------------------------------------------

TEST(WakeSpeechCoordinatorAudio, TheLoudestChannelIsFedAndTheWaveIsDrawn) {
  Rig rig;
  rig.listen();
  rig.feed(bufferOf({0.01, 0.2}));
  ASSERT_EQ(rig.task()->appendedBuffers(), 1u);
  const AudioInputBuffer& fed = rig.task()->lastAppended();
  EXPECT_EQ(fed.format.channelCount, 1);
  const auto stereo = bufferOf({0.01, 0.2});
  auto right = stereo->channel(1);
  // The recogniser gets the louder channel sample for sample, not a mix: the quiet channel at 0.01
  // would only weaken the speech. The comparison buffer can be built anew because the same levels
  // give the same samples.
  EXPECT_EQ(fed.samples, std::vector<float>(right.begin(), right.end()));
  EXPECT_TRUE(logHas("2ch \u2192 mono 48000.0Hz: picked ch=1 rms=0.2020"));
  EXPECT_TRUE(logHas("first STT buffer appended (rms=0.2020 ch=1)"));
  ASSERT_EQ(rig.session.audioBins().size(), 32u);
  for (double b : rig.session.audioBins()) EXPECT_GE(b, 0.03);

  // Interleaved input goes through the converter, which mixes the channels.
  rig.feed(bufferOf({0.1, 0.3}, /*interleaved=*/true));
  const AudioInputBuffer& mixed = rig.task()->lastAppended();
  // The second channel is scaled by 1.01, so the mix is (0.1 + 0.303) / 2 = 0.2015. Interleaved
  // input is thus averaged, where planar input has its loudest channel picked.
  EXPECT_NEAR(std::fabs(mixed.samples[0]), (0.1 + 0.3 * 1.01) / 2, 1e-6);
  EXPECT_TRUE(logHas("downmix (converter) 2ch \u2192 mono 48000.0Hz for recognizer"));
}

TEST(WakeSpeechCoordinatorAudio, WithoutASessionTheWaveRestsAndNothingIsFed) {
  Rig rig;
  rig.listen();
  rig.set(false, HUDState::idle);
  // A buffer still on its way when the session ended.
  rig.coordinator->handleBuffer(bufferOf({0.3}));
  rig.run();
  ASSERT_EQ(rig.session.audioBins().size(), 32u);
  for (double b : rig.session.audioBins()) {
    EXPECT_GE(b, 0.055);
    EXPECT_LE(b, 0.12);
  }
  rig.listen();
  rig.coordinator->setNarratorSpeaking(true);
  const int writes = rig.session.audioBinWrites;
  rig.feed(bufferOf({0.3}));
  EXPECT_EQ(rig.session.audioBinWrites, writes + 1);  // drawn while the assistant speaks
  EXPECT_EQ(rig.task()->appendedBuffers(), 0u);        // but not fed
}

TEST(WakeSpeechCoordinatorAudio, AConfirmationIsHeardWithTheGateClosedAndTheGateOpensOnItsNumbers) {
  Rig rig;
  rig.set(true, HUDState::awaitingConfirm);
  rig.feed(bufferOf({0.001}));
  EXPECT_EQ(rig.task()->appendedBuffers(), 1u);  // the gate is not even calibrated
  // Starts at 1 because the buffer before it was the first, which makes twelve quiet ones. Two
  // loud buffers after them are not enough to open the gate; the third is.
  for (int i = 1; i < 12; ++i) rig.feed(bufferOf({0.001}));
  rig.feed(bufferOf({0.3}));
  rig.feed(bufferOf({0.3}));
  EXPECT_FALSE(logHas("near-field gate opened"));
  rig.feed(bufferOf({0.3}));  // buffer 12 + 3
  EXPECT_TRUE(logHas("near-field gate opened (rms=0.300)"));
  // Twelve quiet and three loud buffers make 15, and every one was fed. A gate that held anything
  // back during a confirmation would lower this count, and a softly spoken yes could be lost.
  EXPECT_EQ(rig.task()->appendedBuffers(), 15u);
}

// ---- Recognition and submit ---------------------------------------------------------------

TEST(WakeSpeechCoordinatorSubmit, ACompleteCommandGoesOutAPauseAfterItsLastHypothesis) {
  Rig rig;
  rig.listen();
  rig.partial("turn on");
  // 0.3 s is too short for the first hypothesis to go out. The longer one then starts the pause
  // afresh, so the submission falls 0.45 s after the second hypothesis, 0.75 s after the first.
  rig.wait(0.3);
  rig.partial("turn on the lights");
  EXPECT_EQ(rig.session.liveTranscript(), "turn on the lights");
  rig.wait(0.449);
  EXPECT_TRUE(rig.session.submitted.empty());
  rig.wait(0.001);
  ASSERT_EQ(rig.session.submitted, std::vector<std::string>{"turn on the lights"});
  EXPECT_TRUE(rig.task()->audioEnded());
  EXPECT_TRUE(rig.coordinator->userTurnCaptureComplete());
  // What the recogniser still says about this command changes nothing.
  rig.final("turn on the lights now");
  rig.wait(2.0);
  EXPECT_EQ(rig.session.liveTranscript(), "turn on the lights");
  EXPECT_EQ(rig.session.submitted.size(), 1u);
  EXPECT_TRUE(logHas("submitting command transcript=\"turn on the lights\" command=\"turn on the lights\" "
                     "peak=\"turn on the lights\""));
}

TEST(WakeSpeechCoordinatorSubmit, ADanglingCommandGoesOutAfterItsSecondStableWindow) {
  Rig rig;
  rig.listen();
  rig.partial("turn on the");
  rig.wait(1.5);
  EXPECT_TRUE(rig.session.submitted.empty());
  EXPECT_TRUE(logHas("submit attempt skipped retry=0: incomplete command=\"turn on the\" peak=\"turn on the\" "
                     "\u2014 waiting for more speech (window 1)"));
  rig.wait(1.499);
  EXPECT_TRUE(rig.session.submitted.empty());
  rig.wait(0.001);
  EXPECT_EQ(rig.session.submitted, std::vector<std::string>{"turn on the"});
  EXPECT_TRUE(logHas("submit attempt accepted retry=0: dangling ending but transcript stable for 2 windows "
                     "\u2014 command=\"turn on the\""));
}

TEST(WakeSpeechCoordinatorSubmit, MoreSpeechDuringTheWaitCompletesTheCommand) {
  Rig rig;
  rig.listen();
  rig.partial("open the");
  rig.wait(1.5);
  // The first window of 1.5 s has just run out without a submission. The new hypothesis no longer
  // ends in a dangling word, so it needs only the short pause and not the rest of a second window:
  // it goes out 1.95 s after the first words.
  rig.partial("open the garage door");
  rig.wait(0.45);
  EXPECT_EQ(rig.session.submitted, std::vector<std::string>{"open the garage door"});
}

TEST(WakeSpeechCoordinatorSubmit, ThePeakOutlivesAShorterRevisionAndTheWakePhraseStays) {
  Rig rig;
  rig.listen();
  rig.partial("Hey Kestro remind me to water the plants at six");
  rig.wait(0.2);
  rig.partial("Hey Kestro remind me to water");
  EXPECT_EQ(rig.coordinator->peakCommandTranscript(), "Hey Kestro remind me to water the plants at six");
  // The pause counts from the shorter revision, because that too is a change, yet what goes out is
  // the longest text heard. Submitting the last hypothesis instead would cut the command down to
  // "remind me to water".
  rig.wait(0.45);
  EXPECT_EQ(rig.session.submitted, std::vector<std::string>{"Hey Kestro remind me to water the plants at six"});
}

TEST(WakeSpeechCoordinatorSubmit, AnEqualLengthRevisionReplacesThePeak) {
  Rig rig;
  rig.listen();
  rig.partial("call bob");
  rig.partial("call rob");
  // Both texts are eight characters long. On a tie the newer one wins, since the recogniser has
  // corrected a word; requiring more length would keep the mistake.
  EXPECT_EQ(rig.coordinator->peakCommandTranscript(), "call rob");
}

TEST(WakeSpeechCoordinatorSubmit, TheWakePhraseAloneIsNeverSubmitted) {
  Rig rig;
  rig.listen();
  rig.partial("Hey Kestro");
  rig.wait(10.0);
  EXPECT_TRUE(rig.session.submitted.empty());
  EXPECT_TRUE(logHas("submit attempt skipped retry=0: wake-only transcript=\"Hey Kestro\""));
}

TEST(WakeSpeechCoordinatorSubmit, ALongCommandIsShownByItsTailButLatchedAndSubmittedWhole) {
  Rig rig;
  rig.listen();
  std::string words;
  while (words.size() < 400) words += "word ";
  // "open " and 395 more characters make 400. The last of them would be a space, so it becomes a
  // z, and the text ends in something that trimming cannot take away. The screen then shows an
  // ellipsis and the last 320 characters, those from position 80 on.
  words = "open " + words.substr(0, 395);
  words.back() = 'z';
  rig.partial(words);
  EXPECT_EQ(rig.session.liveTranscript(), "\u2026" + words.substr(80));
  EXPECT_EQ(rig.coordinator->latchedCommandTranscript(), words);
  EXPECT_EQ(rig.coordinator->peakCommandTranscript(), words);
  rig.wait(WakeSpeechCoordinator::completePause);
  EXPECT_EQ(rig.session.submitted, std::vector<std::string>{words});
}

TEST(WakeSpeechCoordinatorSubmit, RecogniserEndsSubmitRestartOrAreIgnored) {
  {
    Rig rig;  // no speech, with a usable command: submitted at once
    rig.listen();
    rig.partial("what time is it");
    rig.task()->failNoSpeech();
    rig.run();
    // No time has passed since the hypothesis, so it is the recogniser's end that sends the
    // command, not the 0.45 s pause. In the next block "open the" ends in a dangling word and
    // leads to a restart instead.
    EXPECT_EQ(rig.session.submitted, std::vector<std::string>{"what time is it"});
  }
  {
    Rig rig;  // no speech without one: restarted 0.3 s later, the peak shown again
    rig.listen();
    rig.partial("open the");
    rig.task()->failNoSpeech();
    rig.run();
    EXPECT_FALSE(rig.coordinator->hasRecognitionTask());
    // Emptied by hand so that the text seen after the restart must have been put back by the
    // coordinator and cannot be a leftover.
    rig.session.setLiveTranscript("");
    rig.wait(0.299);
    EXPECT_EQ(rig.recognizer.tasks().size(), 1u);
    rig.wait(0.001);
    EXPECT_EQ(rig.recognizer.tasks().size(), 2u);
    EXPECT_EQ(rig.session.liveTranscript(), "open the");
  }
  {
    Rig rig;  // a cancellation in any letter case is the program's own
    rig.listen();
    rig.task()->fail("kLSRErrorDomain", 301, "Recognition request was CANCELED");
    rig.run();
    // One second is well past the restart delay of 0.3 s. Still no second task: restarting after a
    // cancellation would undo the program's own decision to stop listening.
    rig.wait(1.0);
    EXPECT_EQ(rig.recognizer.tasks().size(), 1u);
  }
  {
    Rig rig;  // a final with nothing in it restarts
    rig.listen();
    rig.final(" ");
    rig.wait(0.3);
    EXPECT_EQ(rig.recognizer.tasks().size(), 2u);
  }
}

// ---- Spoken confirmations -----------------------------------------------------------------

TEST(WakeSpeechCoordinatorConfirm, AYesThatStandsStillApprovesAndANoDenies) {
  {
    Rig rig;
    rig.set(true, HUDState::awaitingConfirm);
    rig.partial("yes");
    rig.wait(0.599);
    EXPECT_EQ(rig.session.confirms, 0);
    rig.wait(0.001);
    EXPECT_EQ(rig.session.confirms, 1);
  }
  {
    Rig rig;
    rig.set(true, HUDState::awaitingConfirm);
    rig.final("no");
    // A final needs no 0.6 s of standing still, because it will not change any more: the denial is
    // there without any wait.
    EXPECT_EQ(rig.session.denials, std::vector<std::string>{"user_denied"});
  }
  {
    Rig rig;  // an answer still changing waits for its last form
    rig.set(true, HUDState::awaitingConfirm);
    rig.partial("yes");
    rig.wait(0.4);
    // The first yes would have counted 0.2 s after this change, so its timer must be dropped. The
    // new form is then judged as a whole and denies; a yes inside it is not enough to approve.
    rig.partial("yes wait");
    rig.wait(0.6);
    EXPECT_EQ(rig.session.confirms, 0);
    EXPECT_EQ(rig.session.denials, std::vector<std::string>{"user_denied"});
  }
}

TEST(WakeSpeechCoordinatorConfirm, GoAheadApprovesOnlyWhereTheAssistantCannotHearItself) {
  // "go ahead" may be the assistant's own question heard back: it counts only when the echo
  // canceller runs and the voice output feeds it. A no always counts.
  struct Case {
    const char* name;
    bool cancellerStarts;
    bool voiceConnected;
    bool voiceGone;
    bool approves;
  } cases[] = {
      {"no echo cancellation", false, true, false, false},
      {"a canceller with no far end", true, false, false, false},
      {"a canceller whose voice output is gone", true, true, true, false},
      {"a canceller fed by the voice", true, true, false, true},
  };
  for (const auto& c : cases) {
    auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{22050, 1});
    Rig rig;
    rig.input.setEchoCancellationFails(!c.cancellerStarts);
    if (c.voiceConnected) rig.coordinator->listenForEchoOf(output);
    // Only the caller's reference is dropped. The coordinator does not keep the output alive, so
    // an output that is gone must no longer count as feeding the canceller.
    if (c.voiceGone) output.reset();
    rig.set(true, HUDState::awaitingConfirm);
    ASSERT_EQ(rig.coordinator->voiceProcessingActive(), c.cancellerStarts) << c.name;
    rig.partial("go ahead");
    rig.wait(1.0);
    rig.final("go ahead");
    // The phrase came as a hypothesis that stood for 1 s and again as a final, so neither way may
    // let it through in the first three rows. More than one approval is accepted in the last row,
    // as the recording session stays in the confirmation.
    EXPECT_EQ(rig.session.confirms > 0, c.approves) << c.name;
    rig.partial("no");
    rig.wait(0.6);
    EXPECT_EQ(rig.session.denials, std::vector<std::string>{"user_denied"}) << c.name;
  }
}

TEST(WakeSpeechCoordinatorConfirm, AStablePartialAnswersOnlyTheConfirmationItCameFor) {
  Rig rig;
  rig.set(true, HUDState::awaitingConfirm);
  rig.partial("yes");
  rig.wait(0.3);
  // That confirmation is settled on screen; a new one is asked before the answer stood still.
  rig.coordinator->updateCommandListening(true, HUDState::executing);
  // The session is changed directly, not through the rig, so that no queued work runs between the
  // two confirmations. The old yes would be due 0.3 s into the wait below and would find the
  // session awaiting a confirmation again, but a different one.
  rig.session.set(true, HUDState::executing);
  rig.session.set(true, HUDState::awaitingConfirm);
  rig.coordinator->updateCommandListening(true, HUDState::awaitingConfirm);
  rig.wait(1.0);
  EXPECT_EQ(rig.session.confirms, 0);
}

TEST(WakeSpeechCoordinatorConfirm, AFinalAfterTheConfirmationLeftIsACommand) {
  Rig rig;
  rig.set(true, HUDState::awaitingConfirm);
  rig.session.setState(HUDState::listening);  // the app has moved on; recognition still runs
  // What a final means is decided by the state the session has now, not by the one in which the
  // task was started. The yes must not approve anything after the confirmation has gone.
  rig.final("yes");
  rig.wait(1.0);
  EXPECT_EQ(rig.session.confirms, 0);
}

// ---- The speech log -----------------------------------------------------------------------

TEST(SpeechLogFile, PrivateInOrderNeverThroughALinkAndRotatedPastOneMebibyte) {
  testing::TempHome home;
  const auto file = SpeechLog::fileURL();
  const WallTime at = WallTime(std::chrono::seconds(1'800'000'000));
  SpeechLog::dbg("first", at);
  SpeechLog::dbg("second", at + std::chrono::seconds(1));
  EXPECT_EQ(readLog(), "2027-01-15T08:00:00Z [Kestro][speech] first\n2027-01-15T08:00:01Z [Kestro][speech] second\n");
  // The file may be read and written by its owner alone, whatever the default permissions of the
  // process. The mask keeps the nine ordinary permission bits for the comparison.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Past 1 MiB the file moves to speech.log.1 and a new one starts.
  const std::string big(SpeechLog::rotateAtBytes, 'x');
  ASSERT_TRUE(SpeechLog::appendLine(file, big));
  SpeechLog::dbg("after rotation", at);
  EXPECT_EQ(readLog(), "2027-01-15T08:00:00Z [Kestro][speech] after rotation\n");
  // The rotated file is exactly as long as `big`, so neither the two earlier lines nor an added
  // line break is in it. The line logged afterwards stands alone in the new file.
  EXPECT_EQ(std::filesystem::file_size(home.path() / SpeechLog::rotatedFileName), SpeechLog::rotateAtBytes);

  // A link in its place is left alone, and logging goes on.
  const auto target = home.path() / "elsewhere.txt";
  std::ofstream(target) << "untouched";
  // The real file has to go first, because a link cannot be created where a file already exists.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(target, file);
  SpeechLog::dbg("through a link?", at);
  SpeechLog::flush();
  // The line must be written neither through the link nor in its place: the target keeps its text
  // and the link is still a link. Following it would let the log write into any file the link
  // points to.
  EXPECT_EQ(fs::readFile(target).value_or(""), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

}  // namespace
}  // namespace kestro
