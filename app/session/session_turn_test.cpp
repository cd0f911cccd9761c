// The turn loop with a scripted model: streaming into the caption, the speaking phase, the
// reply and error handlers, the step cap, the budget and pricing.

#include <gtest/gtest.h>

#include "app/llm/llm_call_control.h"
#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "app/session/streamed_reply_buffer.h"
#include "core/session/session_texts.h"
#include "core/spend/provider_prices.h"

namespace kestro {
namespace {

using testing::replyText;
using testing::replyTools;
using testing::SessionRig;

// Runs a session against the scripted rig and records each caption and state change in order. A
// test asks, answers the waiting model step, then reads the session, the receipts, the timing
// lines and the spending.
class SessionTurnTest : public ::testing::Test {
 protected:
  SessionTurnTest() {
    // The vectors are shared with the lambdas because members die in reverse order: captions and
    // states go before rig. A signal sent while the session is torn down still finds a live
    // vector.
    captions = std::make_shared<std::vector<std::string>>();
    auto sink = captions;
    QObject::connect(&session, &HudSession::lastAssistantTextChanged,
                     [sink, s = &session] { sink->push_back(s->lastAssistantText()); });
    states = std::make_shared<std::vector<HUDState>>();
    auto stateSink = states;
    QObject::connect(&session, &HudSession::stateChanged, [stateSink, s = &session] { stateSink->push_back(s->state()); });
  }
  // Opens a session, types the ask and waits until the model is asked.
  void ask(const std::string& words) { rig.ask(words); }
  // The effects of the reply can be read as soon as this returns. Completing a step's answer
  // directly leaves the reply waiting until the rig settles.
  void answer(LLMResult<LLMReply> reply) { rig.answer(std::move(reply)); }
  // Adds up the brain category over the ledger's days; a day without that entry adds nothing. The
  // ledger accumulates, so a test with several priced replies must compare differences.
  double brainSpend() const {
    double total = 0;
    for (const auto& [day, amounts] : rig.spend.ledger().days())
      if (auto it = amounts.find("brain"); it != amounts.end()) total += it->second;
    return total;
  }

