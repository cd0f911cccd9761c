#include "core/session/chat_history.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Role = ChatTurn::Role;

std::vector<std::string> texts(const std::vector<ChatTurn>& history) {
  std::vector<std::string> out;
  for (const ChatTurn& turn : history) out.push_back(turn.text);
  return out;
}

TEST(ChatHistory, ARevisedAnswerToTheSameWordsReplacesTheLastAnswer) {
  std::vector<ChatTurn> history;
  ChatHistory::appendExchange(history, "weather?", "Checking.");
  ChatHistory::appendExchange(history, "weather?", "Sunny.");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0], (ChatTurn{Role::user, "weather?"}));
  EXPECT_EQ(history[1], (ChatTurn{Role::assistant, "Sunny."}));
  // The same words after another exchange are a new exchange.
  ChatHistory::appendExchange(history, "thanks", "Any time.");
  ChatHistory::appendExchange(history, "weather?", "Still sunny.");
  EXPECT_EQ(history.size(), 6u);
}

TEST(ChatHistory, TheThirteenthExchangeDropsTheFirst) {
  std::vector<ChatTurn> history;
  for (int i = 1; i <= 13; ++i) ChatHistory::appendExchange(history, "q" + std::to_string(i), "a" + std::to_string(i));
  ASSERT_EQ(history.size(), 24u);
  EXPECT_EQ(history.front(), (ChatTurn{Role::user, "q2"}));
  EXPECT_EQ(history.back(), (ChatTurn{Role::assistant, "a13"}));
}

TEST(ChatHistory, ALongLoopKeepsTheAskItAnswers) {
  // Two older exchanges, then an ask whose loop runs 14 steps (a step cap of 14 or more).
  std::vector<ChatTurn> history;
  ChatHistory::appendExchange(history, "old 1", "r1");
  ChatHistory::appendExchange(history, "old 2", "r2");
  const std::string ask = "file every invoice in Downloads";
  ChatHistory::appendExchange(history, ask, "(find_file returned)\n12 files", ask);
  for (int step = 1; step <= 13; ++step)
    ChatHistory::appendExchange(history, "(continue " + std::to_string(step) + ")", "(move_file returned)\nok", ask);
  ASSERT_EQ(history.size(), 24u);
  // The older exchanges went first; then the loop's earliest steps, never the ask itself.
  EXPECT_EQ(history[0], (ChatTurn{Role::user, ask}));
  EXPECT_EQ(history[1].text, "(find_file returned)\n12 files");
  EXPECT_EQ(history[2].text, "(continue 3)");
  EXPECT_EQ(history[22].text, "(continue 13)");
  // Without a running loop the plain rule holds: the ask leaves too.
  std::vector<ChatTurn> plain = history;
  ChatHistory::appendExchange(plain, "next ask", "answer");
  EXPECT_EQ(plain.front().text, "(continue 3)");
}

TEST(ChatHistory, TheKeptExchangeIsTheLatestOfItsWords) {
  std::vector<ChatTurn> history;
  ChatHistory::appendExchange(history, "go", "first time");
  for (int i = 0; i < 10; ++i) ChatHistory::appendExchange(history, "x" + std::to_string(i), "y");
  ChatHistory::appendExchange(history, "go", "second time", "go");
  ChatHistory::appendExchange(history, "(continue 1)", "z", "go");
  ChatHistory::appendExchange(history, "(continue 2)", "z", "go");
  ASSERT_EQ(history.size(), 24u);
  const std::vector<std::string> t = texts(history);
  EXPECT_EQ(std::count(t.begin(), t.end(), "first time"), 0);
  EXPECT_EQ(std::count(t.begin(), t.end(), "second time"), 1);
}

}  // namespace
}  // namespace kestro
