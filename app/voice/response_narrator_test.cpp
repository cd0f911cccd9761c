/*
 * Drives the narrator with a fake speaker and a manual scheduler, so each test decides when a line
 * ends and how much time passes. say() hands in plain text, and finishLine() ends the current line
 * and runs the event loop so the next can start. The fixture records the speaking changes, the
 * speaker resets and the stored chip marker that the narrator reaches through its hooks.
 */
#include "app/voice/response_narrator.h"

#include <gtest/gtest.h>

#include "app/voice/voice_test_support.h"
#include "core/voice/narration_templates.h"

namespace kestro {
namespace {

using testing::FakeSpeaker;
using Narrator = ResponseNarrator;

ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c1", std::move(name), std::move(arguments), ToolOrigin{}, std::nullopt);
}

class ResponseNarratorTest : public ::testing::Test {
 protected:
  ResponseNarratorTest() {
    testing::ensureCoreApplication();
    make();
  }
  // Called again, this replaces the narrator but leaves chipShownStored as it was, which is how a
  // test plays a restart of the application.
  void make() {
    Narrator::Hooks hooks;
    hooks.voiceEnabled = [this] { return voiceEnabled; };
    hooks.firstTimeChipShown = [this] { return chipShownStored; };
    hooks.markFirstTimeChipShown = [this] { chipShownStored = true; };
    hooks.resetSpeakerOnEndSession = [this] { ++resets; };
    // The narrator reads the scheduler's own clock, so one advance() moves both the repeat window
    // and the chip's timer.
    narrator = std::make_unique<Narrator>(speaker, scheduler, scheduler.clock(), hooks);
    QObject::connect(narrator.get(), &Narrator::isSpeakingChanged, [this] { speakingChanges.push_back(narrator->isSpeaking()); });
  }
  void say(const std::string& text) { narrator->handle(Narrator::Say{text}); }
  // Ends the line being spoken and lets the narrator move on.
  void finishLine() {
    speaker.finish();
    // Ending the line is not enough: the waiting task goes on from the event loop, and only then
    // does the narrator start the next sentence.
    testing::processEventsFor(std::chrono::milliseconds(1));
  }

  FakeSpeaker speaker;
  ManualScheduler scheduler;
  bool voiceEnabled = true;
  bool chipShownStored = false;
  int resets = 0;
  std::vector<bool> speakingChanges;
  // Declared last and so destroyed first: it holds references to the speaker and the scheduler,
  // and its hooks use the members above.
  std::unique_ptr<Narrator> narrator;
};

TEST_F(ResponseNarratorTest, EventsBecomeSentences) {
  // Longer than both budgets, so the failure case is cut at 200 characters and the success case at
  // 600, each followed by an ellipsis.
  const std::string longMessage(900, 'x');
  struct Case {
    Narrator::Event event;
    std::optional<std::string> sentence;
  };
  // A blank text and a failure that consists only of a code block both trim to nothing and give no
  // sentence.
  const Case cases[] = {
      {Narrator::ToolStarted{call("open_app", {{"name", "Notes"}})}, std::nullopt},
      {Narrator::ToolStarted{call("write_in_doc")}, "On it \u2014 opening a fresh doc and writing it out\u2026"},
      {Narrator::AwaitingConfirmation{call("open_url"), "Open the page"}, "Open the page. Say yes or no."},
      {Narrator::ToolFinished{ToolExecutionResult::succeeded(call("find_file"), "Found **two** files.")},
       "Found two files."},
      {Narrator::ToolFinished{ToolExecutionResult::failed(call("find_file"), longMessage)},
       std::string(NarrationTemplates::toolFailurePrefix) + std::string(200, 'x') + "\u2026"},
      {Narrator::ToolFinished{ToolExecutionResult::succeeded(call("find_file"), longMessage)},
       std::string(600, 'x') + "\u2026"},
      {Narrator::ToolFinished{ToolExecutionResult::failed(call("find_file"), "```\ncode\n```")}, std::nullopt},
      {Narrator::Say{"  "}, std::nullopt},
      {Narrator::Say{"See [docs](https://x.example)."}, "See docs."},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrator::narrationText(c.event), c.sentence);
}

TEST_F(ResponseNarratorTest, SpeaksOneSentenceAtATimeAndDropsRepeats) {
  say("Current.");
  say("Current.");  // equals the one being spoken
  say("A.");
  say("B.");
  say("A.");  // only the last queued sentence is compared
  say("A.");  // equals the last queued one
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"Current."}));
  // A, B and the second A wait; the repeated "Current." and the third A were dropped.
  EXPECT_EQ(narrator->queuedCount(), 3u);
  // Four lines end here: the one being spoken and the three queued.
  for (int i = 0; i < 4; ++i) finishLine();
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"Current.", "A.", "B.", "A."}));
  // Speaking stayed on across the hand-overs and went off once, at the end.
  EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(ResponseNarratorTest, ASentenceJustSpokenIsDroppedForFiveSeconds) {
  say("Done.");
  finishLine();
  // At 4.9 s the repeat is dropped, and dropping it does not restart the window. The further 0.1 s
  // brings the time since the line ended to 5.0 s, which is no longer below the limit.
  scheduler.advance(4.9);
  say("Done.");
  EXPECT_EQ(speaker.spoken.size(), 1u);
  scheduler.advance(0.1);
  say("Done.");
  EXPECT_EQ(speaker.spoken.size(), 2u);
}