  SessionRig rig;
  // Bound to *rig.session, so rig must stay declared above it: members are initialised in
  // declaration order.
  SessionModel& session = *rig.session;
  std::shared_ptr<std::vector<std::string>> captions;
  std::shared_ptr<std::vector<HUDState>> states;
};

TEST_F(SessionTurnTest, AFinalAnswerIsShownSpokenRecordedAndPriced) {
  ask("what's the capital of Portugal");
  EXPECT_EQ(session.state(), HUDState::thinking);
  answer(replyText("Lisbon.", LLMUsage{1200, 300, 40, 25}));

  EXPECT_EQ(session.lastAssistantText(), "Lisbon.");
  EXPECT_EQ(session.state(), HUDState::speaking);
  EXPECT_EQ(rig.speaker.spoken, std::vector<std::string>{"Lisbon."});
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[0].text, "what's the capital of Portugal");
  ASSERT_EQ(rig.receipts.size(), 1u);
  EXPECT_EQ(rig.receipts[0].kind, "llm_chat");
  EXPECT_TRUE(rig.receipts[0].success);
  // input_tokens is the whole prompt: 1200 fresh + 300 read from the cache + 40 written to it =
  // 1540. The two cache parts are then listed again on their own.
  EXPECT_EQ(rig.receipts[0].detail, (std::map<std::string, std::string>{{"provider", "kestro_managed"},
                                                                         {"input_tokens", "1540"},
                                                                         {"cache_read_tokens", "300"},
                                                                         {"cache_creation_tokens", "40"},
                                                                         {"output_tokens", "25"}}));
  // Pricing takes the four counts apart because their rates differ; passing 1540 as plain input
  // would charge cached tokens as fresh ones.
  EXPECT_DOUBLE_EQ(brainSpend(), ProviderPrices::anthropicUSD("claude-haiku-4-5", 1200, 300, 40, 25, rig.clock.now()));
  EXPECT_EQ(session.lastAttemptedUserText(), std::nullopt);
  // Answered: the ask's timing line is written with its marks.
  ASSERT_EQ(rig.askLines.size(), 1u);
  EXPECT_NE(rig.askLines[0].find("llm-sent="), std::string::npos);
  EXPECT_NE(rig.askLines[0].find("first-delta="), std::string::npos);
  EXPECT_NE(rig.askLines[0].find("answered"), std::string::npos);
  EXPECT_FALSE(session.suggestedServer());
  EXPECT_FALSE(session.suggestedComposioApp());
}

TEST_F(SessionTurnTest, TheHoldGrowsWithTheAnswerThenFollowUpListeningOpens) {
  // With the voice off the hold timer alone decides when speaking ends, so the times below are
  // exact.
  rig.settings.setVoiceEnabled(false);
  struct Case {
    std::string answer;
    double hold;
  };
  // The hold does not grow in a straight line: from 2 to 100 characters it gains 1.2 s, from 100
  // to 200 only 0.8 s.
  for (const Case& c : {Case{"OK", 1.0}, Case{std::string(100, 'a'), 2.2}, Case{std::string(200, 'b'), 3.0}}) {
    ask("say something");
    answer(replyText(c.answer));
    ASSERT_EQ(session.state(), HUDState::speaking);
    EXPECT_NEAR(session.timers().speakingHold.armedSeconds(), c.hold, 1e-9);
    // Stops 0.01 s short of the hold and then reaches it: for "OK" the state is checked at 0.99 s
    // and at 1.0 s.
    rig.scheduler.advance(c.hold - 0.01);
    EXPECT_EQ(session.state(), HUDState::speaking);
    rig.scheduler.advance(0.01);
    EXPECT_EQ(session.state(), HUDState::listening) << c.answer.size();
  }
}

TEST_F(SessionTurnTest, ABlankAnswerReturnsToListeningAtOnceWithTheWatchdog) {
  ask("hmm");
  answer(replyText("   "));
  EXPECT_EQ(session.state(), HUDState::listening);
  // No speaking phase was entered, so no hold runs out later to open listening; the blank reply
  // itself has to arm this timer.
  EXPECT_EQ(session.timers().postReplySilenceWatchdog.armedSeconds(), 5.0);
  EXPECT_TRUE(session.chatHistory().size() == 2u);  // the text was not empty, only blank
}

TEST_F(SessionTurnTest, ThreeDeltasBeforeTheMainThreadRunsMakeOneFlush) {
  ask("tell me a story");
  const TextDeltaCallback& onDelta = rig.model.last().onTextDelta;
  // Drops captions the ask itself may have caused, so that the vector holds streamed text alone.
  captions->clear();
  onDelta("");  // an empty fragment is no text yet
  onDelta("Once");
  onDelta(" upon");
  onDelta(" a time");
  EXPECT_TRUE(captions->empty());
  rig.scheduler.runDue();
  // One entry for three fragments: the flush is queued once and copies the text when it runs, so
  // fragments that came after the queueing are in it too.
  EXPECT_EQ(*captions, std::vector<std::string>{"Once upon a time"});
  onDelta(",");
  rig.scheduler.runDue();
  // Once a flush has run, the next delta can queue another, and that one publishes the whole text
  // again, not just the comma.
  EXPECT_EQ(captions->back(), "Once upon a time,");
  rig.profiler.end("test");
  ASSERT_EQ(rig.askLines.size(), 1u);
  const std::string& line = rig.askLines[0];
  // Equal first and last positions mean the mark is not repeated, although more deltas followed
  // the first text.
  EXPECT_EQ(line.find("first-delta="), line.rfind("first-delta="));
}

TEST_F(SessionTurnTest, AFlushOfAnOlderAskOrAnEndedSessionIsDropped) {
  ask("first");
  // Copied, because the second ask makes last() mean another step while the first step's callback
  // is still needed.
  const TextDeltaCallback firstDelta = rig.model.last().onTextDelta;
  ask("second");
  captions->clear();
  firstDelta("stale words");
  rig.scheduler.runDue();
  // The old callback can still be called, so the session has to notice that its ask is no longer
  // current; otherwise stale words would replace the caption of the second ask.
  EXPECT_TRUE(captions->empty());
  const TextDeltaCallback secondDelta = rig.model.last().onTextDelta;
  session.endSession(true);
  // Cleared after the session has ended, so that a caption change made by endSession does not
  // count as a late flush.
  captions->clear();
  secondDelta("late");
  rig.scheduler.runDue();
  EXPECT_TRUE(captions->empty());
}

TEST_F(SessionTurnTest, ASecondAskSupersedesTheFirst) {
  ask("first question");
  auto first = rig.model.steps.back();
  // The first reply is on its way, not yet taken in, when the second ask comes: it is dropped
  // without a trace.
  first->answer.complete(replyText("old answer"));
  ask("second question");
  EXPECT_TRUE(first->control->isCancelled());  // the first exchange is aborted
  EXPECT_EQ(session.turnGeneration(), 2);
  // Lets the completed first reply arrive. Without this the checks below would pass merely because
  // the reply was still waiting.
  rig.settle();
  EXPECT_TRUE(first->ended);
  EXPECT_TRUE(rig.receipts.empty());
  EXPECT_TRUE(session.chatHistory().empty());
  answer(replyText("new answer"));
  EXPECT_EQ(session.lastAssistantText(), "new answer");
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[0].text, "second question");
  EXPECT_EQ(rig.receipts.size(), 1u);
  ASSERT_EQ(rig.askLines.size(), 2u);
  EXPECT_NE(rig.askLines[0].find("superseded"), std::string::npos);
}

