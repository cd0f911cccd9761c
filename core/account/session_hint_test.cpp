#include "core/account/session_hint.h"

#include <gtest/gtest.h>

#include "core/account/managed_session.h"

namespace kestro {
namespace {

TEST(SessionHint, WritesTrimmedTextsAndSecondsSince2001) {
  const auto now = sessionInstantFromSeconds(978'307'200.0 + 1000.5);
  const SessionHint hint = SessionHint::make("  Ann@Example.com ", "  ", now);
  EXPECT_EQ(hint.email, "Ann@Example.com");
  EXPECT_EQ(hint.userId, std::nullopt);
  EXPECT_EQ(hint.encode(), R"({"email":"Ann@Example.com","savedAt":1000.5})");
  EXPECT_EQ(SessionHint::decode(*hint.encode()), hint);

  const SessionHint both = SessionHint::make(std::nullopt, std::nullopt, now);
  EXPECT_EQ(both.encode(), R"({"savedAt":1000.5})");
  EXPECT_EQ(SessionHint::decode(*both.encode()), both);

  const SessionHint full = SessionHint::make("a@b.c", "u1", sessionInstantFromSeconds(1'800'000'000));
  EXPECT_EQ(full.encode(), R"({"email":"a@b.c","userId":"u1","savedAt":821692800.0})");
  EXPECT_EQ(SessionHint::decode(*full.encode()), full);
}

TEST(SessionHint, RefusesDataThatIsNotAHint) {
  for (const char* bytes :
       {"", "not json", R"({"email":"a@b.c"})", R"({"savedAt":"1"})", R"({"savedAt":1,"email":5})", "[1]"})
    EXPECT_EQ(SessionHint::decode(bytes), std::nullopt) << bytes;
  EXPECT_TRUE(SessionHint::decode(R"({"savedAt":1,"email":null,"other":true})"));
}

}  // namespace
}  // namespace kestro
