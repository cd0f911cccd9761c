/*
 * Drives a RoutingSpeaker end to end against a local fake speech service, with a simulated output,
 * decoder and system voice in place of real audio. The fixture builds the speaker, say() runs one
 * line to its end and returns its outcome with the captured log, and the tests then compare mode,
 * requests, utterances and spending. Key and configuration are fixture fields read again by the
 * speaker's providers, so a test changes them between lines without rebuilding anything. Requests,
 * utterances and counters pile up within one test, so checks either clear them first or compare
 * with an earlier count.
 */
#include "app/voice/routing_speaker.h"

#include <gtest/gtest.h>

#include "app/net/http_client.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_tts_service.h"
#include "app/testing/temp_home.h"
#include "app/voice/streaming_audio_player.h"
#include "app/voice/system_speech_fallback.h"
#include "app/voice/voice_test_support.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/voice/sanitize_for_tts.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_mp3_decoder.h"
#include "platform/sim/sim_system_voice.h"

namespace kestro {
namespace {

using testing::FakeTtsService;
using Reason = SpeakerFallbackPolicy::Reason;

// The search resumes one character past the last match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class RoutingSpeakerTest : public ::testing::Test {
 protected:
  RoutingSpeakerTest() {
    testing::ensureCoreApplication();
    // A line ends only when its buffers are reported as played, and these tests do not advance the
    // output themselves, so it has to play at once.
    output->setPlaysInstantly(true);
    auto owned = std::make_unique<platform::SimSystemVoice>();
    // The pointer is taken before ownership moves into the fallback; it stays usable because the
    // fixture keeps that fallback until teardown.
    voice = owned.get();
    voice->setFinishesInstantly(true);
    fallback = std::make_unique<SystemSpeechFallback>(std::move(owned));
    tts.speak("voice-1", std::string(700, 'a'));
    makeSpeaker(tts.baseURL());
  }

  // Replaces the speaker with a fresh one that starts on the service with no reason announced yet.
  // The three callbacks capture the fixture, which is how keyReads and keyRejections carry on
  // across a replacement.
  void makeSpeaker(const std::string& base) {
    speaker = std::make_unique<RoutingSpeaker>(
        player, *fallback, http, base,
        [this]() -> QCoro::Task<std::optional<std::string>> {
          ++keyReads;
          std::optional<std::string> current = key;
          co_return current;
        },
        [this] { return config; }, spend, [this] { ++keyRejections; });
  }

  // Speaks a line and answers the outcome with everything written to standard output meanwhile.
  std::pair<SpeakOutcome, std::string> say(const std::string& text) {
    ::testing::internal::CaptureStdout();
    // The task runs to completion before the capture is closed, so the returned log covers the
    // whole line.
    SpeakOutcome outcome = testing::runTask(speaker->speak(text));
    return {outcome, ::testing::internal::GetCapturedStdout()};
  }

  // The day key comes from the same manual clock the ledger was given, so the lookup cannot fall
  // on another day than the charge.
  double ttsSpend() const {
    return spend.ledger().total(SpendLedgerStore::todayKey(clock.now()), SpendLedger::Category::tts);
  }