// A model call nobody will read is aborted and ends, when the session ends and when the session
// itself goes away.
TEST_F(SessionTurnTest, AnEndedOrDestroyedSessionAbortsItsModelCall) {
  ask("first question");
  auto ended = rig.model.steps.back();
  session.endSession(true);
  EXPECT_TRUE(ended->control->isCancelled());
  ask("second question");
  auto destroyed = rig.model.steps.back();
  EXPECT_FALSE(destroyed->control->isCancelled());
  // Destroys the session while its call is open. The fixture's session reference dangles from here
  // on, so the rest of the test looks at the steps alone.
  rig.session.reset();
  EXPECT_TRUE(destroyed->control->isCancelled());
  // Cancelling is a request; this waits until both calls have really ended.
  EXPECT_TRUE(rig.settle([&] { return ended->ended && destroyed->ended; }));
}

TEST_F(SessionTurnTest, ToolCallsGoToTheToolPipeline) {
  ask("open my notes app");
  // Keeps the tool unfinished, so that the executing state can be seen before the turn moves on.
  rig.tools.hold = true;
  answer(replyTools({"open_app"}));
  ASSERT_EQ(rig.tools.runs.size(), 1u);
  EXPECT_EQ(rig.tools.runs[0]->call.name, "open_app");
  EXPECT_EQ(session.state(), HUDState::executing);
  // The ask is kept while it is unanswered; a final answer clears it.
  EXPECT_EQ(session.lastAttemptedUserText(), "open my notes app");
  EXPECT_TRUE(session.chatHistory().empty());  // no text in a tool-call reply
}

TEST_F(SessionTurnTest, AToolCallCutByTheOutputLimitIsRetriedOnceThenStopped) {
  ask("write the whole report into a file");
  // The second argument marks the reply as cut by the output limit. Its tool call may be
  // incomplete, so the model is asked again and the tool is not run.
  answer(replyTools({"workspace_write_file"}, true));
  ASSERT_TRUE(rig.awaitSteps(2));
  EXPECT_EQ(rig.model.last().userMessage, "(continue 1)");
  ASSERT_GE(session.chatHistory().size(), 2u);
  // Entry 0 is the user's ask; the note about the cut follows it, so the retried call has it in
  // the history.
  EXPECT_EQ(session.chatHistory()[1].text, SessionTexts::outputLimitHistoryNote);
  answer(replyTools({"workspace_write_file"}, true));
  EXPECT_EQ(session.lastAssistantText(), SessionTexts::outputLimitStopped);
  EXPECT_EQ(session.state(), HUDState::speaking);
  EXPECT_EQ(session.lastAttemptedUserText(), std::nullopt);
  EXPECT_EQ(session.mcpStepCount(), 0);
  EXPECT_TRUE(rig.tools.runs.empty());  // no tool was started
}

