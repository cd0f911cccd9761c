#include "core/intents/delegation_fast_path.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(DelegationFastPath, RecognisesRequestsToShowTheLastResult) {
  const std::pair<std::string, bool> cases[] = {
      {"show me what you made", true},
      {"where did it go?", true},
      {"it's not on my screen", true},
      {"Pull it up.", true},
      {"open the doc you wrote and add a title", false},  // wants it changed
      {"show me the email from my landlord", false},      // a source veto
      {"show me the weather", false},
      {"", false},
      // A request of more than 80 characters never is.
      {"it's not on my screen " + std::string(59, 'x'), false},
      {"it's not on my screen " + std::string(58, 'x'), true},
  };
  for (const auto& [task, expected] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(DelegationFastPath::isShowArtifactRequest(task), expected);
  }
}

}  // namespace
}  // namespace kestro
