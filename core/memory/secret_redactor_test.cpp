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

// Shapes that passed the redactor before: app tokens people connect, credentials under credential
// keys in JSON, forms and text, and a bearer inside a URL-encoded value.
TEST(SecretRedactor, MasksAppTokensAndCredentialValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"slack xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOp ok", "slack [redacted] ok"},
      {"user token xoxp-12345678-87654321-abcdef", "user token [redacted]"},
      {"app xapp-1-A0123456789-0123456789-abc", "app [redacted]"},
      {"notion ntn_1234567890abcdefghijABCDEFGHIJ0123456789abcd", "notion [redacted]"},
      {"legacy secret_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg", "legacy [redacted]"},
      {"linear lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd", "linear [redacted]"},
      {"fine-grained github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "fine-grained [redacted]"},
      {"GET /x?Authorization=Bearer%20abcdef0123456789&x=1", "GET /x?Authorization=[redacted]&x=1"},
      {"header=Bearer+abcdef0123456789", "header=[redacted]"},
      {R"({"password": "correct horse battery staple", "user": "ann"})", R"({"password": "[redacted]", "user": "ann"})"},
      {R"({"refresh_token":"8xLOxBtZp8","expires_in":3600})", R"({"refresh_token":"[redacted]","expires_in":3600})"},
      {R"({"refreshToken":"opaque-value"})", R"({"refreshToken":"[redacted]"})"},
      {R"({"client_secret":"s3cr3t"})", R"({"client_secret":"[redacted]"})"},
      {R"("{"password": "hunter22"}")", R"("{"password": "[redacted]"}")"},
      {"grant_type=refresh_token&refresh_token=0penSesame&client_id=x",
       "grant_type=refresh_token&refresh_token=[redacted]&client_id=x"},
      {"DB_PASSWORD=hunter22 PORT=5432", "DB_PASSWORD=[redacted] PORT=5432"},
      {"password: 'swordfish'", "password: '[redacted]'"},
      {"private_key = 'abc'", "private_key = '[redacted]'"},
      // Words and counts that only look like those keys stay readable.
      {R"({"max_tokens": 1024, "input_tokens": 12, "token_count": 5})",
       R"({"max_tokens": 1024, "input_tokens": 12, "token_count": 5})"},
      {"Enter your password: it must be long", "Enter your password: it must be long"},
      {"sort_key=name primary_key: id", "sort_key=name primary_key: id"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(SecretRedactor::redact(input), expected) << input;
    EXPECT_EQ(SecretRedactor::redact(expected), expected) << "twice: " << input;
  }
}

// Credentials glued to each other: each pass may only see one of them, so the passes repeat until
// nothing changes.
TEST(SecretRedactor, GluedCredentialsAllGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"AKIAIOSFODNN7EXAMPLEghp_0123456789abcdefghij0123", "[redacted][redacted]"},
      {"key:AKIAIOSFODNN7EXAMPLEeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVP", "key:[redacted][redacted]"},
      {"AKIAIOSFODNN7EXAMPLExoxb-1234567890-abcdefghij", "[redacted][redacted]"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(SecretRedactor::redact(input), expected) << input;
}

// A credential of any length goes: a pattern whose repetition ran out of the matcher's stack on a
// long run gave the text back unmasked.
TEST(SecretRedactor, LongCredentialsAreMaskedWhole) {
  const std::string run(1 << 20, 'a');
  std::string escapes;
  for (int i = 0; i < 200'000; ++i) escapes += "\\a";
  const std::pair<std::string, std::string> cases[] = {
      {"Bearer " + run, "[redacted]"},
      {"ghp_" + run + " x", "[redacted] x"},
      {"sk-proj-" + run, "[redacted]"},
      {"api_key=" + run, "[redacted]"},
      {R"({"password":")" + run + R"("})", R"({"password":"[redacted]"})"},
      {R"({"password":")" + escapes + R"("})", R"({"password":"[redacted]"})"},
      {"refresh_token=" + run + "&x=1", "refresh_token=[redacted]&x=1"},
  };
  for (const auto& [input, expected] : cases) {
    const std::string redacted = SecretRedactor::redact(input);
    EXPECT_TRUE(redacted == expected) << input.substr(0, 40) << " gave " << redacted.substr(0, 80);
  }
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