TEST_F(SessionTurnTest, AFinalAnswerCutByTheOutputLimitSaysSo) {
  ask("explain everything");
  // The text is trimmed to "Part one" before the note is joined on with a dash. The empty reply
  // further down has nothing to join, so there the note is a sentence of its own.
  answer(LLMReply{"  Part one ", LLMUsage{1, 0, 0, 1}, {}, true});
  EXPECT_EQ(session.lastAssistantText(),
            "Part one \u2014 I got cut off by the output limit there; ask me to continue for the rest.");
  ask("and again");
  answer(LLMReply{"", LLMUsage{1, 0, 0, 1}, {}, true});
  EXPECT_EQ(session.lastAssistantText(), "I got cut off by the output limit \u2014 ask me to continue for the rest.");
  EXPECT_EQ(session.state(), HUDState::speaking);
}

TEST_F(SessionTurnTest, AStepCapOfOneStopsTheFirstContinuation) {
  rig.settings.setMcpStepCap(1);
  ask("tidy my desktop");
  answer(replyTools({"list_folder"}, true));
  // The cut tool call wants a continuation, but the first model call has used up the cap of 1, so
  // there is no second call.
  EXPECT_EQ(rig.model.steps.size(), 1u);
  EXPECT_EQ(session.lastAssistantText(), "Stopped after 1 steps \u2014 ask again to continue.");
  EXPECT_EQ(rig.receiptKinds(), (std::vector<std::string>{"llm_chat", "multistep_capped"}));
  // last_tool names the reason for the refused continuation, the output limit, rather than the
  // list_folder call in the reply.
  EXPECT_EQ(rig.receipts[1].detail,
            (std::map<std::string, std::string>{{"last_tool", "max_tokens"}, {"step_cap", "1"}}));
  EXPECT_EQ(session.state(), HUDState::speaking);
}

TEST_F(SessionTurnTest, AtTheCapTheCaptionSoFarKeepsTheStopNoteInParentheses) {
  rig.settings.setMcpStepCap(2);
  rig.tools.hold = true;  // the steps are continued by hand
  ask("find the invoice");
  answer(replyTools({"find_file"}));
  SessionModelTestAccess::continueAfterToolStep(session, "find_file");
  ASSERT_TRUE(rig.awaitSteps(2));
  answer(LLMReply{"Looking in Documents.", LLMUsage{1, 0, 0, 1}, {ToolCall("x", "list_folder", {}, {}, {})}, false});
  // With a cap of 2 the first continuation brought the second model call; this one would bring a
  // third and is stopped. The reply's text is already on show, so the stop note is added below it
  // instead of replacing it.
  SessionModelTestAccess::continueAfterToolStep(session, "list_folder");
  EXPECT_EQ(session.lastAssistantText(),
            "Looking in Documents.\n\n(Stopped after 2 steps \u2014 ask again to continue.)");
}

TEST_F(SessionTurnTest, TheBudgetRefusesANewAskButNeverAContinuation) {
  rig.settings.setDailyBudgetUSD(0);  // no cap: never refuses
  // Puts the spending at 40 dollars, far above the cap of 3 that is set while the ask is running.
  rig.spend.add(40, SpendLedger::Category::brain);
  ask("first");
  answer(replyTools({"screen_snapshot"}, true));
  rig.settings.setDailyBudgetUSD(3);
  // Capped now, but the running ask's next step still goes out.
  ASSERT_TRUE(rig.awaitSteps(2));
  answer(replyText("Done."));
  // Counts taken before the refused ask, so the equalities below show that it made neither a model
  // call nor a receipt.
  const std::size_t steps = rig.model.steps.size();
  const std::size_t receipts = rig.receipts.size();
  session.submitTypedText("another");
  rig.settle();
  EXPECT_EQ(rig.model.steps.size(), steps);
  EXPECT_EQ(rig.receipts.size(), receipts);
  EXPECT_EQ(session.state(), HUDState::error);
  EXPECT_EQ(session.lastError(),
            "Today\u2019s $3.00 is spent. Raise it in Settings \u2192 Spending (the card at the top of the sidebar).");
}

