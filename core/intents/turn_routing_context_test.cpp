/*
 * Checks trimming, clearing and the shared instance, then lets three threads write while the main
 * thread reads, to show that a snapshot holds both values of one write.
 */
#include "core/intents/turn_routing_context.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestro {
namespace {

TEST(TurnRoutingContext, StoresTrimmedValues) {
  TurnRoutingContext context;
  context.set("  open the report \n", std::string("   "));
  EXPECT_EQ(context.snapshot(), (TurnRoutingContext::Snapshot{"open the report", std::nullopt}));
  context.set("next", std::string(" Pages "));
  EXPECT_EQ(context.userText(), "next");
  EXPECT_EQ(context.frontmostApp(), "Pages");
  context.clear();
  EXPECT_EQ(context.snapshot(), (TurnRoutingContext::Snapshot{"", std::nullopt}));
  EXPECT_EQ(&TurnRoutingContext::shared(), &TurnRoutingContext::shared());
}

TEST(TurnRoutingContext, SnapshotsNeverMixTwoWrites) {
  TurnRoutingContext context;
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    // A writer puts its own digit in both values, so a mixed pair would show up as "ask 0" beside
    // "app 2".
    writers.emplace_back([&context, w] {
      const std::string tag = std::to_string(w);
      for (int i = 0; i < 2000; ++i) context.set("ask " + tag, "app " + tag);
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const auto snap = context.snapshot();
    // No write has landed yet, so there is no pair to compare.
    if (snap.userText.empty()) continue;
    ASSERT_TRUE(snap.frontmostApp);
    // "ask " and "app " are both four characters long, so offset 4 leaves the digit.
    EXPECT_EQ(snap.userText.substr(4), snap.frontmostApp->substr(4));
  }
  for (auto& writer : writers) writer.join();
}

}  // namespace
}  // namespace kestro
