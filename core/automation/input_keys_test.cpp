/*
 * Checks the keysym tables, the splitting of scroll plans and the wording of the engines'
 * sentences. The cases are plain values, so no display or input device is needed.
 */
#include <gtest/gtest.h>

#include "core/automation/input_keys.h"

namespace kestro {
namespace {

using namespace InputKeys;

TEST(InputKeys, KeySymsOfTheFourteenKeysAndTheZoomShortcuts) {
  EXPECT_EQ(keySym(KeyPressCommand::return_), 0xff0du);
  EXPECT_EQ(keySym(KeyPressCommand::delete_), 0xff08u);       // backwards: BackSpace
  EXPECT_EQ(keySym(KeyPressCommand::forwardDelete), 0xffffu);  // Delete
  EXPECT_EQ(keySym(KeyPressCommand::pageDown), 0xff56u);
  // Goes through the whole list of keys, so a key listed there without a keysym fails here,
  // because keySym answers 0 for it; rawValue names the culprit.
  for (KeyPressCommand k : allKeyPressCommands()) EXPECT_NE(keySym(k), 0u) << rawValue(k);
  EXPECT_EQ(zoomKeySym(ZoomCommand::Out), 0x2du);
  EXPECT_EQ(zoomKeySym(ZoomCommand::In), 0x3du);
  EXPECT_EQ(zoomKeySym(ZoomCommand::Reset), 0x30u);
  EXPECT_EQ(zoomWord(ZoomCommand::Reset), "to actual size");
}

TEST(InputKeys, WheelStepsOfThePlans) {
  struct Case {
    ScrollPlan plan;
    int step, delta, remainderAfterAll;
    std::string_view word;
  };
  // The first four plans divide evenly and leave nothing. The last is built by hand so that it
  // does not: 4 events of 2 lines cover 8 of 10. Delta is negative for down and right, where the
  // plan's lines are positive.
  const Case cases[] = {
      {ScrollPlan::make(ScrollPlan::Direction::Up, ScrollPlan::Amount::Line), 3, 3, 0, "up"},
      {ScrollPlan::make(ScrollPlan::Direction::Down, ScrollPlan::Amount::Page), 5, -5, 0, "down"},
      {ScrollPlan::make(ScrollPlan::Direction::Right, ScrollPlan::Amount::Page), 5, -5, 0, "right"},
      {ScrollPlan::make(ScrollPlan::Direction::Left, ScrollPlan::Amount::Half), 5, 5, 0, "left"},
      {ScrollPlan{ScrollPlan::Axis::Vertical, 10, 4}, 2, -2, 2, "down"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wheelSteps(c.plan).stepSize, c.step);
    EXPECT_EQ(wheelSteps(c.plan).delta, c.delta);
    // Passing the plan's own tick count asks what is left after a complete run.
    EXPECT_EQ(remainderAfter(c.plan, c.plan.ticks), c.remainderAfterAll);
    EXPECT_EQ(directionWord(c.plan), c.word);
  }
  // Stopped after one of four ticks: the rest is left (the engine posts it only when no
  // button is held).
  EXPECT_EQ(remainderAfter(ScrollPlan{ScrollPlan::Axis::Vertical, 10, 4}, 1), 8);
}

TEST(InputKeys, Sentences) {
  EXPECT_EQ(clickedSentence("left", {512.7, 300.2}), "Clicked at 512,300.");
  // A negative coordinate shows the direction of the cut: -3.5 becomes -3, where rounding down
  // would give -4.
  EXPECT_EQ(clickedSentence("right", {-3.5, 0}), "Right-clicked at -3,0.");
  EXPECT_EQ(clickedSentence("double", {1, 2}), "Double-clicked at 1,2.");
  EXPECT_EQ(clickFailedSentence({512.7, 300.2}), "Couldn't synthesize the click at 512,300.");
  // The expected text takes the key's name from displayName, so this fixes the sentence around the
  // name and not the name itself.
  EXPECT_EQ(keyFailedSentence(KeyPressCommand::return_), "Couldn't synthesize the " +
                                                             std::string(displayName(KeyPressCommand::return_)) +
                                                             " keypress.");
  // The longest zoom word shows that the phrase still reads well inside the sentence.
  EXPECT_EQ(zoomFailedSentence(ZoomCommand::Reset), "Couldn't synthesize the zoom to actual size keypress.");
  // The function adds the colon and the full stop, so callers pass both parts without end
  // punctuation.
  EXPECT_EQ(unavailableSentence("click the screen", "no X display is set"),
            "Kestro can't click the screen: no X display is set.");
}

}  // namespace
}  // namespace kestro
