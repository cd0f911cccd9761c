#include "core/redaction/log_redaction.h"

#include <gtest/gtest.h>

#include "core/memory/secret_redactor.h"

namespace kestro {
namespace {

// The shapes both redactors must mask (the memory's, before a turn reaches a prompt or a fact is
// stored, and the logs'), and look-alikes both must leave readable.
TEST(Redactors, MaskTheSameShapesAndKeepTheSameWords) {
  const struct {
    std::string input;
    std::string expected;  // from both
  } cases[] = {
      // An opaque token after an Authorization scheme, its scheme kept.
      {"Authorization: Token 4f9a8b7c6d5e4f3a", "Authorization: Token [redacted]"},
      {R"({"headers":{"Authorization":"Token 4f9a8b7c6d5e"}})", R"({"headers":{"Authorization":"Token [redacted]"}})"},
      {"proxy-authorization: ApiKey abcdefghijkl", "proxy-authorization: ApiKey [redacted]"},
      {"Authorization: 4f9a8b7c6d5e4f3a", "Authorization: [redacted]"},
      // Basic credentials, also glued to a key on either side of the word.
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: [redacted]"},
      {"AKIAIOSFODNN7EXAMPLEBasic dXNlcjpwYXNz", "[redacted][redacted]"},
      {"sk-proj-abcdefgh12345678Basic dXNlcjpwYXNz end", "[redacted][redacted] end"},
      // A bare web-search key.
      {"search with tvly-dev-0123456789abcdef now", "search with [redacted] now"},
      {"(tvly-0123456789abcdef)", "([redacted])"},
      // A password said in words.
      {"my wifi password is hunter22", "my wifi password is [redacted]"},
      {"The router password was 'correct horse'.", "The router password was '[redacted]'."},
      {"my wifi password is Tr0ub4dor&3.", "my wifi password is [redacted]."},
      // Look-alikes stay.
      {"Email or password is incorrect.", "Email or password is incorrect."},
      {"the token is expired, the secret is out", "the token is expired, the secret is out"},
      {"Authorization: required", "Authorization: required"},
      {"Authorization failed: check the token", "Authorization failed: check the token"},
      {"basic setup, Basic Configuration", "basic setup, Basic Configuration"},
      {"a tvly-ish idea, risk-assessment", "a tvly-ish idea, risk-assessment"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecretRedactor::redact(c.input), c.expected) << "memory: " << c.input;
    EXPECT_EQ(redactForLog(c.input), c.expected) << "log: " << c.input;
  }
}

}  // namespace
}  // namespace kestro
