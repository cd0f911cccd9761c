// Every way an ask of the on-device voice can fail, spoken and typed (as the panel sends a typed
// line), ends the same way: the sentence is shown, said in Kestro's own voice without its status
// code, stays on view while the session listens a few quiet seconds after it, and the session then
// ends. Listening that cannot start is told and ends too.

#include <gtest/gtest.h>

#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "core/hud/hud_state.h"
#include "core/session/session_texts.h"
#include "core/tools/tool_failure_wording.h"

namespace kestro {
namespace {

using testing::SessionRig;
using Args = std::map<std::string, std::string>;

LLMReply replyCall(std::string name, Args args) {
  return LLMReply{"", LLMUsage{50, 0, 0, 10},
                  {ToolCall("t1", std::move(name), std::move(args), ToolOrigin::builtin(), std::nullopt)}, false};
}

// What the panel's caption shows for the session now.
std::optional<HUDHint> panelHint(const SessionModel& s) { return hudHintOf(s, hudPhaseOf(s, false), false, false); }

std::optional<HUDHint> failureHint(const std::string& sentence) {
  return HUDHint{sentence, std::string(HUDHintText::errorTag), HUDHintTint::fault};
}

struct Failure {
  const char* name;
  std::function<void(SessionRig&)> arrange;  // before the ask
  std::function<void(SessionRig&)> fail;     // after the ask reached the model (unless refused before)
  std::string shown;
  std::string said;
  bool reachesModel = true;
};

std::vector<Failure> failures() {
  const std::string timedOut = "The request to 127.0.0.1 timed out after 120 seconds without progress.";
  return {
      {"the daily budget is spent", [](SessionRig& rig) { rig.spend.add(3.5, SpendLedger::Category::brain); }, nullptr,
       SessionTexts::budgetRefusal(3), SessionTexts::budgetRefusal(3), false},
      {"the model picks an unknown tool", nullptr,
       [](SessionRig& rig) { rig.answer(replyCall("fly_away", {})); }, std::string(ToolFailureWording::unknownTool),
       std::string(ToolFailureWording::unknownTool)},
      {"the call is blocked", nullptr,
       [](SessionRig& rig) { rig.answer(replyCall("run_app_action", {{"app", "Nope"}, {"action", "x"}})); },
       "Kestro can't do \u201cx\u201d in Nope \u2014 it's not an allowed action.",
       "Kestro can't do \u201cx\u201d in Nope \u2014 it's not an allowed action."},
      {"the tool fails",
       [](SessionRig& rig) {
         rig.settings.setEagerActions(true);
         rig.tools.byName["open_app"] = {false, "Notes isn't installed (HTTP 404)."};
       },
       [](SessionRig& rig) {
         rig.answer(replyCall("open_app", {{"name", "Notes"}}));
         rig.settle([&] { return rig.session->state() == HUDState::error; });
       },
       "Notes isn't installed (HTTP 404).", "That didn't work \u2014 Notes isn't installed."},
      {"the confirmation gets no answer", nullptr,
       [](SessionRig& rig) {
         rig.answer(replyCall("send_imessage", {{"to", "Mom"}, {"text", "hi"}}));
         ASSERT_EQ(rig.session->state(), HUDState::awaitingConfirm);
         rig.speaker.finish();  // the question was asked aloud
         rig.settle();
         rig.scheduler.advance(25.0);  // the question's 25 s, to the moment
       },
       std::string(SessionTexts::confirmationUnanswered), std::string(SessionTexts::confirmationUnanswered)},
      {"the model refuses the request", nullptr,
       [](SessionRig& rig) { rig.answer(LLMCompletionError::http(404, "no route")); },
       "The model service refused the request (HTTP 404).", "The model service refused the request."},
      {"the model never answers",
       nullptr,
       [timedOut](SessionRig& rig) {
         // No bare cloud while it waits: after ten seconds the caption says so, and so does the voice.
         rig.scheduler.advance(SessionTexts::slowReplyNoticeSeconds - 0.1);
         EXPECT_EQ(rig.session->transientAudioNotice(), std::nullopt);
         EXPECT_TRUE(rig.speaker.spoken.empty());
         rig.scheduler.advance(0.1);
         EXPECT_EQ(rig.session->transientAudioNotice(), std::string(SessionTexts::slowReplyNotice));
         EXPECT_EQ(panelHint(*rig.session),
                   (HUDHint{std::string(SessionTexts::slowReplyNotice), std::nullopt, std::nullopt}));
         EXPECT_EQ(rig.speaker.spoken, std::vector<std::string>{std::string(SessionTexts::slowReplyNotice)});
         rig.speaker.finish();
         rig.settle();
         rig.scheduler.advance(110);
         rig.answer(LLMCompletionError::transport(LLMCompletionError::Transport::timedOut, timedOut));
         EXPECT_EQ(rig.session->transientAudioNotice(), std::nullopt);
       },
       // The panel keeps the address and the seconds; the voice says what a listener can use.
       timedOut, "The model took too long to answer."},
  };
}

TEST(SessionFailure, EveryFailedAskIsShownSaidKeptOnViewAndEndsTheSessionOnceQuiet) {
  for (const Failure& failure : failures()) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(failure.name) + (typed ? ", typed" : ", spoken"));
      SessionRig rig;
      rig.frontmostApp = "Mail";
      rig.settings.setEagerActions(false);
      if (failure.arrange) failure.arrange(rig);
      SessionModel& s = *rig.session;
      const std::string words = "check my notes";
      if (typed) {
        // As the panel does it: the typing row open, its line sent through the session.
        s.beginSession(SessionStartSource::globalKeyTap);
        s.setTypingMode(true);
        s.setTypingDraft(words);
        s.submitTypedText(words);
      } else {
        s.beginSession(SessionStartSource::globalKeyTap);
        rig.settle();
        ASSERT_EQ(s.state(), HUDState::listening);
        s.setLiveTranscript(words);
        s.submitTranscriptToLLM();
      }
      if (failure.reachesModel) {
        ASSERT_TRUE(rig.awaitSteps(1));
      } else {
        rig.settle();
        EXPECT_TRUE(rig.model.steps.empty());
      }
      if (failure.fail) failure.fail(rig);
      if (::testing::Test::HasFatalFailure()) return;

