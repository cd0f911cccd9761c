#include "core/shell/support_folder.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SupportFolderPath, FollowsTheOverrideThenXdgThenHome) {
  struct Case {
    SupportFolderEnv env;
    std::string expected;
  };
  const Case cases[] = {
      {{"/k", "/x", "/home/u"}, "/k"},
      {{"", "/x", "/home/u"}, "/x/Kestro"},
      {{std::nullopt, "relative", "/home/u"}, "/home/u/.local/share/Kestro"},
      {{std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share/Kestro"},
  };
  for (const auto& c : cases) EXPECT_EQ(supportFolderPath(c.env).string(), c.expected);
}

}  // namespace
}  // namespace kestro
