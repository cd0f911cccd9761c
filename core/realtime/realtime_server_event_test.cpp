/*
 * Feeds hand-written frames to the event reader and hand-built outcomes to the session rules, then
 * compares what comes back. The first two tests read a payload into an event and query that event;
 * the last two call the rules directly, since their answer depends on the arguments alone.
 */
#include "core/realtime/realtime_server_event.h"

#include <gtest/gtest.h>

#include "core/realtime/realtime_session_rules.h"

namespace kestro {
namespace {

TEST(RealtimeServerEvent, ReadsObjectsWithAStringTypeOnly) {
  struct Case {
    const char* name;
    std::string payload;
    bool binary;
    std::optional<std::string> type;
  };
  // The third payload would parse but for the byte 0xff, which never occurs in UTF-8, so the
  // encoding alone is enough to lose a binary frame. The array row holds a valid event object, yet
  // is refused because the outermost value has to be the object.
  const std::vector<Case> cases = {
      {"text frame", R"({"type":"session.created"})", false, "session.created"},
      {"binary frame of UTF-8 JSON", R"({"type":"session.updated","x":"é"})", true, "session.updated"},
      {"binary frame that is not UTF-8", "{\"type\":\"session.created\",\"x\":\"\xff\"}", true, std::nullopt},
      {"not JSON", "hello", false, std::nullopt},
      {"an array", R"([{"type":"session.created"}])", false, std::nullopt},
      {"no type", R"({"event":"session.created"})", false, std::nullopt},
      {"numeric type", R"({"type":7})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto event = RealtimeServerEvent::read(c.payload, c.binary);
    // A refused payload becomes an empty optional here, so one comparison serves the rows with a
    // type and those without.
    EXPECT_EQ(event ? std::optional<std::string>(event->type()) : std::nullopt, c.type) << c.name;
  }
}

TEST(RealtimeServerEvent, AMemberOfAnotherTypeIsMissing) {
  const auto numeric = RealtimeServerEvent::read(R"({"type":"response.output_audio.delta","delta":12})", false);
  // Ends the test when the read fails, because the next lines dereference the optional.
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->text("delta"), std::nullopt);
  EXPECT_EQ(numeric->audioDelta(), std::nullopt);
  const auto bad = RealtimeServerEvent::read(R"({"type":"response.output_audio.delta","delta":"@@@"})", false);
  EXPECT_EQ(bad->audioDelta(), std::nullopt);
  // "AQD/" decodes to the bytes 01 00 ff and "fw==" to the single byte 7f. The expected string is
  // given its length, 4, because its second byte is zero and would otherwise end it after one
  // byte.
  const auto audio = RealtimeServerEvent::read(R"({"type":"response.output_audio.delta","delta":"AQD/fw=="})", false);
  EXPECT_EQ(audio->audioDelta(), std::string("\x01\x00\xff\x7f", 4));
  const auto done = RealtimeServerEvent::read(R"({"type":"response.done","response":[]})", false);
  EXPECT_EQ(done->object("response"), nullptr);
  EXPECT_EQ(RealtimeServerEvent::read(R"({"type":"error","error":{"message":"Boom"}})", false)->errorMessage(), "Boom");
  EXPECT_EQ(RealtimeServerEvent::read(R"({"type":"error","error":{"message":5}})", false)->errorMessage(),
            "Realtime error.");
  EXPECT_EQ(RealtimeServerEvent::read(R"({"type":"error"})", false)->errorMessage(), "Realtime error.");
}

TEST(RealtimeSessionRules, NamesWhatIsMissing) {
  using Rules = std::vector<std::pair<std::optional<MintOutcome>, std::string>>;
  // Off the managed path the mint outcome plays no part: the key sentence comes back although a
  // failure is passed.
  EXPECT_EQ(RealtimeSessionRules::missingCredentialMessage(false, MintOutcome::unavailable()),
            "Add an OpenAI API key (Settings) to use realtime voice.");
  // The last row differs from the first quota code only in its capitals and gets the general
  // sentence, so codes are matched exactly.
  const Rules managed = {
      {std::nullopt, "Sign in to Kestro to use realtime voice."},
      {MintOutcome::notSignedIn(), "Sign in to Kestro to use realtime voice."},
      {MintOutcome::unavailable(), "Couldn't reach Kestro voice. Check your connection and try again in a moment."},
      {MintOutcome::refused("quota_exceeded"),
       "Your included Kestro AI is used up for this month \u2014 switching to the free on-device voice. Tasks resume on "
       "the 1st of next month (the allowance is monthly, not daily), or add your own key in Settings."},
      {MintOutcome::refused("voice_quota_exceeded"),
       "You've used this month's realtime voice time on your plan \u2014 switching to the free on-device voice. Realtime "
       "voice comes back on the 1st of next month."},
      {MintOutcome::refused("Quota_Exceeded"), "Kestro voice is unavailable for this account right now."},
  };
  for (const auto& [outcome, message] : managed)
    EXPECT_EQ(RealtimeSessionRules::missingCredentialMessage(true, outcome), message);
}

TEST(RealtimeSessionRules, NamesTheFirstThingThatKeepsTheIdleEndAway) {
  using Guards = RealtimeSessionRules::IdleGuards;
  struct Case {
    Guards guards;
    std::optional<std::string_view> line;
  };
  // The first five rows set their own guard together with a later one and clear those before it,
  // so a changed order of checks would show. Five values in a row leave the sixth, replyAwaited,
  // at its default of false.
  const std::vector<Case> cases = {
      {{true, true, true, true, true}, "idle timer skipped \u2014 typing mode"},
      {{false, true, true, true, true}, "idle timer skipped \u2014 awaiting spoken confirmation"},
      {{false, false, true, true, true}, "idle timer skipped \u2014 tool in flight"},
      {{false, false, false, true, true}, "idle timer skipped \u2014 delegation in flight"},
      {{false, false, false, false, true, true}, "idle timer skipped \u2014 response in flight"},
      // A turn waiting for its answer is not quiet: its own wait tells and ends it.
      {{false, false, false, false, false, true}, "idle timer skipped \u2014 a turn awaits its reply"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RealtimeSessionRules::idleTimerSkipLine(c.guards), c.line);
}

}  // namespace
}  // namespace kestro