      // Shown and said.
      EXPECT_EQ(s.state(), HUDState::error);
      EXPECT_EQ(s.lastError(), failure.shown);
      EXPECT_EQ(panelHint(s), failureHint(failure.shown));
      ASSERT_FALSE(rig.speaker.spoken.empty());
      EXPECT_EQ(rig.speaker.spoken.back(), failure.said);
      const std::size_t lines = rig.speaker.spoken.size();

      // Said: the session listens a few quiet seconds for what the user says next, the failure
      // still on view, and then ends by itself.
      rig.speaker.finish();
      rig.settle();
      rig.scheduler.advance(SessionModel::kErrorRecoverySeconds);
      rig.settle();
      EXPECT_EQ(s.state(), HUDState::listening);
      EXPECT_EQ(panelHint(s), failureHint(failure.shown));
      rig.scheduler.advance(SessionModel::kSilenceSeconds - 0.1);
      EXPECT_TRUE(s.activeSession());
      EXPECT_EQ(panelHint(s), failureHint(failure.shown));
      rig.scheduler.advance(0.1);
      EXPECT_FALSE(s.activeSession());
      EXPECT_FALSE(s.hudVisible());
      EXPECT_EQ(rig.speaker.spoken.size(), lines) << "said once";
    }
  }
}

// A slow answer is waited for in words; when it comes, the line about waiting stops for it.
TEST(SessionFailure, TheWordsOfASlowAnswerCutTheLineAboutWaitingForThem) {
  SessionRig rig;
  SessionModel& s = *rig.session;
  rig.ask("what's new");
  rig.scheduler.advance(SessionTexts::slowReplyNoticeSeconds);
  ASSERT_EQ(rig.speaker.spoken, std::vector<std::string>{std::string(SessionTexts::slowReplyNotice)});
  ASSERT_EQ(rig.speaker.speaking(), 1u);
  rig.answer(testing::replyText("Nothing much."));
  EXPECT_EQ(s.transientAudioNotice(), std::nullopt);
  EXPECT_EQ(rig.speaker.stops, 1) << "the line about waiting went on over the answer";
  rig.settle();
  EXPECT_EQ(rig.speaker.spoken.back(), "Nothing much.");
}

TEST(SessionFailure, ANewAskAfterAFailureTakesTheDisplayAndIsNotEnded) {
  SessionRig rig;
  SessionModel& s = *rig.session;
  rig.ask("what's new");
  rig.answer(LLMCompletionError::http(503, "busy"));
  rig.speaker.finish();
  rig.settle();
  rig.scheduler.advance(SessionModel::kErrorRecoverySeconds);
  rig.settle();
  ASSERT_EQ(s.state(), HUDState::listening);
  // The user speaks again while the failure is on view: the new ask clears it and runs.
  s.setLiveTranscript("and the weather");
  s.submitTranscriptToLLM();
  ASSERT_TRUE(rig.awaitSteps(2));
  EXPECT_EQ(s.lastError(), std::nullopt);
  rig.scheduler.advance(30);
  EXPECT_TRUE(s.activeSession());
  EXPECT_EQ(s.state(), HUDState::thinking);
}

