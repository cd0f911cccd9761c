#include "core/memory/secret_redactor.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SecretRedactor, MasksEveryCredentialShape) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const Case cases[] = {
      {"no credential here, just words.", "no credential here, just words."},
      {"key sk-ant-api03-AbC_def-123 used", "key [redacted] used"},
      {"openai sk-proj-abcdefgh done", "openai [redacted] done"},
      {"sk-short1", "sk-short1"},  // 6 characters after the prefix
      {"stripe sk_live_51HxAbCdEf and sk_test_abcdefgh", "stripe [redacted] and [redacted]"},
      {"whsec_0123456789abcdef", "[redacted]"},
      {"client ek_68a0123456789abc", "client [redacted]"},
      {"eleven sk_0123456789abcdef0123456789ab", "eleven [redacted]"},
      {"token " + jwt, "token [redacted]"},
      {"ghp_0123456789abcdefghij0123 and gho_ABCDEFGHIJKLMNOPQRST1", "[redacted] and [redacted]"},
      {"AIzaSyA-0123456789abcdefghijk", "[redacted]"},
      {"AKIAIOSFODNN7EXAMPLE", "[redacted]"},
      {"Authorization: Bearer abc.DEF-123_~+/=", "Authorization: [redacted]"},
      {"bearer short12", "bearer short12"},  // seven token characters
      {"Authorization: Bearer " + jwt, "Authorization: Bearer [redacted]"},
      {"api_key=abcdefgh", "[redacted]"},
      {"api_key=abcdefg", "api_key=abcdefg"},
      {"X-Api-Key: 0123456789", "X-[redacted]"},
      {"API key: sk-ant-abc", "[redacted]"},
      {R"({"api_key":"0123456789abcdef"})", R"({"[redacted]})"},
      {"APIKEY = 'secretvalue'", "[redacted]"},
      // Ordinary words that merely end in a key prefix stay readable.
      {"risk-assessment, task-management, week_planning, laugh_", "risk-assessment, task-management, week_planning, laugh_"},
  };
  for (const Case& c : cases) EXPECT_EQ(SecretRedactor::redact(c.input), c.expected) << c.input;
}

TEST(SecretRedactor, MasksPrivateKeyBlocksWholeOrCut) {
  const std::string body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\nVJTUt9Us8cKjMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZH";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"before\n-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----\nafter", "before\n[redacted]\nafter"},
      {"-----BEGIN RSA PRIVATE KEY-----\n" + body + "\n-----END RSA PRIVATE KEY----- and "
       "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----",
       "[redacted] and [redacted]"},
      // Cut off before its end marker: the begin line and the key lines after it go.
      {"pasted:\n-----BEGIN PRIVATE KEY-----\n" + body + "\nthanks, that was it", "pasted:\n[redacted]\nthanks, that was it"},
      {"said: -----BEGIN PRIVATE KEY-----\n" + body + " (truncated)", "said: [redacted] (truncated)"},
      {"-----BEGIN RSA PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: AES-128-CBC,AB12\r\n\r\n" + body,
       "[redacted]"},
      // A public key is no secret.
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecretRedactor::redact(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace kestro
