// The voice against a real sound server: a private PulseAudio with a null sink, whose monitor the
// test records. Skipped, with the reason, only where that server cannot start.

#include <gtest/gtest.h>

#include "app/base/user_defaults.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_tts_service.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/temp_home.h"
#include "app/testing/test_speech.h"
#include "app/voice/eleven_labs_service.h"
#include "app/voice/response_narrator.h"
#include "app/voice/streaming_audio_player.h"
#include "app/voice/system_output_volume.h"
#include "app/voice/voice_stack.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/system_audio.h"

namespace kestro {
namespace {

using testing::PrivatePulseAudio;

// The server is shared by the tests here rather than started for each one. A skip in SetUp also
// keeps the test body from running, so the tests can take a running server for granted.
class VoiceOnPulseAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& pulse = PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    testing::ensureCoreApplication();
  }
};

TEST_F(VoiceOnPulseAudio, StreamedSpeechReachesTheSinkAndItsAudibleStateComesAndGoes) {
  const auto& speech = testing::speechMp3("Hello from the streamed voice.");
  if (!speech.ok()) GTEST_SKIP() << "no test MP3: " << speech.error;
  testing::FakeTtsService tts;
  // The voice id must match the one in the request below, since the fake service answers by voice.
  tts.speak("v", speech.mp3);
  HttpClient http;
  // The test holds its own share of the output, so it can read the frame count from it once the
  // player is done.
  std::shared_ptr<platform::AudioOutput> output = platform::makeSystemAudioOutput();
  StreamingAudioPlayer player(output, [] { return platform::makeMp3Decoder(); });
  player.setVolume(1.0);
  std::vector<bool> audible;
  // The state is sampled at each signal, so the vector becomes a history. Comparing it with {true,
  // false} demands exactly one rise and one fall, with no flicker between chunks.
  QObject::connect(&player, &StreamingAudioPlayer::audibleOutputChanged, [&] { audible.push_back(player.hasAudibleOutput()); });
  // Recording has to start before playback, or the beginning of the speech would be missed.
  testing::MonitorRecorder monitor;
  ASSERT_TRUE(monitor.isRecording());

  const ElevenLabsRequest request{"v", "eleven_flash_v2_5", "Hello", {}, "mp3_22050_32"};
  auto result = testing::runTask(player.play(ElevenLabsService::streamTTS(request, tts.baseURL(), "k", 0, http)));
  EXPECT_EQ(result.kind, StreamingAudioPlayer::PlayResult::Kind::finished);
  // The history is compared only after the audible state has dropped, as the play result alone
  // does not say that it has.
  ASSERT_TRUE(testing::waitUntil([&] { return !player.hasAudibleOutput(); }));
  EXPECT_EQ(audible, (std::vector<bool>{true, false}));
  // The monitor receives its samples from the server on its own time, so the count is waited for.
  ASSERT_TRUE(testing::waitUntil([&] { return monitor.loudSamples() > 4000; })) << "peak " << monitor.peak();
  // Played to its end: the output processed every decoded frame.
  const double seconds = static_cast<double>(output->processedFrames()) / output->format().sampleRate;
  // Frames over rate gives seconds: 88200 frames at 44100 a second are 2.0 s, which would pass for
  // a clip of 2.1 s but not for one of 2.2 s.
  EXPECT_NEAR(seconds, speech.seconds, 0.15);
}

TEST_F(VoiceOnPulseAudio, TheNarratorSpeaksThroughTheWholeChain) {
  const auto& speech = testing::speechMp3("The narrator speaks.");
  if (!speech.ok()) GTEST_SKIP() << "no test MP3: " << speech.error;
  testing::TempHome home;
  ManualClock clock;
  ManualScheduler scheduler(clock);
  UserDefaults defaults(home.path() / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  AppSettings settings(defaults, keychain, clock);
  SpendLedgerStore spend(home.path() / "spend-ledger.json", clock);
  testing::FakeTtsService tts;
  // Registered under the voice the settings hold now, which is the one the stack will ask for.
  tts.speak(settings.voiceID(), speech.mp3);
  HttpClient http;
  // With no key stored the line would go to the system voice, and the fake service would see no
  // request.
  ASSERT_TRUE(keychain.save(KeychainStore::Slot::voice, "xi-test"));
  VoiceStack stack({settings, keychain, spend, http, scheduler, clock}, VoiceStack::systemBackends(), tts.baseURL());
  testing::MonitorRecorder monitor;
  bool blockedWhileSpeaking = false;
  // One true sample is enough, since |= keeps it. Passing false leaves out the thinking display,
  // so a true can come only from the narrator or the player.
  QObject::connect(&stack, &VoiceStack::voiceOutputMayHaveChanged,
                   [&] { blockedWhileSpeaking |= stack.isVoiceOutputBlockingMic(false); });

  stack.narrator().handle(ResponseNarrator::Say{"The narrator speaks."});
  // A request proves that the line took the streamed route before the wait for silence begins.
  ASSERT_TRUE(testing::waitUntil([&] { return tts.requests().size() == 1; }));
  ASSERT_TRUE(testing::waitUntil([&] { return !stack.narrator().isSpeaking() && !stack.isVoiceOutputBlockingMic(false); }));
  EXPECT_TRUE(blockedWhileSpeaking);
  ASSERT_TRUE(testing::waitUntil([&] { return monitor.loudSamples() > 2000; })) << "peak " << monitor.peak();
  // The ledger and this lookup share one manual clock, so both mean the same day.
  EXPECT_GT(spend.ledger().total(SpendLedgerStore::todayKey(clock.now()), SpendLedger::Category::tts), 0);
}

TEST_F(VoiceOnPulseAudio, OutputVolumeIsKeptWithinRange) {
  std::unique_ptr<platform::SystemAudio> audio = platform::makeSystemAudio();
  SystemOutputVolume volume(*audio);
  volume.set(1.7f);
  // 1.7 is above the range and comes back as exactly 1.0.
  EXPECT_EQ(volume.current(), 1.0f);
  volume.set(0.25f);
  // PulseAudio keeps volumes as integers, so a value read back is compared with a small tolerance.
  EXPECT_NEAR(*volume.current(), 0.25f, 0.001f);
  EXPECT_EQ(volume.isMuted(), false);
  // Puts the shared server back to full volume for whatever test runs next.
  volume.set(1.0f);
}

}  // namespace
}  // namespace kestro
