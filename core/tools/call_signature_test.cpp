#include "core/tools/call_signature.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

ToolCall call(std::string name, std::map<std::string, std::string> arguments) {
  return ToolCall("id", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

TEST(CallSignature, ReadsNameAndSortedTrimmedArgumentsWithoutTheSnapshot) {
  struct Case {
    ToolCall call;
    std::string signature;
  };
  const std::vector<Case> cases{
      {call("screen_act", {{"snapshot_id", "7"}, {"index", "12"}, {"action", "press"}}),
       "screen_act(action=press&index=12)"},
      {call("screen_act", {{" snapshot_id\n", "9"}, {" index ", " 12\t"}, {"action", "press"}}),
       "screen_act(action=press&index=12)"},
      {call("view_screen", {}), "view_screen()"},
      {call("view_screen", {{"snapshot_id", "3"}}), "view_screen()"},
      {call("open_url", {{"url", "HTTPS://Example.com"}}), "open_url(url=HTTPS://Example.com)"},
      // Byte order: upper case sorts before lower case, "a=2" before "aa=1".
      {call("t", {{"aa", "1"}, {"a", "2"}, {"B", "3"}}), "t(B=3&a=2&aa=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(callSignature(c.call), c.signature);

  EXPECT_NE(callSignature(call("open_url", {{"url", "https://a.com/X"}})),
            callSignature(call("open_url", {{"url", "https://a.com/x"}})));
}

}  // namespace
}  // namespace kestro
