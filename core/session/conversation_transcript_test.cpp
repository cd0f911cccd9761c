#include "core/session/conversation_transcript.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Turn = ConversationTranscript::Turn;
using Role = Turn::Role;

TEST(ConversationTranscript, ExchangesReplaceARevisedAnswer) {
  ConversationTranscript transcript;
  transcript.append("hi", "Hello.");
  transcript.append("hi", "Hello there.");
  EXPECT_EQ(transcript.turns(), (std::vector<Turn>{{Role::user, "hi"}, {Role::assistant, "Hello there."}}));
}

TEST(ConversationTranscript, SingleTurnsAreTrimmedAndRepeatsIgnored) {
  ConversationTranscript transcript;
  transcript.append(Role::user, "  what time is it \n");
  transcript.append(Role::user, "what time is it");
  transcript.append(Role::user, "   ");
  transcript.append(Role::assistant, "Noon.");
  EXPECT_EQ(transcript.turns(),
            (std::vector<Turn>{{Role::user, "what time is it"}, {Role::assistant, "Noon."}}));
}

TEST(ConversationTranscript, KeepsTheNewest400Turns) {
  ConversationTranscript transcript;
  for (int i = 0; i < 201; ++i) transcript.append("q" + std::to_string(i), "a" + std::to_string(i));
  ASSERT_EQ(transcript.turns().size(), 400u);
  EXPECT_EQ(transcript.turns().front().text, "q1");
  transcript.clear();
  EXPECT_TRUE(transcript.isEmpty());
}

}  // namespace
}  // namespace kestro
