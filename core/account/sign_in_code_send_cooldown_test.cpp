#include "core/account/sign_in_code_send_cooldown.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SignInCodeSendCooldown, WordsEveryWaitAtItsEdges) {
  const std::string soon = "Hang on a second \u2014 then try Send again.";
  const std::string minute = "Email sending is rate-limited right now. Try again in about a minute.";
  const auto minutes = [](int m) {
    return "Email sending is rate-limited right now. Try again in about " + std::to_string(m) + " minutes.";
  };
  const auto provider = [](const char* hours) {
    return std::string("Our email provider is rate-limiting sign-in codes (about ") + hours +
           "). If you own this project, connect a custom SMTP sender to lift the cap.";
  };
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, soon},
      {15, soon},
      {-5, soon},
      {16, minute},
      {90, minute},
      {91, minutes(2)},
      {120, minutes(2)},
      {121, minutes(3)},
      {3540, minutes(59)},
      {3541, provider("1 hour")},
      {3600, provider("1 hour")},
      {3601, provider("2 hours")},
      {7200, provider("2 hours")},
      {7201, provider("3 hours")},
  };
  for (const auto& [seconds, expected] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(SignInCodeSendCooldown::message(seconds), expected);
  }
}

}  // namespace
}  // namespace kestro
