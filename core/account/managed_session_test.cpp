#include "core/account/managed_session.h"

#include <gtest/gtest.h>

#include "core/encoding/base64.h"

namespace kestro {
namespace {

using std::chrono::seconds;

SessionInstant at(double s) { return sessionInstantFromSeconds(s); }

// A JSON Web Token whose middle piece is the unpadded base64url form of `claims`.
std::string jwt(const std::string& claims, const std::string& separator = ".") {
  std::string middle = encoding::base64Encode(claims);
  while (!middle.empty() && middle.back() == '=') middle.pop_back();
  for (char& c : middle) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return "eyJhbGciOiJIUzI1NiJ9" + separator + middle + separator + "c2lnbmF0dXJl";
}

TEST(ManagedSession, ParsesEachSlotForm) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ManagedSession> expected;
  };
  const std::vector<Case> cases = {
      {"bare token with spaces and a line break", "  tok-123 \n", ManagedSession{"tok-123", {}, {}, {}, {}}},
      {"empty", "", std::nullopt},
      {"white space only", " \t\r\n ", std::nullopt},
      {"JSON form, all fields",
       R"({"v":1,"accessToken":" at ","refreshToken":"rt","userId":"u1","email":"a@b.c","expiresAt":1800000000.5})",
       ManagedSession{"at", "rt", "u1", "a@b.c", at(1800000000.5)}},
      {"empty refresh token, user id with spaces, no e-mail",
       R"({"v":1,"accessToken":"at","refreshToken":"","userId":"  u2  "})", ManagedSession{"at", {}, "u2", {}, {}}},
      {"later version, unknown keys, nulls", R"({"v":3,"accessToken":"at","email":null,"extra":[1]})",
       ManagedSession{"at", {}, {}, {}, {}}},
      // A damaged session must not become a bearer token holding its refresh token.
      {"v 0", R"({"v":0,"accessToken":"at","refreshToken":"secret-rt"})", std::nullopt},
      {"no v", R"({"accessToken":"at","refreshToken":"secret-rt"})", std::nullopt},
      {"blank access token", R"({"v":1,"accessToken":"   ","refreshToken":"secret-rt"})", std::nullopt},
      {"refresh token of the wrong type", R"({"v":1,"accessToken":"at","refreshToken":5})", std::nullopt},
      {"broken JSON", R"({"v":1,"accessToken":"at",)", std::nullopt},
      {"a JSON array", R"(["at"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ManagedSession::parse(c.text), c.expected) << c.name;
}

TEST(ManagedSession, EncodesTheSlotJsonAndReadsItBack) {
  const ManagedSession minimal{"at", {}, {}, {}, {}};
  EXPECT_EQ(minimal.encodeKeychainString(), R"({"v":1,"accessToken":"at"})");
  EXPECT_EQ(ManagedSession::parse(*minimal.encodeKeychainString()), minimal);

  const ManagedSession full{"at", "rt", "u1", "a@b.c", at(1800000123)};
  EXPECT_EQ(full.encodeKeychainString(),
            R"({"v":1,"accessToken":"at","refreshToken":"rt","userId":"u1","email":"a@b.c","expiresAt":1800000123})");
  EXPECT_EQ(ManagedSession::parse(*full.encodeKeychainString()), full);

  const ManagedSession fractional{"at", "rt", {}, {}, at(1800000123.25)};
  EXPECT_EQ(ManagedSession::parse(*fractional.encodeKeychainString()), fractional);

  EXPECT_FALSE((ManagedSession{"bad\xff", {}, {}, {}, {}}.encodeKeychainString()));
}

TEST(ManagedSession, ReadsTheExpiryOfAJsonWebToken) {
  EXPECT_EQ(ManagedSession::jwtExpiry(jwt(R"({"exp":1800000000,"sub":"x"})")), at(1800000000));
  EXPECT_EQ(ManagedSession::jwtExpiry(jwt(R"({"exp":1800000000.5})")), at(1800000000.5));
  EXPECT_EQ(ManagedSession::jwtExpiry(jwt(R"({"exp":1800000000})", "..")), at(1800000000));
  // Characters that base64url writes as '-' and '_'.
  EXPECT_EQ(ManagedSession::jwtExpiry(jwt(R"({"exp":1800000000,"n":"???>>>"})")), at(1800000000));

  const std::vector<std::string> unreadable = {
      "a.b",
      "h." + std::string("not*base64") + ".s",
      jwt(R"([1,2])"),
      jwt(R"({"exp":"1800000000"})"),
      jwt(R"({"iat":1})"),
      "plain-token",
  };
  for (const std::string& token : unreadable) EXPECT_EQ(ManagedSession::jwtExpiry(token), std::nullopt) << token;
}

TEST(ManagedSession, IsCertainlyUnusableOnlyWithoutAWayToRenew) {
  const SessionInstant now = at(1800000000);
  struct Case {
    const char* name;
    ManagedSession session;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"expired 61 s ago", {"at", {}, {}, {}, now - seconds(61)}, true},
      {"expired 60 s ago", {"at", {}, {}, {}, now - seconds(60)}, false},
      {"an hour ahead", {"at", {}, {}, {}, now + seconds(3600)}, false},
      {"refresh token, a year ago", {"at", "rt", {}, {}, now - seconds(31'536'000)}, false},
      {"no expiry, not a JWT", {"plain", {}, {}, {}, {}}, false},
      {"no expiry, JWT expired 2 min ago", {jwt(R"({"exp":1799999880})"), {}, {}, {}, {}}, true},
      {"no expiry, JWT expired 30 s ago", {jwt(R"({"exp":1799999970})"), {}, {}, {}, {}}, false},
      {"stored expiry wins over the JWT", {jwt(R"({"exp":1})"), {}, {}, {}, now + seconds(10)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.session.isCertainlyUnusable(now), c.expected) << c.name;
}

TEST(ManagedSession, WordsTheLockout) {
  const std::string one = "Too many attempts \u2014 try again in 1 minute.";
  EXPECT_EQ(ManagedSession::lockoutMessage(0), one);
  EXPECT_EQ(ManagedSession::lockoutMessage(-30), one);
  EXPECT_EQ(ManagedSession::lockoutMessage(60), one);
  EXPECT_EQ(ManagedSession::lockoutMessage(61), "Too many attempts \u2014 try again in 2 minutes.");
  EXPECT_EQ(ManagedSession::lockoutMessage(3600), "Too many attempts \u2014 try again in 60 minutes.");
  EXPECT_EQ(ManagedSession::lockoutMessage(INT64_MAX),
            "Too many attempts \u2014 try again in 153722867280912931 minutes.");
}

}  // namespace
}  // namespace kestro
