#include "core/account/realtime_client_secret.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(MintReply, GivesOneOutcomePerAnswer) {
  struct Case {
    int status;
    const char* body;
    MintOutcome expected;
    bool printed;
  };
  const std::vector<Case> cases = {
      {200, R"({"success":true,"data":{"value":"ek_1","model":"gpt-realtime","expiresAt":1800000000}})",
       MintOutcome::minted({"ek_1", "gpt-realtime", 1800000000}), false},
      {201, R"({"success":true,"data":{"value":"ek_1","model":"","expiresAt":5},"error":null})",
       MintOutcome::minted({"ek_1", "", 5}), false},
      {200, R"({"success":true,"data":{"value":"","model":"m","expiresAt":5}})", MintOutcome::unavailable(), false},
      {200, R"({"success":true,"data":{"value":"ek_1","model":"m"}})", MintOutcome::unavailable(), true},
      {200, R"({"success":true,"data":{"value":"ek_1","model":"m","expiresAt":"5"}})", MintOutcome::unavailable(),
       true},
      {200, R"({"success":false,"error":"monthly_cap"})", MintOutcome::unavailable(), false},
      {200, R"({"success":true})", MintOutcome::unavailable(), false},
      {200, "<html>portal</html>", MintOutcome::unavailable(), true},
      {403, R"({"success":false,"error":"voice_not_included"})", MintOutcome::refused("voice_not_included"), false},
      {429, R"({"success":false,"error":"Rate Limited "})", MintOutcome::refused("Rate Limited "), false},
      {403, R"({"success":false,"error":""})", MintOutcome::unavailable(), false},
      {403, R"({"success":false})", MintOutcome::unavailable(), false},
      {500, "Internal Server Error", MintOutcome::unavailable(), false},
      {401, R"({"success":false,"data":{"value":1},"error":"unauthenticated"})", MintOutcome::unavailable(), false},
  };
  for (const Case& c : cases) {
    const MintReply reply = MintReply::read(c.status, c.body);
    EXPECT_EQ(reply.outcome, c.expected) << c.status << " " << c.body;
    EXPECT_EQ(reply.readFailure.has_value(), c.printed) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace kestro
