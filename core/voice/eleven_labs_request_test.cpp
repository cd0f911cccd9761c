/*
 * Checks the parts of the voice layer that turn values into other values: addresses, the JSON
 * body, clamped settings, fallback reasons, the credential source and the parsed voice list.
 * Nothing here opens a connection. The broader tests keep their inputs beside the expected results
 * in a table and loop over it, and an absent optional stands for a refusal or for no reason. Each
 * test builds its own values, so the order they run in does not matter.
 */
#include "core/voice/eleven_labs_request.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/voice/speaker_fallback_policy.h"
#include "core/voice/speech_error.h"
#include "core/voice/voice_catalog.h"
#include "core/voice/voice_credential_routing.h"

namespace kestro {
namespace {

TEST(ElevenLabsURLBuilder, BuildsTheStreamingAddress) {
  struct Case {
    const char* base;
    const char* voice;
    const char* format;
    int latency;
    std::optional<std::string> url;
  };
  // Shared by the first two rows, so the padded base with three trailing slashes must give exactly
  // the address of the tidy one.
  const std::string plain = "https://api.elevenlabs.io/v1/text-to-speech/abc/stream?output_format=mp3_22050_32"
                            "&optimize_streaming_latency=0";
  // Latencies 0 and 4 are the accepted ends of the range, 5 and -1 the first values outside it.
  // The last row has a base that is not blank and still yields no address.
  const Case cases[] = {
      {"https://api.elevenlabs.io", "abc", "mp3_22050_32", 0, plain},
      {"  https://api.elevenlabs.io///  ", " abc ", " mp3_22050_32 ", 0, plain},
      {"https://h.example", "my voice", "mp3", 4,
       "https://h.example/v1/text-to-speech/my%20voice/stream?output_format=mp3&optimize_streaming_latency=4"},
      // A voice is one path segment: it cannot reach another endpoint.
      {"https://h.example", "../../v1/user", "mp3", 1,
       "https://h.example/v1/text-to-speech/..%2F..%2Fv1%2Fuser/stream?output_format=mp3&optimize_streaming_latency=1"},
      {"https://h.example", "   ", "mp3", 0, std::nullopt},
      {"https://h.example", "abc", "", 0, std::nullopt},
      {"", "abc", "mp3", 0, std::nullopt},
      {"https://h.example", "abc", "mp3", 5, std::nullopt},
      {"https://h.example", "abc", "mp3", -1, std::nullopt},
      {"not an address", "abc", "mp3", 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ElevenLabsURLBuilder::streamTTSURL(c.base, c.voice, c.format, c.latency), c.url) << c.base << "|" << c.voice;
}

TEST(ElevenLabsURLBuilder, BuildsTheVoiceListAddress) {
  // The blanks and the trailing slash go before the path is added, otherwise the result would hold
  // "//v1".
  EXPECT_EQ(ElevenLabsURLBuilder::voicesListURL(" https://api.elevenlabs.io/ "), "https://api.elevenlabs.io/v1/voices");
  EXPECT_EQ(ElevenLabsURLBuilder::voicesListURL("  "), std::nullopt);
  EXPECT_EQ(ElevenLabsURLBuilder::voicesListURL(ElevenLabsURLBuilder::defaultBaseURL),
            "https://api.elevenlabs.io/v1/voices");
}

TEST(ElevenLabsVoiceSettings, ClampsOnlyAtConstruction) {
  // 1.7 becomes 1, -0.2 becomes 0 and 2.0 becomes 1.3, while 0.75 is already in range.
  ElevenLabsVoiceSettings s(1.7, 0.75, -0.2, true, 2.0);
  EXPECT_EQ(s.stability, 1);
  EXPECT_EQ(s.style, 0);
  EXPECT_EQ(s.speed, 1.3);
  EXPECT_EQ(ElevenLabsVoiceSettings(0, 0, 0, false, 0.5).speed, 0.8);
  // NaN compares unequal even to itself, so this needs isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(ElevenLabsVoiceSettings(NAN, 0, 0, false, 1).stability));
  // The fields are plain members, so code that assigns one after construction must keep the range
  // itself.
  s.speed = 9;
  EXPECT_EQ(s.speed, 9);
}

TEST(ElevenLabsRequest, BodyHasSortedKeysAndNoAddressParts) {
  // Aggregate initialisation follows the declaration order of the fields. Swapping two strings in
  // the struct would still compile and would put values under the wrong keys.
  const ElevenLabsRequest request{"voice-1", "eleven_flash_v2_5", "Hello \"there\"",
                                  ElevenLabsVoiceSettings(0.5, 0.75, 0.0, true, 1.0), "mp3_22050_32"};
  // An exact text comparison pins the key order, the missing whitespace, the escaped quotes and
  // whole numbers written as 1 and 0 rather than 1.0 and 0.0.
  EXPECT_EQ(request.jsonBody(),
            R"({"model_id":"eleven_flash_v2_5","text":"Hello \"there\"","voice_settings":{"similarity_boost":0.75,)"
            R"("speed":1,"stability":0.5,"style":0,"use_speaker_boost":true}})");
}

TEST(SpeakerFallbackPolicy, ClassifiesFailures) {
  using R = SpeakerFallbackPolicy::Reason;
  struct Case {
    SpeechError error;
    std::optional<R> reason;
  };
  // 401 and 403 share one reason. Cancellation, a 500, a stream error and a player error give
  // none, so a caller must handle the absent value.
  const Case cases[] = {
      {SpeechError::cancelled(), std::nullopt},
      {SpeechError::http(401, "bad"), R::rejectedKey},
      {SpeechError::http(403, "bad"), R::rejectedKey},
      {SpeechError::http(429, "slow down"), R::rateLimited},
      {SpeechError::http(500, "oops"), std::nullopt},
      {SpeechError::stream("Non-HTTP response."), std::nullopt},
      {SpeechError::noAPIKey(), R::noAPIKey},
      {SpeechError::transport("Connection refused"), R::offline},
      {SpeechError::player("decode"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeakerFallbackPolicy::fallbackReason(c.error), c.reason) << c.error.description();
  EXPECT_EQ(SpeakerFallbackPolicy::logWord(R::rejectedKey), "key rejected");
  EXPECT_EQ(SpeakerFallbackPolicy::logWord(R::rateLimited), "429");
  EXPECT_EQ(SpeakerFallbackPolicy::caseName(R::noAPIKey), "noAPIKey");
}

TEST(SpeechError, DescribesServiceErrors) {
  // The body is trimmed before it is cut: the leading blanks do not use up room, and 200 letters
  // shrink to 117 plus an ellipsis, 118 characters in all.
  const std::string longBody = "  " + std::string(200, 'x') + "\n";
  EXPECT_EQ(SpeechError::http(429, longBody).description(),
            "ElevenLabs HTTP 429 \u2014 " + std::string(117, 'x') + "\u2026");
  EXPECT_EQ(SpeechError::stream("Could not build streaming URL.").description(),
            "ElevenLabs stream: Could not build streaming URL.");
  EXPECT_EQ(SpeechError::noAPIKey().description(), "No ElevenLabs API key in the keyring.");
}

TEST(VoiceCredentialRouting, PicksTheSource) {
  using S = VoiceCredentialSource;
  using VoiceCredentialRouting::source;
  EXPECT_EQ(source(LLMAccessMode::kestroManaged, false, true), S::kestroManagedMint);
  // Of the three rows in own-key mode, just the one with true then false goes to the managed mint;
  // false for both flags stays with the user's key.
  EXPECT_EQ(source(LLMAccessMode::bringYourOwnKey, true, true), S::userOpenAIKey);
  EXPECT_EQ(source(LLMAccessMode::bringYourOwnKey, true, false), S::kestroManagedMint);
  EXPECT_EQ(source(LLMAccessMode::bringYourOwnKey, false, false), S::userOpenAIKey);
}

TEST(VoiceCatalog, ReadsTheVoiceList) {
  // Five entries go in and three come out: the blank id and the bare string are dropped, while the
  // repeated "b2" stays, so ids in the result need not be unique.
  const auto voices = VoiceCatalog::parseVoicesResponse(R"({"voices":[
      {"voice_id":" a1 ","name":" Ann ","category":"cloned","preview_url":" https://x.example/a.mp3 "},
      {"voice_id":"   ","name":"Skipped"},
      {"voice_id":"b2","name":"Bo","category":7,"preview_url":""},
      "not an object",
      {"voice_id":"b2","name":"Bo again"}],"other":1})");
  ASSERT_EQ(voices.size(), 3u);
  EXPECT_EQ(voices[0], (Voice{"a1", "Ann", "cloned", "https://x.example/a.mp3"}));
  // A category that is not a string falls back to "premade", and an empty preview address becomes
  // absent.
  EXPECT_EQ(voices[1], (Voice{"b2", "Bo", "premade", std::nullopt}));
  EXPECT_EQ(voices[2].id, "b2");
  // Broken JSON, a top-level array, a missing "voices" and a "voices" that is no array all give an
  // empty list.
  for (const char* bad : {"not json", "[1,2]", R"({"other":[]})", R"({"voices":{}})"})
    EXPECT_TRUE(VoiceCatalog::parseVoicesResponse(bad).empty()) << bad;
  ASSERT_EQ(VoiceCatalog::knownDefaults().size(), 5u);
  EXPECT_EQ(VoiceCatalog::knownDefaults().front(), (Voice{"21m00Tcm4TlvDq8ikWAM", "Rachel", "premade", std::nullopt}));
}

}  // namespace
}  // namespace kestro
