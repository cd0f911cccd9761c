// The microphone check's questions to the sound server outlive no part of what they read.

#include "app/voice/mic_permission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_system_audio.h"

namespace kestro {
namespace {

TEST(MicPermission, GoingAwayWaitsForTheQuestionStillOutAndItsAnswer) {
  testing::ensureCoreApplication();
  platform::SimSystemAudio audio;
  audio.holdInputLookups(true);  // a sound server slow to answer
  auto permission = std::make_unique<MicPermission>(audio);
  std::atomic<int> answers{0};
  permission->requestIfNeeded([&](bool granted) {
    EXPECT_TRUE(granted);
    ++answers;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return audio.inputLookupsWaiting() == 1; }));
  std::thread server([&] { audio.holdInputLookups(false); });
  permission.reset();
  EXPECT_EQ(answers.load(), 1) << "gone before its question was answered";
  server.join();
}

}  // namespace
}  // namespace kestro
