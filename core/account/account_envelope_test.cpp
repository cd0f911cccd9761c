/*
 * Pins the reading of the account service's reply wrapper and of the whole numbers inside it. A
 * table of bodies goes through AccountEnvelope::parse, where a refusal is an absent optional, and
 * accepted bodies are then compared member by member. A separate case feeds extreme nesting, and
 * the last one checks accountWireInteger on values parsed alone, with no envelope around them.
 */
#include "core/account/account_envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

TEST(AccountEnvelope, ReadsTheThreeKeysAndRefusesOtherShapes) {
  struct Case {
    const char* body;
    bool readable;
    bool success = false;
    bool hasData = false;
    std::optional<std::string> error = std::nullopt;
  };
  // Rows for refused bodies stop after `false`: the loop skips the other comparisons for them, so
  // the defaults are not looked at.
  const std::vector<Case> cases = {
      {R"({"success":true,"data":{"a":1},"error":null})", true, true, true},
      {R"({"success":false,"error":"rate_limited","extra":1})", true, false, false, "rate_limited"},
      {R"({"success":true,"data":null})", true, true, false},
      {R"({"success":true})", true, true, false},
      {AccountEnvelope::kEmptySuccessBody.data(), true, true, true},
      {R"({"data":{}})", false},
      {R"({"success":"true"})", false},
      {R"({"success":true,"data":"x"})", false},
      {R"({"success":true,"data":[]})", false},
      {R"({"success":false,"error":7})", false},
      {"<html>Sign in to the Wi-Fi</html>", false},
      {"", false},
      {"[true]", false},
  };
  for (const Case& c : cases) {
    std::optional<AccountEnvelope> envelope = AccountEnvelope::parse(c.body);
    // A mismatch here ends the test, while the EXPECT lines below let later rows run.
    ASSERT_EQ(envelope.has_value(), c.readable) << c.body;
    if (!envelope) continue;
    EXPECT_EQ(envelope->success, c.success) << c.body;
    EXPECT_EQ(envelope->data != nullptr, c.hasData) << c.body;
    EXPECT_EQ(envelope->error, c.error) << c.body;
  }
  EXPECT_EQ((*AccountEnvelope::parse(R"({"success":true,"data":{"a":1}})")->data)["a"], 1);
}

TEST(AccountEnvelope, DeeplyNestedDataFromAPortalOrProxyIsRefusedNotCopied) {
  // 12,000 levels (24 KB): copying such a value recursed once per level and overflowed the stack.
  std::string deep;
  for (int i = 0; i < 12000; ++i) deep += "{\"a\":";
  // The closing braces match the openings, so the body is well-formed JSON and only its depth can
  // cause the refusal.
  deep += "1" + std::string(12000, '}');
  EXPECT_FALSE(AccountEnvelope::parse(R"({"success":true,"data":)" + deep + "}"));
  EXPECT_FALSE(AccountEnvelope::parse(R"({"success":false,"error":"x","data":{"list":)" + std::string(12000, '[') +
                                      std::string(12000, ']') + "}}"));
}

TEST(AccountEnvelope, ReadsWholeNumbers) {
  // 18446744073709551615 fits an unsigned 64-bit integer but not the signed result, so it must
  // come back absent rather than wrapped to -1.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"3600", 3600},
      {"-5", -5},
      {"3600.0", 3600},
      {"3600.5", std::nullopt},
      {"\"3600\"", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"18446744073709551615", std::nullopt},
      {"1e300", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(accountWireInteger(nlohmann::json::parse(text)), expected) << text;
}

}  // namespace
}  // namespace kestro
