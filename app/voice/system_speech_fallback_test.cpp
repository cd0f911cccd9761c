/*
 * Drives the fallback through a simulated voice whose finish, failure and late events the tests
 * trigger by hand, and checks what each waiting caller receives. Results arrive through the event
 * loop, so the tests wait for them instead of reading them at once. A last test checks the output
 * volume wrapper against simulated system audio.
 */
#include "app/voice/system_speech_fallback.h"

#include <gtest/gtest.h>

#include "app/voice/system_output_volume.h"
#include "app/voice/voice_test_support.h"
#include "platform/sim/sim_system_audio.h"
#include "platform/sim/sim_system_voice.h"

namespace kestro {
namespace {

using testing::start;

class SystemSpeechFallbackTest : public ::testing::Test {
 protected:
  SystemSpeechFallbackTest() {
    testing::ensureCoreApplication();
    auto owned = std::make_unique<platform::SimSystemVoice>();
    // Ownership moves to the fallback on the next line; the raw pointer stays valid for as long as
    // the fallback keeps the voice.
    voice = owned.get();
    fallback = std::make_unique<SystemSpeechFallback>(std::move(owned), [] { return std::string("en-GB"); });
  }
  platform::SimSystemVoice* voice = nullptr;
  std::unique_ptr<SystemSpeechFallback> fallback;
};

TEST_F(SystemSpeechFallbackTest, SpeaksWithTheRateVolumeAndLanguageAndWaitsForTheEnd) {
  fallback->setSpeed(1.0);
  fallback->setVolume(0.6);
  auto outcome = start(fallback->speak("Hello \u201Cthere\u201D"));
  ASSERT_TRUE(voice->current().has_value());
  const platform::SystemUtterance u = *voice->current();
  EXPECT_EQ(u.text, "Hello \u201Cthere\u201D");
  EXPECT_EQ(u.wordsPerMinute, 161);  // rate 0.46
  EXPECT_DOUBLE_EQ(u.volume, 0.6);
  EXPECT_EQ(u.language, "en-GB");
  // Turning the event loop gives a premature completion the chance to show itself.
  testing::processEventsFor(std::chrono::milliseconds(10));
  EXPECT_FALSE(outcome->has_value());
  voice->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, SpeakOutcome::spoken());

  fallback->setSpeed(0.2);
  fallback->setVolume(4);
  // Both out-of-range values are pulled to the nearest limit: 0.2 to 0.8 and 4 to 1.0.
  EXPECT_EQ(fallback->speed(), 0.8);
  EXPECT_EQ(fallback->volume(), 1.0);
  auto slow = start(fallback->speak("slow"));
  // 161 and 140 are both 350 times the rate: 0.46 × 350 and 0.40 × 350.
  EXPECT_EQ(voice->current()->wordsPerMinute, 140);  // rate 0.40
  voice->fail("no voice data");
  ASSERT_TRUE(testing::waitUntil([&] { return slow->has_value(); }));
  EXPECT_EQ(**slow, SpeakOutcome::failed(SpeechError::systemVoice("no voice data")));
}

TEST_F(SystemSpeechFallbackTest, StopAndANewLineReleaseTheWaitingCaller) {
  fallback->stop();  // nothing playing: nothing happens
  // The voice is told to stop even with no caller waiting; only the release of callers has nothing
  // to do.
  EXPECT_EQ(voice->stopCount(), 1);

  auto first = start(fallback->speak("first"));
  fallback->stop();
  ASSERT_TRUE(testing::waitUntil([&] { return first->has_value(); }));
  EXPECT_EQ(**first, SpeakOutcome::cancelled());

  auto cut = start(fallback->speak("cut off"));
  auto next = start(fallback->speak("next"));
  ASSERT_TRUE(testing::waitUntil([&] { return cut->has_value(); }));
  EXPECT_EQ(**cut, SpeakOutcome::cancelled());
  EXPECT_EQ(voice->current()->text, "next");
  voice->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return next->has_value(); }));
  EXPECT_EQ(**next, SpeakOutcome::spoken());
}

TEST_F(SystemSpeechFallbackTest, ALateEventOfTheOldLineLeavesTheNewLinesCallerWaiting) {
  auto old = start(fallback->speak("old line"));
  // Kept now, because current() describes the new line once that has begun.
  const std::uint64_t oldId = voice->current()->id;
  auto fresh = start(fallback->speak("new line"));
  // The engine reports the old line's end once more, after the new line began.
  voice->deliver({platform::SystemVoiceEvent::Kind::cancelled, oldId, {}});
  voice->deliver({platform::SystemVoiceEvent::Kind::finished, oldId, {}});
  // Starting the new line already released the old caller and removed its id, so both late events
  // find no waiter and are dropped.
  testing::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(old->has_value());
  EXPECT_FALSE(fresh->has_value());
  voice->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return fresh->has_value(); }));
  EXPECT_EQ(**fresh, SpeakOutcome::spoken());
}

TEST(SystemOutputVolume, ReadsAndSetsTheDefaultOutput) {
  platform::SimSystemAudio audio;
  SystemOutputVolume volume(audio);
  volume.set(1.7f);
  EXPECT_EQ(volume.current(), 1.0f);
  volume.set(-0.2f);
  EXPECT_EQ(volume.current(), 0.0f);
  audio.setMuted(true);
  EXPECT_EQ(volume.isMuted(), true);

  audio.setSettable(false);
  const int writes = audio.writeCount();
  volume.set(0.5f);
  EXPECT_EQ(audio.writeCount(), writes);
  // Still the 0 written by the −0.2 above: the refused 0.5 left no trace.
  EXPECT_EQ(volume.current(), 0.0f);

  audio.setHasOutput(false);
  EXPECT_EQ(volume.current(), std::nullopt);
  EXPECT_EQ(volume.isMuted(), std::nullopt);
}

}  // namespace
}  // namespace kestro