TEST_F(SessionTurnTest, AFailedStepIsShownAndSaidThenListensAndEndsInSilence) {
  ask("what's new");
  answer(LLMCompletionError::http(500, "overloaded"));
  EXPECT_EQ(session.state(), HUDState::error);
  ASSERT_EQ(rig.receipts.size(), 1u);
  EXPECT_FALSE(rig.receipts[0].success);
  // A failed call reports no usage, so the receipt carries the provider without token counts.
  EXPECT_EQ(rig.receipts[0].detail, (std::map<std::string, std::string>{{"provider", "kestro_managed"}}));
  // The user reads and hears a sentence; the receipt log keeps what the server said.
  const std::string sentence = "The model service is having trouble (HTTP 500). Try again in a moment.";
  EXPECT_EQ(session.lastError(), sentence);
  // Said without its status code, which only the display shows.
  EXPECT_EQ(rig.speaker.spoken,
            std::vector<std::string>{"The model service is having trouble. Try again in a moment."});
  EXPECT_EQ(rig.receipts[0].errorMessage, "HTTP 500 \u2014 server replied: overloaded");
  // While the sentence is still being said the microphone stays off, so it is not taken for an ask.
  rig.scheduler.advance(3);
  // 3 s is longer than the 2.5 s pause that follows a failure already said, so it is the
  // unfinished speech that keeps the error up here.
  EXPECT_EQ(session.state(), HUDState::error);
  rig.speaker.finish();
  rig.settle();
  rig.scheduler.advance(0.2);
  rig.settle();
  EXPECT_EQ(session.state(), HUDState::listening);
  // Nothing more said: the session ends instead of listening on.
  rig.scheduler.advance(SessionModel::kSilenceSeconds + 0.1);
  rig.settle();
  EXPECT_FALSE(session.activeSession());
}

TEST_F(SessionTurnTest, AFailureAlreadySaidListensAgainAfter2Point5Seconds) {
  ask("what's new");
  answer(LLMCompletionError::http(404, "no route"));
  // The speech is over at once, which leaves the fixed pause to decide when listening opens.
  rig.speaker.finish();
  rig.settle();
  rig.scheduler.advance(2.49);
  EXPECT_EQ(session.state(), HUDState::error);
  rig.scheduler.advance(0.01);
  rig.settle();
  EXPECT_EQ(session.state(), HUDState::listening);
  rig.scheduler.advance(SessionModel::kSilenceSeconds - 0.5);
  // Words arrive 0.5 s before the silence limit. The next advance ends 0.5 s past it, so a limit
  // that ignored the live transcript would have ended the session.
  session.setLiveTranscript("and what about");
  rig.scheduler.advance(1);
  EXPECT_TRUE(session.activeSession()) << "the user was still talking";
}

TEST_F(SessionTurnTest, WhileTypingAnErrorStaysShown) {
  session.beginSession(SessionStartSource::menu);
  session.setTypingMode(true);
  session.submitTypedText("what's new");
  // Set again after the submit, so that typing mode is on when the error arrives whatever the
  // submit did to it.
  session.setTypingMode(true);
  ASSERT_TRUE(rig.awaitSteps(1));
  answer(LLMCompletionError::noAPIKey());
  // No recovery timer is armed, so the 10 s below, four times the usual 2.5 s pause, change
  // nothing.
  EXPECT_FALSE(session.timers().errorRecovery.isHeld());
  rig.scheduler.advance(10);
  EXPECT_EQ(session.state(), HUDState::error);
}