  testing::TempHome home;
  ManualClock clock;
  // Members are initialised in declaration order, so the folder and the clock have to stand above
  // the ledger that uses both.
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  FakeTtsService tts;
  HttpClient http;
  std::shared_ptr<platform::SimAudioOutput> output = std::make_shared<platform::SimAudioOutput>();
  StreamingAudioPlayer player{output, [] { return std::make_unique<platform::SimMp3Decoder>(); }};
  platform::SimSystemVoice* voice = nullptr;
  std::unique_ptr<SystemSpeechFallback> fallback;
  // Declared after the player, fallback, client and ledger it refers to, so that it is destroyed
  // before them.
  std::unique_ptr<RoutingSpeaker> speaker;
  std::optional<std::string> key = "xi-key";
  RoutingVoiceConfig config{"voice-1", "eleven_flash_v2_5", 1.0};
  int keyReads = 0;
  int keyRejections = 0;
};

// The fallback has to stick: two lines are spoken but the key is read once, and only the first
// line writes to the log. After a reset the key is still absent, so the same reason is announced a
// second time.
TEST_F(RoutingSpeakerTest, WithoutAKeyTheSystemVoiceSpeaksAndSaysSoOncePerSession) {
  key.reset();
  // The em dash would be rewritten for the service, so finding it intact in the utterance shows
  // that the system voice got the raw text.
  const std::string line = "Say \u201Cfast\u201D\u2014now\u2026";
  auto [first, log1] = say(line);
  EXPECT_EQ(first, SpeakOutcome::spoken());
  EXPECT_EQ(count(log1, "[RoutingSpeaker] apiKeyProvider returned: nil"), 1) << log1;
  EXPECT_EQ(count(log1, "[Kestro] ElevenLabs unavailable (no API key), falling back to system voice for this session."), 1);
  auto [second, log2] = say("Again.");
  EXPECT_EQ(second, SpeakOutcome::spoken());
  EXPECT_EQ(log2, "");  // straight to the system voice: no key read, no line
  EXPECT_EQ(keyReads, 1);
  EXPECT_EQ(speaker->mode(), (RoutingSpeaker::Mode{true, Reason::noAPIKey}));
  ASSERT_EQ(voice->utterances().size(), 2u);
  EXPECT_EQ(voice->utterances()[0].text, line);  // unsanitised
  EXPECT_EQ(tts.requests().size(), 0u);

  speaker->resetToPrimary();
  EXPECT_EQ(speaker->mode(), RoutingSpeaker::Mode{});
  auto [third, log3] = say("New session.");
  EXPECT_EQ(count(log3, "ElevenLabs unavailable (no API key)"), 1);
}

// Each case runs a failing line, a second line in the same session and, for the HTTP statuses, a
// line after the reset. Only the two key refusals may call the rejection callback; a rate limit or
// a refused connection says nothing about the key.
TEST_F(RoutingSpeakerTest, RefusalsAndNetworkFailuresHandTheSessionToTheSystemVoice) {
  struct Case {
    int status;  // 0: the connection is refused
    Reason reason;
    const char* word;
    int rejections;
  };
  const Case cases[] = {
      {401, Reason::rejectedKey, "key rejected", 1},
      {403, Reason::rejectedKey, "key rejected", 1},
      {429, Reason::rateLimited, "429", 0},
      {0, Reason::offline, "offline", 0},
  };
  // A port no test server gets (they bind ephemeral ones): refused at once, whereas the port of a
  // server just closed may meanwhile belong to another test's server.
  const std::string closed = testing::FakeAccountService::unreachableBaseURL();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    keyRejections = 0;
    // The fake service outlives the cases, so its requests are cleared to let each case count from
    // zero. Utterances are not cleared, hence the count taken before the line.
    tts.server().clearRequests();
    if (c.status == 0) {
      makeSpeaker(closed);
    } else {
      makeSpeaker(tts.baseURL());
      tts.fail("voice-1", c.status, FakeTtsService::longErrorBody(c.status));
    }
    const std::size_t spokenBefore = voice->utterances().size();
    auto [outcome, log] = say("It\u2019s done \u2014 really.");
    EXPECT_EQ(outcome, SpeakOutcome::spoken());
    EXPECT_EQ(speaker->mode(), (RoutingSpeaker::Mode{true, c.reason}));
    EXPECT_EQ(count(log, std::string("[Kestro] ElevenLabs unavailable (") + c.word + ")"), 1) << log;
    EXPECT_EQ(count(log, "promoting to fallback, reason=" + std::string(SpeakerFallbackPolicy::caseName(c.reason))), 1);
    EXPECT_EQ(keyRejections, c.rejections);
    ASSERT_EQ(voice->utterances().size(), spokenBefore + 1);
    EXPECT_EQ(voice->utterances().back().text, "It\u2019s done \u2014 really.");
    // An HTTP refusal means the request did arrive, so it counts as 1; a refused connection leaves
    // 0.
    const std::size_t requests = tts.requests().size();
    EXPECT_EQ(requests, c.status == 0 ? 0u : 1u);

    auto [again, quiet] = say("Second line.");
    EXPECT_EQ(again, SpeakOutcome::spoken());
    EXPECT_EQ(tts.requests().size(), requests);  // no request until the session ends
    EXPECT_EQ(quiet, "");

    speaker->resetToPrimary();
    // A good answer replaces the scripted failure, so after the reset the same speaker can reach
    // the service: the count goes from 1 to 2.
    tts.speak("voice-1", std::string(300, 'b'));
    // In the refused case the speaker still points at the closed port, so a further line could not
    // show a recovery.
    if (c.status != 0) {
      auto [back, ignored] = say("Next session.");
      EXPECT_EQ(back, SpeakOutcome::spoken());
      EXPECT_EQ(tts.requests().size(), requests + 1);
    }
  }
  EXPECT_EQ(ttsSpend() > 0, true);
}

