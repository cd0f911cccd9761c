#include "core/memory/session_transcript.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace kestro {
namespace {

using Role = SessionTranscript::Turn::Role;
using Turn = SessionTranscript::Turn;

TEST(SessionTranscript, ExchangesReplaceTheReplyOnlyForTheVerySameAsk) {
  SessionTranscript t;
  t.append("a", "b");
  t.append("a", "c");
  EXPECT_EQ(t.turns, (std::vector<Turn>{{Role::user, "a"}, {Role::assistant, "c"}}));
  t.append("a ", "d");
  EXPECT_EQ(t.turns.size(), 4u);

  // Too few turns to hold an exchange: always two more.
  SessionTranscript one;
  one.append(Role::user, "a");
  one.append("a", "b");
  EXPECT_EQ(one.turns.size(), 3u);
  // Empty texts are recorded as given.
  SessionTranscript blank;
  blank.append("", "");
  EXPECT_EQ(blank.turns, (std::vector<Turn>{{Role::user, ""}, {Role::assistant, ""}}));
}

TEST(SessionTranscript, SingleTurnsAreTrimmedAndNotRepeated) {
  SessionTranscript t;
  t.append(Role::user, "  hi\n");
  t.append(Role::user, "hi");
  EXPECT_EQ(t.turns, (std::vector<Turn>{{Role::user, "hi"}}));
  t.append(Role::assistant, "hi");
  t.append(Role::user, " \n\t ");
  t.append(Role::user, "hi");
  EXPECT_EQ(t.turns.size(), 3u);

  SessionTranscript replies;
  replies.append(Role::assistant, "hello");
  EXPECT_FALSE(replies.isEmpty());
  EXPECT_EQ(replies.userTurnCount(), 0u);
}

TEST(SessionTranscript, KeepsTheNewest400Turns) {
  SessionTranscript t;
  for (int i = 0; i < 200; ++i) t.append("q" + std::to_string(i), "r" + std::to_string(i));
  ASSERT_EQ(t.turns.size(), 400u);
  t.append(Role::user, "one more");
  EXPECT_EQ(t.turns.size(), 400u);
  EXPECT_EQ(t.turns.front(), (Turn{Role::assistant, "r0"}));
  t.append("next", "answer");
  EXPECT_EQ(t.turns.size(), 400u);
  EXPECT_EQ(t.turns.front(), (Turn{Role::assistant, "r1"}));
  EXPECT_EQ(t.turns.back(), (Turn{Role::assistant, "answer"}));
}

TEST(SessionTranscript, JsonForm) {
  SessionTranscript t;
  t.append("Where's \"x\"?", "Here/there");
  EXPECT_EQ(json::canonical(t.toJson()),
            R"({"turns":[{"role":"user","text":"Where's \"x\"?"},{"role":"assistant","text":"Here/there"}]})");
  EXPECT_EQ(json::canonical(SessionTranscript().toJson()), R"({"turns":[]})");
  EXPECT_EQ(SessionTranscript::fromJson(t.toJson()), t);

  for (const char* bad : {R"({"turns":[{"role":"system","text":"x"}]})", R"({"turns":[{"role":"user"}]})",
                          R"({"turns":[{"text":"x"}]})", R"({"turns":{}})", R"({})", R"([])"})
    EXPECT_EQ(SessionTranscript::fromJson(*json::parse(bad)), std::nullopt) << bad;
  auto extra = SessionTranscript::fromJson(*json::parse(R"({"v":2,"turns":[{"role":"user","text":"x","at":1}]})"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->turns, (std::vector<Turn>{{Role::user, "x"}}));
}

}  // namespace
}  // namespace kestro