TEST_F(SessionTurnTest, ACancelledCallEndsSilently) {
  ask("what's new");
  answer(LLMCallControl::cancelledError());
  // The cancellation comes in as an error but is not treated as a failure: the state stays as it
  // was, and neither a receipt nor an error text appears.
  EXPECT_EQ(session.state(), HUDState::thinking);
  EXPECT_TRUE(rig.receipts.empty());
  EXPECT_EQ(session.lastError(), std::nullopt);
}

TEST_F(SessionTurnTest, ARouteToALargeModelRaisesTheLimits) {
  rig.settings.setBrainModel(BrainModel::sonnet);
  // Without a cap the cost of the million-token reply cannot get the second ask refused.
  rig.settings.setDailyBudgetUSD(0);
  ask("hello there");
  EXPECT_EQ(rig.model.last().maxOutputTokens, 8000);
  EXPECT_EQ(rig.model.last().requestTimeoutSeconds, 120);
  EXPECT_EQ(rig.model.last().modelOverride, "claude-sonnet-5");
  EXPECT_EQ(rig.model.last().effort, "low");
  answer(replyText("Hi!", LLMUsage{1000000, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(brainSpend(), ProviderPrices::anthropicUSD("claude-sonnet-5", 1000000, 0, 0, 0, rig.clock.now()));
  // Switching back shows that the limits are chosen for each ask and do not stick from the one
  // before.
  rig.settings.setBrainModel(BrainModel::haiku);
  ask("hello again");
  EXPECT_EQ(rig.model.last().maxOutputTokens, 1024);
  EXPECT_EQ(rig.model.last().requestTimeoutSeconds, 30);
}

TEST_F(SessionTurnTest, AMillionTokensOnTheSmallModelCostWhatItsPricesSay) {
  rig.settings.setDailyBudgetUSD(0);
  struct Case {
    LLMUsage usage;
    double dollars;
  };
  // Each priced row fills one field, so its rate shows alone: a million fresh input tokens cost
  // 1.00, read from the cache 0.10, written to the cache 2.00.
  const Case cases[] = {{{1'000'000, 0, 0, 0}, 1.00}, {{0, 1'000'000, 0, 0}, 0.10}, {{0, 0, 1'000'000, 0}, 2.00},
                        {{0, 0, 0, 0}, 0.0}};
  double before = 0;
  for (const Case& c : cases) {
    ask("price this");
    answer(replyText("Priced.", c.usage));
    EXPECT_NEAR(brainSpend() - before, c.dollars, 1e-12);
    before = brainSpend();
  }
  ask("no usage");
  // A reply without usage adds no cost, and its receipt leaves the token counts out.
  answer(replyText("On-device answer.", std::nullopt));
  EXPECT_EQ(brainSpend(), before);
  EXPECT_EQ(rig.receipts.back().detail, (std::map<std::string, std::string>{{"provider", "kestro_managed"}}));
}

TEST(StreamedReplyBuffer, ReportsTheFirstTextAndOutlivesNoFlush) {
  ManualScheduler scheduler;
  std::vector<std::string> flushed;
  auto buffer = StreamedReplyBuffer::create(scheduler);
  EXPECT_TRUE(buffer->append(""));
  // Still true, because the empty delta before it left the text empty. A caller that marks the
  // first text must therefore skip empty deltas itself.
  EXPECT_TRUE(buffer->append("a"));
  EXPECT_FALSE(buffer->append("b"));
  buffer->scheduleFlush([&](const std::string& text) { flushed.push_back(text); });
  // Dropped together with its callback, since a flush is already pending.
  buffer->scheduleFlush([&](const std::string& text) { flushed.push_back("second " + text); });
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  buffer.reset();  // the call ended before the main thread ran
  // The task is still queued and does run, but it holds only a weak pointer, finds the buffer gone
  // and returns before calling the flush.
  scheduler.runDue();
  EXPECT_TRUE(flushed.empty());
}

}  // namespace
}  // namespace kestro