TEST(SessionFailure, ListeningThatCannotStartIsToldAndEndsWithoutListeningAgain) {
  SessionRig rig;
  rig.mic.grantedAtOnce = false;
  SessionModel& s = *rig.session;
  s.beginSession(SessionStartSource::globalKeyTap);
  rig.settle();
  EXPECT_EQ(s.state(), HUDState::error);
  EXPECT_EQ(s.lastError(), std::string(SessionTexts::microphoneUnavailable));
  ASSERT_EQ(rig.speaker.spoken, std::vector<std::string>{std::string(SessionTexts::microphoneUnavailable)});
  EXPECT_EQ(rig.mic.requests, 1);
  rig.speaker.finish();
  rig.settle();
  rig.scheduler.advance(SessionModel::kErrorRecoverySeconds + SessionModel::kSilenceSeconds - 0.1);
  EXPECT_TRUE(s.activeSession());
  rig.scheduler.advance(0.1);
  EXPECT_FALSE(s.activeSession());
  EXPECT_EQ(rig.mic.requests, 1) << "nothing asked the microphone again";
  EXPECT_EQ(rig.speaker.spoken.size(), 1u);

  // The listener's own failures take the same ending; without a session they are only noted.
  SessionRig listener;
  listener.session->failListening("Speech recognizer unavailable.");
  EXPECT_EQ(listener.session->state(), HUDState::idle);
  EXPECT_TRUE(listener.speaker.spoken.empty());
  listener.session->beginSession(SessionStartSource::globalKeyTap);
  listener.settle();
  listener.session->failListening("Speech recognizer unavailable.");
  EXPECT_EQ(listener.session->state(), HUDState::error);
  EXPECT_EQ(listener.speaker.spoken, std::vector<std::string>{"Speech recognizer unavailable."});
}

// Why the on-device voice answers is said as the session starts to listen: the user's first words
// are waited for from when it has been said and the session listens, whichever comes last (the
// microphone's answer may come before the sentence, while it is said or after it), and the notice
// goes after its time.
TEST(SessionFailure, WhatIsSaidInPassingDoesNotEatTheWaitForTheFirstWords) {
  enum class Grant { beforeTheSentence, whileItIsSaid, afterItWasSaid };
  for (const Grant grant : {Grant::beforeTheSentence, Grant::whileItIsSaid, Grant::afterItWasSaid}) {
    SCOPED_TRACE(static_cast<int>(grant));
    SessionRig rig;
    rig.mic.hold = grant != Grant::beforeTheSentence;
    SessionModel& s = *rig.session;
    s.beginSession(SessionStartSource::globalKeyTap);
    rig.settle();
    ASSERT_EQ(s.state(), grant == Grant::beforeTheSentence ? HUDState::listening : HUDState::idle);
    const std::string why = "Kestro voice is unavailable for this account right now.";
    s.tellInPassing(why);
    EXPECT_EQ(s.transientAudioNotice(), why);
    EXPECT_EQ(rig.speaker.spoken, std::vector<std::string>{why});
    rig.scheduler.advance(SessionModel::kFirstSilenceSeconds + 3);  // a long sentence
    EXPECT_TRUE(s.activeSession());
    EXPECT_EQ(s.transientAudioNotice(), std::nullopt) << "the notice has had its time";
    if (grant == Grant::whileItIsSaid) {
      rig.mic.answerNext(true);
      rig.settle();
    }
    rig.speaker.finish();
    rig.settle();
    if (grant == Grant::afterItWasSaid) {
      rig.scheduler.advance(SessionModel::kFirstSilenceSeconds);
      EXPECT_TRUE(s.activeSession()) << "ended before it listened";
      rig.mic.answerNext(true);
      rig.settle();
    }
    ASSERT_EQ(s.state(), HUDState::listening);
    rig.scheduler.advance(SessionModel::kFirstSilenceSeconds - 0.2);
    EXPECT_TRUE(s.activeSession());
    rig.scheduler.advance(0.3);
    EXPECT_FALSE(s.activeSession()) << "nothing said after it: the session ends as any quiet start does";
  }
}

TEST(SessionFailure, WhileTypingTheFailureStaysAboveTheRowUntilTypingEnds) {
  SessionRig rig;
  SessionModel& s = *rig.session;
  rig.ask("what's new");
  rig.answer(LLMCompletionError::http(404, "no route"));
  // The user opens the typing row while the failure is said: it stays above the row.
  s.setTypingMode(true);
  rig.speaker.finish();
  rig.settle();
  rig.scheduler.advance(20);
  EXPECT_TRUE(s.activeSession());
  EXPECT_EQ(s.state(), HUDState::error);
  EXPECT_EQ(panelHint(s), failureHint("The model service refused the request (HTTP 404)."));
  EXPECT_EQ(inputRowMode(HUDPhase::error, s.isTypingMode()), HUDInputRowMode::active);
  // Done typing without an ask: the ending goes on.
  s.setTypingMode(false);
  rig.scheduler.advance(SessionModel::kErrorRecoverySeconds);
  rig.settle();
  EXPECT_EQ(s.state(), HUDState::listening);
  rig.scheduler.advance(SessionModel::kSilenceSeconds);
  EXPECT_FALSE(s.activeSession());
}

}  // namespace
}  // namespace kestro
