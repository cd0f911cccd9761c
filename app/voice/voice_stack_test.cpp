#include "app/voice/voice_stack.h"

#include <gtest/gtest.h>

#include "app/base/user_defaults.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/fake_tts_service.h"
#include "app/testing/temp_home.h"
#include "app/voice/response_narrator.h"
#include "app/voice/routing_speaker.h"
#include "app/voice/streaming_audio_player.h"
#include "app/voice/system_speech_fallback.h"
#include "app/voice/voice_test_support.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_mp3_decoder.h"
#include "platform/sim/sim_system_voice.h"

namespace kestro {
namespace {

class VoiceStackTest : public ::testing::Test {
 protected:
  VoiceStackTest() {
    testing::ensureCoreApplication();
    settings.setTtsVolume(0.3);
    settings.setSpeechSpeed(1.2);
    VoiceStack::Backends backends;
    backends.speechOutput = speechOutput;
    auto voiceOutput = std::make_shared<platform::SimAudioOutput>();
    backends.systemVoiceOutput = voiceOutput;
    auto voice = std::make_unique<platform::SimSystemVoice>();
    systemVoice = voice.get();
    backends.systemVoice = std::move(voice);
    backends.cueOutput = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
    backends.makeDecoder = [] { return std::make_unique<platform::SimMp3Decoder>(); };
    stack = std::make_unique<VoiceStack>(VoiceStack::Services{settings, keychain, spend, http, scheduler, clock},
                                         std::move(backends), tts.baseURL());
    QObject::connect(stack.get(), &VoiceStack::voiceOutputMayHaveChanged, [this] { ++mayHaveChanged; });
  }

  testing::TempHome home;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  AppSettings settings{defaults, keychain, clock};
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  testing::FakeTtsService tts;
  HttpClient http;
  std::shared_ptr<platform::SimAudioOutput> speechOutput = std::make_shared<platform::SimAudioOutput>();
  platform::SimSystemVoice* systemVoice = nullptr;
  std::unique_ptr<VoiceStack> stack;
  int mayHaveChanged = 0;
};

TEST_F(VoiceStackTest, VolumeAndSpeedFollowTheSettings) {
  EXPECT_DOUBLE_EQ(speechOutput->volume(), 0.3);
  EXPECT_DOUBLE_EQ(stack->fallback().volume(), 0.3);
  EXPECT_DOUBLE_EQ(stack->fallback().speed(), 1.2);
  settings.setTtsVolume(0.9);
  settings.setSpeechSpeed(0.8);
  EXPECT_DOUBLE_EQ(speechOutput->volume(), 0.9);
  EXPECT_DOUBLE_EQ(stack->fallback().volume(), 0.9);
  EXPECT_DOUBLE_EQ(stack->fallback().speed(), 0.8);
}

TEST_F(VoiceStackTest, EachLineUsesTheVoiceAndKeyOfTheMoment) {
  ASSERT_TRUE(keychain.save(KeychainStore::Slot::voice, "xi-1"));
  speechOutput->setPlaysInstantly(true);
  tts.speak("voice-2", std::string(300, 'a'));
  settings.setVoiceID("voice-2");
  settings.setSpeechSpeed(1.25);
  EXPECT_EQ(testing::runTask(stack->speaker().speak("Hi.")), SpeakOutcome::spoken());
  ASSERT_EQ(tts.requests().size(), 1u);
  EXPECT_EQ(tts.requests()[0].path, "/v1/text-to-speech/voice-2/stream");
  EXPECT_EQ(tts.requests()[0].header("xi-api-key"), "xi-1");
  EXPECT_NE(tts.requests()[0].body.find("\"model_id\":\"eleven_flash_v2_5\""), std::string::npos);
  EXPECT_NE(tts.requests()[0].body.find("\"speed\":1.25"), std::string::npos);
}

TEST_F(VoiceStackTest, ARefusedKeyIsReadAgainFromTheSecretStore) {
  ASSERT_TRUE(keychain.save(KeychainStore::Slot::voice, "xi-old"));
  systemVoice->setFinishesInstantly(true);
  tts.fail("voice-1", 401, "{\"detail\":\"invalid_api_key\"}");
  settings.setVoiceID("voice-1");
  const int reads = secrets.readCount();
  testing::runTask(stack->speaker().speak("Hello."));
  EXPECT_EQ(stack->speaker().mode(), (RoutingSpeaker::Mode{true, SpeakerFallbackPolicy::Reason::rejectedKey}));
  // The user stores a new key; the next session reads it from the store, not the old one from memory.
  secrets.write(std::string(KeychainStore::kService), "elevenlabs_api_key", "xi-new");
  stack->narrator().endSession();
  tts.speak("voice-1", std::string(300, 'b'));
  speechOutput->setPlaysInstantly(true);
  testing::runTask(stack->speaker().speak("Hello again."));
  EXPECT_GT(secrets.readCount(), reads);
  EXPECT_EQ(tts.requests().back().header("xi-api-key"), "xi-new");
}

TEST_F(VoiceStackTest, TurningVoiceOffSilencesTheNarrator) {
  systemVoice->setFinishesInstantly(false);
  stack->narrator().handle(ResponseNarrator::Say{"One."});
  stack->narrator().handle(ResponseNarrator::Say{"Two."});
  ASSERT_TRUE(stack->narrator().isSpeaking());
  settings.setVoiceEnabled(false);
  EXPECT_FALSE(stack->narrator().isSpeaking());
  EXPECT_EQ(stack->narrator().queuedCount(), 0u);
  settings.setVoiceEnabled(true);  // turning it on starts nothing
  EXPECT_FALSE(stack->narrator().isSpeaking());
}

TEST_F(VoiceStackTest, TheMicrophoneGuardFollowsTheAssistantsVoice) {
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(true));  // an answer is on its way
  settings.setVoiceEnabled(false);
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(true));
  settings.setVoiceEnabled(true);

  // The narrator speaking (here through the system voice: no key stored).
  stack->narrator().handle(ResponseNarrator::Say{"Speaking."});
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_GT(mayHaveChanged, 0);
  ASSERT_TRUE(testing::waitUntil([&] { return systemVoice->current().has_value(); }));
  systemVoice->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return !stack->narrator().isSpeaking(); }));
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));

  // The player's audio in flight.
  auto outcome = testing::start(stack->player().play(testing::ScriptedStream::of({std::string(10, 'c')})));
  ASSERT_TRUE(testing::waitUntil([&] { return speechOutput->queuedFrames() > 0; }));
  const int before = mayHaveChanged;
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(false));
  speechOutput->playAll();
  ASSERT_TRUE(testing::waitUntil([&] { return outcome->has_value(); }));
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_GT(mayHaveChanged, before);
}

}  // namespace
}  // namespace kestro