// A server error is no reason to leave the service: the mode stays primary, the system voice stays
// silent and the error body travels in the outcome. The second line therefore makes a second
// request, and neither line is charged.
TEST_F(RoutingSpeakerTest, OtherFailuresAreReportedAndTheNextLineTriesTheServiceAgain) {
  tts.fail("voice-1", 500, "{\"detail\":\"boom\"}");
  auto [outcome, log] = say("Hello.");
  EXPECT_EQ(outcome, SpeakOutcome::failed(SpeechError::http(500, "{\"detail\":\"boom\"}")));
  EXPECT_EQ(count(log, "non-recoverable, propagating"), 1);
  EXPECT_EQ(speaker->mode(), RoutingSpeaker::Mode{});
  EXPECT_TRUE(voice->utterances().empty());
  auto [again, log2] = say("Hello again.");
  EXPECT_EQ(tts.requests().size(), 2u);
  EXPECT_EQ(ttsSpend(), 0);
}

TEST_F(RoutingSpeakerTest, ACleanLineIsSanitisedForTheServiceAndCharged) {
  // 118 characters that sanitise to 120: the em dash becomes " - ".
  const std::string text = std::string(58, 'a') + "\u2014" + std::string(59, 'b');
  const std::string clean = sanitizeForTTS(text);
  // Guards the figures below: 58 + 3 + 59 = 120. If the sanitizer changed, this would stop the
  // test before the cost check misleads.
  ASSERT_EQ(text::characterCount(clean), 120u);
  auto [outcome, log] = say(text);
  EXPECT_EQ(outcome, SpeakOutcome::spoken());
  // The charge follows the sanitised length: 120 characters cost 0.012, while the 118 of the
  // original would give 0.0118.
  EXPECT_NEAR(ttsSpend(), 0.012, 1e-12);
  ASSERT_EQ(tts.requests().size(), 1u);
  // The text can be searched for as it stands because letters, spaces and a hyphen need no JSON
  // escaping.
  EXPECT_NE(tts.requests()[0].body.find("\"text\":\"" + clean + "\""), std::string::npos);
  EXPECT_EQ(tts.requests()[0].header("xi-api-key"), "xi-key");
  EXPECT_TRUE(voice->utterances().empty());
  EXPECT_EQ(count(log, "[RoutingSpeaker] apiKeyProvider returned: string-len=6"), 1) << log;
  EXPECT_EQ(count(log, "[RoutingSpeaker] cfg: voiceID=voice-1, modelID=eleven_flash_v2_5, speed=1.0"), 1) << log;
  EXPECT_EQ(count(log, "[RoutingSpeaker] sanitized text-len 118 \u2192 120"), 1) << log;
  EXPECT_EQ(count(log, "[RoutingSpeaker] primary.play returned cleanly"), 1) << log;
  EXPECT_EQ(log.find("xi-key"), std::string::npos);  // the key is never written
}

TEST_F(RoutingSpeakerTest, SpeedIsKeptWithinTheServicesRange) {
  // Speeds outside the range are moved to the nearest limit, 2.0 to 1.3 and 0.5 to 0.8, while 1.1
  // passes unchanged.
  for (auto [speed, sent] : {std::pair{2.0, "\"speed\":1.3"}, std::pair{0.5, "\"speed\":0.8"}, std::pair{1.1, "\"speed\":1.1"}}) {
    config.speed = speed;
    // Without this, requests()[0] would still be the line of the previous speed.
    tts.server().clearRequests();
    say("Speed.");
    ASSERT_EQ(tts.requests().size(), 1u);
    EXPECT_NE(tts.requests()[0].body.find(sent), std::string::npos) << tts.requests()[0].body;
  }
}

// Being stopped is neither a failure nor a reason to fall back, so the mode stays primary and the
// system voice says nothing.
TEST_F(RoutingSpeakerTest, ALineStoppedDuringItsDownloadEndsQuietlyAndIsCharged) {
  tts.speakSlowly("voice-1", std::string(256 * 20, 'c'), std::chrono::milliseconds(100));
  auto outcome = testing::start(speaker->speak("Stop me."));
  // Stopping only once the request has arrived makes sure the line is cut off during the exchange
  // and not before it.
  ASSERT_TRUE(testing::waitUntil([&] { return tts.requests().size() == 1; }));
  speaker->stop();
  ASSERT_TRUE(testing::waitUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, SpeakOutcome::cancelled());
  EXPECT_EQ(speaker->mode(), RoutingSpeaker::Mode{});
  EXPECT_TRUE(voice->utterances().empty());
  // "Stop me." has 8 characters, and all of them are charged although the audio was never
  // finished.
  EXPECT_NEAR(ttsSpend(), ProviderPrices::elevenLabsUSD(8), 1e-12);
}

}  // namespace
}  // namespace kestro