TEST_F(ResponseNarratorTest, InterruptForgetsTheQueueAndANewSentencePlaysAloneAndWhole) {
  say("One.");
  say("Two.");
  say("Three.");
  say("Four.");
  narrator->interrupt();
  EXPECT_EQ(speaker.stops, 1);
  EXPECT_FALSE(narrator->isSpeaking());
  EXPECT_EQ(narrator->queuedCount(), 0u);
  // A new sentence starts before the interrupted line's task has ended.
  say("Fresh.");
  EXPECT_TRUE(narrator->isSpeaking());
  // Without the generation check the callback of "One." would end "Fresh." here and turn speaking
  // off.
  testing::processEventsFor(std::chrono::milliseconds(5));  // the old line's task ends now
  EXPECT_TRUE(narrator->isSpeaking());
  EXPECT_EQ(narrator->currentText(), "Fresh.");
  EXPECT_EQ(speaker.speaking(), 1u);
  finishLine();
  EXPECT_FALSE(narrator->isSpeaking());
  // "Two.", "Three." and "Four." were still queued at the interrupt and never reached the speaker.
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"One.", "Fresh."}));
}

TEST_F(ResponseNarratorTest, EndSessionInterruptsAndResetsTheSpeaker) {
  say("Bye.");
  narrator->endSession();
  EXPECT_FALSE(narrator->isSpeaking());
  EXPECT_EQ(resets, 1);
}

// The line a narrator still speaks goes with it (its task would otherwise wait for good); a
// narrator with nothing to say leaves the speaker alone.
TEST_F(ResponseNarratorTest, ALineStillSpeakingStopsWithTheNarrator) {
  narrator.reset();
  // With no current sentence the destructor does not call stop(), so a speaker in use elsewhere is
  // not cut off.
  EXPECT_EQ(speaker.stops, 0);
  make();
  say("Still talking.");
  ASSERT_EQ(speaker.speaking(), 1u);
  narrator.reset();
  EXPECT_EQ(speaker.stops, 1);
  EXPECT_EQ(speaker.speaking(), 0u);
}

TEST_F(ResponseNarratorTest, WithVoiceOffNothingHappens) {
  voiceEnabled = false;
  say("Hello.");
  narrator->handle(Narrator::AwaitingConfirmation{call("open_url"), "x"});
  EXPECT_TRUE(speaker.spoken.empty());
  EXPECT_TRUE(speakingChanges.empty());
  // handle() returns before anything is queued, so the one-time chip is not used up while voice is
  // off.
  EXPECT_FALSE(narrator->showFirstTimeChip());
}

TEST_F(ResponseNarratorTest, TheChipShowsOnceForFiveSecondsAndNeverAgain) {
  say("First ever.");
  EXPECT_TRUE(narrator->showFirstTimeChip());
  EXPECT_TRUE(chipShownStored);
  scheduler.advance(4.9);
  EXPECT_TRUE(narrator->showFirstTimeChip());
  scheduler.advance(0.1);
  // The chip's 5 s run from the start of the line, so it goes although the line has not ended yet.
  EXPECT_FALSE(narrator->showFirstTimeChip());
  finishLine();
  say("Second.");
  EXPECT_FALSE(narrator->showFirstTimeChip());
  // After a restart the stored marker keeps it hidden.
  make();
  // The new narrator has no memory of the chip, so only the stored marker can keep it hidden.
  say("After restart.");
  EXPECT_FALSE(narrator->showFirstTimeChip());
}

}  // namespace
}  // namespace kestro
