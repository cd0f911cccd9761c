#include "core/intents/delegated_task_text.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(DelegatedTaskText, AppendsTheUsersExactWords) {
  EXPECT_EQ(DelegatedTaskText::appendingExactWords("Book a table", "  "), "Book a table");
  EXPECT_EQ(DelegatedTaskText::appendingExactWords("Book a table", " BOOK A TABLE\n"), "Book a table");
  EXPECT_EQ(DelegatedTaskText::appendingExactWords("Book a table", " book me a table at Nopa "),
            "Book a table\n\n(The user's exact words: \"book me a table at Nopa\")");
  const std::string longWords(500, 'w');
  EXPECT_EQ(DelegatedTaskText::appendingExactWords("Task", longWords),
            "Task\n\n(The user's exact words: \"" + std::string(400, 'w') + "\")");
}

TEST(DelegatedTaskText, ReadsTheWordsBack) {
  EXPECT_EQ(DelegatedTaskText::exactWords("Book a table\n\n(The user's exact words: \"book me a table\")"),
            "book me a table");
  EXPECT_EQ(DelegatedTaskText::exactWords("(The user's exact words: \"first\")\n(The user's exact words: "
                                          "\"second \"one\"\")"),
            "second \"one");
  EXPECT_EQ(DelegatedTaskText::exactWords("Task (The user's exact words: \""), std::nullopt);
  EXPECT_EQ(DelegatedTaskText::exactWords("Task (The user's exact words: \"\")"), std::nullopt);
  EXPECT_EQ(DelegatedTaskText::exactWords("Task without words"), std::nullopt);
}

}  // namespace
}  // namespace kestro
