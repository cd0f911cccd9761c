/*
 * Checks which marks `withinBudget` removes and in what order, using small documents whose marks
 * can be counted by hand. The helpers build blocks that differ just by the mark, so a stripped
 * `marked` block must equal the `plain` block with the same text.
 */
#include "core/llm/anthropic_cache_budget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;
namespace Budget = AnthropicCacheBudget;

Json marked(const char* text) { return {{"type", "text"}, {"text", text}, {"cache_control", {{"type", "ephemeral"}}}}; }
Json plain(const char* text) { return {{"type", "text"}, {"text", text}}; }
Json message(Json blocks) { return {{"role", "user"}, {"content", std::move(blocks)}}; }

// One tool, two system and three message marks make 6, two over the limit. s2 pays for the first
// and m1 for the second, so m2 and m3 keep theirs.
TEST(AnthropicCacheBudget, StripsLaterSystemMarksThenEarliestMessageMarks) {
  const Json tools = Json::array({marked("tool")});
  Json system = Json::array({marked("s1"), marked("s2")});
  Json messages = Json::array({message(Json::array({marked("m1")})), {{"role", "user"}, {"content", "plain"}},
                               message(Json::array({marked("m2"), marked("m3")}))});
  ASSERT_EQ(Budget::totalBreakpoints(tools, system, messages), 6);

  // Passes copies, so `messages` still holds the original values for the comparisons below.
  Budget::Capped capped = Budget::withinBudget(tools, system, messages);
  EXPECT_EQ(capped.system, Json::array({marked("s1"), plain("s2")}));
  EXPECT_EQ(capped.messages[0]["content"], Json::array({plain("m1")}));
  EXPECT_EQ(capped.messages[1], messages[1]) << "string content is never counted or changed";
  EXPECT_EQ(capped.messages[2], messages[2]);
  EXPECT_EQ(Budget::totalBreakpoints(tools, capped.system, capped.messages), 4);
}

TEST(AnthropicCacheBudget, EdgeCases) {
  // No system blocks: the two earliest message marks go, in message order.
  Json messages = Json::array({message(Json::array({marked("a"), marked("b")})), message(Json::array({marked("c")}))});
  // 3 tool marks and 3 message marks make 6, so two must go. Both come from the first message,
  // which leaves the mark on c.
  Budget::Capped capped = Budget::withinBudget(Json::array({marked("t1"), marked("t2"), marked("t3")}),
                                               Json::array(), messages);
  EXPECT_EQ(capped.messages[0]["content"], Json::array({plain("a"), plain("b")}));
  EXPECT_EQ(capped.messages[1]["content"], Json::array({marked("c")}));

  // Five marked tools and nothing else: nothing can be stripped.
  Json five = Json::array();
  for (int i = 0; i < 5; ++i) five.push_back(marked("t"));
  // The excess is 1, but there are no system or message marks to take, so the total stays at 5 and
  // both arrays come back empty.
  capped = Budget::withinBudget(five, Json::array(), Json::array());
  EXPECT_EQ(capped.system, Json::array());
  EXPECT_EQ(capped.messages, Json::array());

  // Within budget: untouched.
  Json system = Json::array({marked("s1"), marked("s2")});
  // 1 + 2 + 1 is exactly 4, so the excess is 0 and the early return applies.
  capped = Budget::withinBudget(Json::array({marked("t")}), system, Json::array({message(Json::array({marked("m")}))}));
  EXPECT_EQ(capped.system, system);
}

}  // namespace
}  // namespace kestro
