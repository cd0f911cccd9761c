#include "core/session/shortcuts_listing.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ShortcutsListing, NamesAreTrimmedBlankLinesDroppedAndDuplicatesKept) {
  EXPECT_TRUE(ShortcutsListing::parse("").empty());
  EXPECT_TRUE(ShortcutsListing::parse("\n \n\t\n").empty());
  EXPECT_EQ(ShortcutsListing::parse("  Morning Brief \n\n\nLog Water\r\nMorning Brief\n"),
            (std::vector<std::string>{"Morning Brief", "Log Water", "Morning Brief"}));
}

TEST(ShortcutsListing, OutputThatIsNotUtf8GivesNothing) {
  EXPECT_TRUE(ShortcutsListing::parse("Good\n\xff\xfe bad\n").empty());
}

}  // namespace
}  // namespace kestro
