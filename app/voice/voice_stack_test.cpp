/*
 * Runs a whole VoiceStack over simulated outputs, decoder and system voice, with a fake speech
 * service answering its HTTP requests. The tests change settings or stored keys and then look at
 * the far ends: the output's volume, the request sent, the system voice's state and the microphone
 * guard. Key reads run on another thread, so steps that depend on one wait for its effect before
 * going on. The last test uses a secret store that blocks on demand, to catch the stack being
 * destroyed in the middle of a read.
 */
#include "app/voice/voice_stack.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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

// Builds one stack over simulated devices and counts its voiceOutputMayHaveChanged signals. No key
// is stored at the start, so lines go to the system voice unless a test saves one.
class VoiceStackTest : public ::testing::Test {
 protected:
  VoiceStackTest() {
    testing::ensureCoreApplication();
    // Set before the stack is built, so that the tests can tell whether its constructor applies
    // values already stored.
    settings.setTtsVolume(0.3);
    settings.setSpeechSpeed(1.2);
    VoiceStack::Backends backends;
    backends.speechOutput = speechOutput;
    auto voiceOutput = std::make_shared<platform::SimAudioOutput>();
    backends.systemVoiceOutput = voiceOutput;
    auto voice = std::make_unique<platform::SimSystemVoice>();
    // The stack takes ownership of the voice, so the bare pointer is taken before the move and is
    // valid only while the stack lives.
    systemVoice = voice.get();
    backends.systemVoice = std::move(voice);
    backends.cueOutput = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
    backends.makeDecoder = [] { return std::make_unique<platform::SimMp3Decoder>(); };
    stack = std::make_unique<VoiceStack>(VoiceStack::Services{settings, keychain, spend, http, scheduler, clock},
                                         std::move(backends), tts.baseURL());
    QObject::connect(stack.get(), &VoiceStack::voiceOutputMayHaveChanged, [this] { ++mayHaveChanged; });
  }

  // The order of these members matters. Each is built from ones above it, and the stack comes
  // after the services it refers to, so it is destroyed while they still exist.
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
  // These three values come from the constructor alone, as no setting has changed since. The later
  // ones arrive through the change signals.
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
  // Nobody drives the simulated output here, so it must finish by itself or speak would not
  // return.
  speechOutput->setPlaysInstantly(true);
  // The simulated decoder does not need a real MP3, so plain bytes will do.
  tts.speak("voice-2", std::string(300, 'a'));
  // Voice and speed change after the stack was built, so the request shows them only if they are
  // looked up for each line.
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
  // The refused line is spoken by the system voice instead, which has to end by itself for the
  // task to finish.
  systemVoice->setFinishesInstantly(true);
  tts.fail("voice-1", 401, "{\"detail\":\"invalid_api_key\"}");
  settings.setVoiceID("voice-1");
  const int reads = secrets.readCount();
  testing::runTask(stack->speaker().speak("Hello."));
  // After the 401 the speaker stays on the fallback and remembers why.
  EXPECT_EQ(stack->speaker().mode(), (RoutingSpeaker::Mode{true, SpeakerFallbackPolicy::Reason::rejectedKey}));
  // The user stores a new key; the next session reads it from the store, not the old one from memory.
  secrets.write(std::string(KeychainStore::kService), "elevenlabs_api_key", "xi-new");
  // The new key went straight into the store, past the keychain. Ending the session puts the
  // speaker back on the streamed voice, without which the next line would not ask for a key.
  stack->narrator().endSession();
  tts.speak("voice-1", std::string(300, 'b'));
  speechOutput->setPlaysInstantly(true);
  testing::runTask(stack->speaker().speak("Hello again."));
  EXPECT_GT(secrets.readCount(), reads);
  // The new key can reach this header only if the cached one was dropped after the refusal.
  EXPECT_EQ(tts.requests().back().header("xi-api-key"), "xi-new");
}

TEST_F(VoiceStackTest, TurningVoiceOffSilencesTheNarrator) {
  // Keeps the first sentence from ending, so the second is still queued when the voice is turned
  // off.
  systemVoice->setFinishesInstantly(false);
  stack->narrator().handle(ResponseNarrator::Say{"One."});
  stack->narrator().handle(ResponseNarrator::Say{"Two."});
  ASSERT_TRUE(stack->narrator().isSpeaking());
  settings.setVoiceEnabled(false);
  // The settings signal calls the narrator directly on this thread, so the effect is there at once
  // and needs no wait.
  EXPECT_FALSE(stack->narrator().isSpeaking());
  EXPECT_EQ(stack->narrator().queuedCount(), 0u);
  settings.setVoiceEnabled(true);  // turning it on starts nothing
  EXPECT_FALSE(stack->narrator().isSpeaking());
}

