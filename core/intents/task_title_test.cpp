#include "core/intents/task_title.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

TEST(TaskTitle, DerivesShortTitles) {
  const std::pair<const char*, const char*> cases[] = {
      {"The user wants to write an essay on the causes of the First World War and its aftermath in Europe",
       "Write an essay on the causes of the First World War and\u2026"},
      {"The user wants me to book a table", "Book a table"},
      {"user asks: find the cheapest flight", "Find the cheapest flight"},
      {"The user wants a guided tour of their screen. They want to know what each panel does",
       "Know what each panel does"},
      {"The user wants a guided tour of their screen.", "A guided tour of their screen."},
      {"  \n\n  Summarise my inbox\nand then archive it", "Summarise my inbox"},
      {"The user wants", "The user wants"},  // nothing after the lead-in
      {"Book a table", "Book a table"},
  };
  for (const auto& [task, title] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(TaskTitle::derive(task), title);
  }
  const std::string cut = TaskTitle::derive(
      "The user wants to write an essay on the causes of the First World War and its aftermath in Europe");
  EXPECT_EQ(text::characterCount(cut), 56u);
}

TEST(TaskTitle, NeverExceedsTheMaximum) {
  // No space in the second half: a hard cut. Trailing punctuation goes before the ellipsis.
  EXPECT_EQ(TaskTitle::derive("Supercalifragilisticexpialidocious", 10), "Supercali\u2026");
  EXPECT_EQ(TaskTitle::derive("Plan the trip, book hotels and flights", 16), "Plan the trip\u2026");
  EXPECT_EQ(TaskTitle::derive("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 4), "\u00e9\u00e9\u00e9\u2026");
  for (std::size_t max : {1u, 2u, 7u, 33u, 60u}) {
    SCOPED_TRACE(max);
    EXPECT_LE(text::characterCount(TaskTitle::derive("Write a long, long report about everything — now", max)), max);
  }
}

}  // namespace
}  // namespace kestro
