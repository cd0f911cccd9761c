// When the session listens, and the timers that keep it open or end it.

#include <gtest/gtest.h>

#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "core/session/session_texts.h"

namespace kestro {
namespace {

using testing::SessionRig;

class SessionListeningTest : public ::testing::Test {
 protected:
  SessionRig rig;
  SessionModel& session = *rig.session;
};

TEST_F(SessionListeningTest, WithTheMicrophoneMutedASessionStaysIdleAndEndsAfter30Seconds) {
  rig.settings.setMicMuted(true);
  session.beginSession(SessionStartSource::menu);
  EXPECT_EQ(session.state(), HUDState::idle);
  EXPECT_EQ(rig.mic.requests, 0);
  rig.scheduler.advance(29.9);
  EXPECT_TRUE(session.activeSession());
  rig.scheduler.advance(0.1);
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionListeningTest, TheIdleCountStartsAnewEachTimeTheSessionReturnsToIdle) {
  rig.settings.setMicMuted(true);
  session.beginSession(SessionStartSource::menu);
  rig.scheduler.advance(20);
  session.setState(HUDState::thinking);
  rig.scheduler.advance(20);
  session.setState(HUDState::idle);
  rig.scheduler.advance(29);
  EXPECT_TRUE(session.activeSession());
  rig.scheduler.advance(1);
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionListeningTest, TheWatchdogWaits12SecondsFirstThenKeepsAContinuingSpeakerOpen) {
  session.beginSession(SessionStartSource::menu);
  ASSERT_EQ(session.state(), HUDState::listening);
  rig.scheduler.advance(11);
  session.setLiveTranscript("turn on the");  // re-arms with 5 s
  EXPECT_EQ(session.timers().postReplySilenceWatchdog.armedSeconds(), 5.0);
  rig.scheduler.advance(4);
  session.setLiveTranscript("turn on the lights in");
  rig.scheduler.advance(4.9);
  EXPECT_TRUE(session.activeSession());
  // Five seconds with the same words: the session ends.
  rig.scheduler.advance(0.1);
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionListeningTest, AWatchdogThatFindsNewWordsReArmsInsteadOfEnding) {
  session.beginSession(SessionStartSource::menu);
  session.setState(HUDState::thinking);
  session.setLiveTranscript("hello");  // outside listening the observer re-arms nothing
  session.setState(HUDState::listening);
  rig.scheduler.advance(12);
  EXPECT_TRUE(session.activeSession());
  EXPECT_EQ(session.timers().postReplySilenceWatchdog.armedSeconds(), 5.0);
  rig.scheduler.advance(5);
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionListeningTest, AWatchdogFiringOutsideListeningDoesNothingAndStaysHeld) {
  session.beginSession(SessionStartSource::menu);
  session.setState(HUDState::speaking);
  rig.scheduler.advance(12);
  EXPECT_TRUE(session.activeSession());
  EXPECT_TRUE(session.timers().postReplySilenceWatchdog.isHeld());
  EXPECT_FALSE(session.timers().postReplySilenceWatchdog.isPending());
}

TEST_F(SessionListeningTest, TypingModeSuspendsSilenceTimersAndEndsAfter30QuietSeconds) {
  int voiceIdleCancels = 0;
  std::vector<bool> reported;
  session.onCancelVoiceIdleTimer = [&] { ++voiceIdleCancels; };
  session.onTypingModeChanged = [&](bool typing) { reported.push_back(typing); };
  session.beginSession(SessionStartSource::menu);
  session.setTypingMode(true);
  EXPECT_EQ(session.state(), HUDState::idle);  // a listening session drops to idle
  EXPECT_EQ(voiceIdleCancels, 1);
  EXPECT_EQ(reported, std::vector<bool>{true});
  EXPECT_FALSE(session.timers().postReplySilenceWatchdog.isHeld());
  rig.scheduler.advance(20);
  session.setTypingDraft("what's the");  // every edit restarts the 30 s
  rig.scheduler.advance(29);
  EXPECT_TRUE(session.activeSession());
  rig.scheduler.advance(1);
  EXPECT_FALSE(session.activeSession());
  EXPECT_FALSE(session.hudVisible());
  EXPECT_TRUE(session.hudSuppressedByUser());
  EXPECT_FALSE(session.hudLingering());
}

TEST_F(SessionListeningTest, LeavingTypingModeListensAgain) {
  session.beginSession(SessionStartSource::menu);
  session.setTypingMode(true);
  session.setTypingDraft("abc");
  session.exitTypingForSpeech();
  EXPECT_FALSE(session.isTypingMode());
  EXPECT_EQ(session.typingDraft(), "");
  EXPECT_EQ(session.state(), HUDState::listening);
  EXPECT_FALSE(session.timers().typingIdle.isHeld());
}

TEST_F(SessionListeningTest, FollowUpListeningWaitsForTheNarrationToFinish) {
  bool ttsActive = false;
  session.isTTSOutputActive = [&] { return ttsActive; };
  session.beginSession(SessionStartSource::menu);
  session.setState(HUDState::speaking);
  rig.narrator.handle(ResponseNarrator::Say{"It is noon."});
  session.cueFollowUpListen();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(session.timers().followUpListen.isPending());
    rig.scheduler.advance(0.1);
  }
  EXPECT_EQ(session.state(), HUDState::speaking);
  rig.speaker.finish();
  rig.settle([&] { return !rig.narrator.hasCurrentSentence(); });
  ttsActive = true;  // the audio is still in flight
  rig.scheduler.advance(0.1);
  EXPECT_EQ(session.state(), HUDState::speaking);
  ttsActive = false;
  rig.scheduler.advance(0.1);
  EXPECT_EQ(session.state(), HUDState::listening);
  EXPECT_EQ(session.timers().postReplySilenceWatchdog.armedSeconds(), 5.0);
  rig.scheduler.advance(5);
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionListeningTest, WithSpokenRepliesOffFollowUpListeningOpensAtOnce) {
  rig.settings.setVoiceEnabled(false);
  session.beginSession(SessionStartSource::menu);
  session.setState(HUDState::speaking);
  session.cueFollowUpListen();
  EXPECT_EQ(session.state(), HUDState::listening);
}

TEST_F(SessionListeningTest, TheFollowUpWindowOpensNothingWhenTheUserStartedSomethingElse) {
  rig.settings.setVoiceEnabled(false);
  session.beginSession(SessionStartSource::menu);
  for (HUDState state : {HUDState::thinking, HUDState::executing, HUDState::awaitingConfirm, HUDState::error}) {
    session.setState(state);
    const int requests = rig.mic.requests;
    session.openFollowUpListenWindow();
    EXPECT_EQ(session.state(), state);
    EXPECT_EQ(rig.mic.requests, requests);
  }
}

TEST_F(SessionListeningTest, ARefusedMicrophoneShowsTheLinuxSentenceAndStays) {
  rig.mic.grantedAtOnce = false;
  session.beginSession(SessionStartSource::menu);
  EXPECT_EQ(session.state(), HUDState::error);
  EXPECT_EQ(session.lastError(), std::string(SessionTexts::microphoneUnavailable));
  rig.scheduler.advance(60);
  EXPECT_TRUE(session.activeSession());  // no recovery, no idle end, no watchdog
  EXPECT_EQ(session.state(), HUDState::error);
}

TEST_F(SessionListeningTest, AMicrophoneAnswerAfterTheSessionEndedOrTypingBeganChangesNothing) {
  rig.mic.hold = true;
  session.beginSession(SessionStartSource::menu);
  session.endSession(true);
  rig.mic.answerNext(true);
  rig.settle();
  EXPECT_EQ(session.state(), HUDState::idle);

  session.beginSession(SessionStartSource::menu);
  session.setTypingMode(true);
  rig.mic.answerNext(true);
  rig.settle();
  EXPECT_EQ(session.state(), HUDState::idle);
}

// A permission answer that lands after an ask began must not put the thinking session back to
// listening, where the first 12 s watchdog would then end it and drop the answer.
TEST_F(SessionListeningTest, AMicrophoneAnswerLandingAfterAnAskBeganLeavesItThinking) {
  rig.mic.hold = true;
  session.startConversation("summarise my unread mail");
  ASSERT_TRUE(rig.awaitSteps(1));
  EXPECT_EQ(session.state(), HUDState::thinking);
  rig.mic.answerNext(true);
  rig.settle();
  EXPECT_EQ(session.state(), HUDState::thinking);
  rig.scheduler.advance(13);  // a slow model: past the first watchdog
  EXPECT_TRUE(session.activeSession());
  rig.model.answer(testing::replyText("Two new messages."));
  rig.settle([&] { return session.state() == HUDState::speaking; });
  EXPECT_EQ(session.lastAssistantText(), "Two new messages.");
}

}  // namespace
}  // namespace kestro
