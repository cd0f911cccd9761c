#include "core/redaction/request_secret_masking.h"

#include <gtest/gtest.h>

#include "core/encoding/base64.h"

namespace kestro {
namespace {

TEST(RequestSecretMasking, MasksEverySecretByValueInTheFormsAnEchoTakes) {
  const std::string key = "k3y/with\"quote\u00e9";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"echo: " + key, "echo: [redacted]"},
      {R"({"headers":{"key":"k3y/with\"quote\u00e9"}})", R"({"headers":{"key":"[redacted]"}})"},
      {"{\"key\":\"k3y\\/with\\\"quote\u00e9\"}", "{\"key\":\"[redacted]\"}"},
      {"{\"key\":\"k3y/with\\\"quote\\u00e9\"}", "{\"key\":\"[redacted]\"}"},
      {"k=k3y%2Fwith%22quote%C3%A9&q=1", "k=[redacted]&q=1"},
      // A secret without any known shape goes only by value; the patterns still run after.
      {"twice: " + key + key, "twice: [redacted][redacted]"},
      {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig other", "[redacted] other"},
      {"nothing secret here", "nothing secret here"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskRequestSecrets(c.text, {key}), c.expected) << c.text;
}

TEST(RequestSecretMasking, LongerSecretsGoFirstAndShortOnesAreLeftToThePatterns) {
  EXPECT_EQ(maskRequestSecrets("token abcdefgh-tail and abcdefgh", {"abcdefgh", "abcdefgh-tail"}),
            "token [redacted] and [redacted]");
  EXPECT_EQ(maskRequestSecrets("a cab in abc", {"abc", ""}), "a cab in abc");
}

TEST(RequestSecretMasking, HeaderValuesGiveTheCredentialAfterTheirScheme) {
  std::vector<std::string> secrets;
  addHeaderSecrets(secrets, " Bearer tok-123 ");
  addHeaderSecrets(secrets, "Basic " + encoding::base64Encode("ann:pa55word"));
  addHeaderSecrets(secrets, "rawkey");
  addHeaderSecrets(secrets, "  ");
  EXPECT_EQ(secrets, (std::vector<std::string>{"Bearer tok-123", "tok-123",
                                               "Basic " + encoding::base64Encode("ann:pa55word"),
                                               encoding::base64Encode("ann:pa55word"), "ann:pa55word", "pa55word",
                                               "rawkey"}));
  // An echo of only the token is masked too.
  EXPECT_EQ(maskRequestSecrets("denied for tok-123; password pa55word", secrets),
            "denied for [redacted]; password [redacted]");
}

}  // namespace
}  // namespace kestro
