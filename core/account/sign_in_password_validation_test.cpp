#include "core/account/sign_in_password_validation.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

namespace V = SignInPasswordValidation;

TEST(SignInPasswordValidation, EmailRuleTrimsLowerCasesAndCountsCharacters) {
  struct Case {
    std::string typed;
    bool accepted;
  };
  const std::string tail = "@b.co";
  const std::vector<Case> cases = {
      {"a@b.c", true},                        // exactly 5, "@" and "." anywhere
      {"a.b@c", true},                        // any order
      {"a@bc", false},                        // 4 characters
      {" A@B.CO ", true},                     // spaces and capitals ignored
      {"\n\tann@example.com\u2028", true},    // line breaks too
      {"ann.example.com", false},             // no "@"
      {"ann@examplecom", false},              // no "."
      {std::string(249, 'a') + tail, true},   // 254
      {std::string(250, 'a') + tail, false},  // 255
      {"  " + std::string(249, 'a') + tail + "  ", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size() > 20 ? std::to_string(c.typed.size()) + " bytes" : c.typed);
    const auto error = V::emailError(c.typed);
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, std::optional<std::string>("Enter a valid email address."));
    }
  }
  EXPECT_EQ(V::normalisedEmail(" Ann@Example.COM \n"), "ann@example.com");
}

TEST(SignInPasswordValidation, PasswordRuleCountsGraphemesAsTypedWithoutTrimming) {
  const std::string refusal = "Use a password between 10 and 128 characters.";
  const std::string eAcute = "e\u0301";  // one character, three bytes
  struct Case {
    std::string typed;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {std::string(9, 'x'), false},
      {std::string(10, 'x'), true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {std::string(10, ' '), true},          // spaces are characters
      {" " + std::string(8, 'x'), false},    // 9 with the leading space
      {std::string(9, 'x') + eAcute, true},  // 10 characters
      {[&] {
         std::string s;
         for (int i = 0; i < 9; ++i) s += eAcute;
         return s;
       }(),
       false},                                                     // 27 bytes, 9 characters
      {std::string(9, 'x') + "\U0001F469\u200D\U0001F4BB", true},  // a joined emoji counts once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto error = V::passwordError(c.typed);
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, std::optional<std::string>(refusal));
    }
  }
}

}  // namespace
}  // namespace kestro