TEST_F(VoiceStackTest, TheMicrophoneGuardFollowsTheAssistantsVoice) {
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(true));  // an answer is on its way
  settings.setVoiceEnabled(false);
  // The display is still thinking, but with the voice off no speech is expected and the microphone
  // stays free.
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(true));
  settings.setVoiceEnabled(true);

  // The narrator speaking (here through the system voice: no key stored).
  stack->narrator().handle(ResponseNarrator::Say{"Speaking."});
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_GT(mayHaveChanged, 0);
  // The system voice starts only after the key read has come back from its thread. Finishing it
  // earlier would find nothing to finish.
  ASSERT_TRUE(testing::waitUntil([&] { return systemVoice->current().has_value(); }));
  systemVoice->finish();
  ASSERT_TRUE(testing::waitUntil([&] { return !stack->narrator().isSpeaking(); }));
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));

  // The player's audio in flight.
  auto outcome = testing::start(stack->player().play(testing::ScriptedStream::of({std::string(10, 'c')})));
  // This stream went to the player directly, so the narrator is idle and the guard can be true
  // only because of the player or its output.
  ASSERT_TRUE(testing::waitUntil([&] { return speechOutput->queuedFrames() > 0; }));
  // Taken while audio is already queued, so the last check needs a new signal from the end of
  // playback and not just the one from its start.
  const int before = mayHaveChanged;
  EXPECT_TRUE(stack->isVoiceOutputBlockingMic(false));
  speechOutput->playAll();
  ASSERT_TRUE(testing::waitUntil([&] { return outcome->has_value(); }));
  EXPECT_FALSE(stack->isVoiceOutputBlockingMic(false));
  EXPECT_GT(mayHaveChanged, before);
}

// A secret store whose reads wait until the test lets them go, and count how many ended.
class HeldSecretStore final : public platform::SecretStore {
 public:
  platform::SecretReadResult read(const std::string&, const std::string&) override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so that waitForRead returns while the read is still held. Both
    // sides wait on the same condition variable, each with its own predicate.
    ++begun_;
    changed_.notify_all();
    // The predicate also covers a release that came before the read, which then passes straight
    // through.
    changed_.wait(lock, [this] { return released_; });
    ++ended_;
    // Reporting no key sends the speaker to the system voice.
    return platform::SecretReadResult::notFound();
  }
  std::optional<platform::SecretError> write(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<platform::SecretError> remove(const std::string&, const std::string&) override { return std::nullopt; }

  void waitForRead() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return begun_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Never set back, so reads after the release do not block.
    released_ = true;
    changed_.notify_all();
  }
  int ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int ended_ = 0;
  bool released_ = false;
};

// The voice key is read off the main thread; a stack that goes while a read is under way waits
// for it, so that the read never reaches a keychain that went with the stack's owner.
TEST_F(VoiceStackTest, AKeyReadUnderWayIsAwaitedWhenTheStackGoes) {
  // Declared before the keychain and the second stack, so it outlives both, including the read on
  // the pool thread.
  HeldSecretStore held;
  KeychainStore heldKeychain{held};
  VoiceStack::Backends backends;
  backends.speechOutput = std::make_shared<platform::SimAudioOutput>();
  backends.systemVoiceOutput = std::make_shared<platform::SimAudioOutput>();
  backends.systemVoice = std::make_unique<platform::SimSystemVoice>();
  backends.cueOutput = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
  backends.makeDecoder = [] { return std::make_unique<platform::SimMp3Decoder>(); };
  // Shares the fixture's services except for the keychain, whose reads this test controls.
  auto other = std::make_unique<VoiceStack>(VoiceStack::Services{settings, heldKeychain, spend, http, scheduler, clock},
                                            std::move(backends), tts.baseURL());
  auto speaking = testing::start(other->speaker().speak("Hi."));
  // Makes sure the pool thread is inside the store before the stack goes. Otherwise the destructor
  // might find no read to wait for.
  held.waitForRead();
  // The release needs its own thread because the reset below blocks this one until the read ends.
  // Releasing from here after the reset would deadlock.
  std::thread letGo([&] { held.release(); });
  other.reset();
  // Checked straight after the reset: a destructor that did not wait could leave this at 0.
  // Whether the release ran before or during the reset makes no difference.
  EXPECT_EQ(held.ended(), 1);
  // A std::thread destroyed while still joinable terminates the program.
  letGo.join();
  // The speak that waited for the key ends without the stack.
  ASSERT_TRUE(testing::waitUntil([&] { return speaking->has_value(); }));
}

}  // namespace
}  // namespace kestro
