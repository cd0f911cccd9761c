/*
 * Checks the launch decision and the stored sign-in hint it draws on. The first test runs a table
 * of slot and hint pairs through SessionGate::decide, which needs no stores. The second takes one
 * hint through SessionPresence over a temporary preferences file: written, read back, damaged and
 * removed.
 */
#include "app/account/session_gate.h"

#include <gtest/gtest.h>

#include "app/account/session_presence.h"
#include "app/base/user_defaults.h"
#include "app/settings/keychain_store.h"
#include "app/testing/temp_home.h"
#include "core/account/managed_session.h"

namespace kestro {
namespace {

using Decision = SessionGate::Decision;

TEST(SessionGate, DecidesFromTheSlotAndTheHint) {
  const SessionHint withEmail{"ann@example.com", "u1", {}};
  const SessionHint withoutEmail{std::nullopt, std::nullopt, {}};
  const std::string session = R"({"v":1,"accessToken":"at","expiresAt":1})";  // long expired: not examined
  struct Case {
    const char* name;
    KeychainReadResult keychain;
    std::optional<SessionHint> hint;
    Decision expected;
  };
  // Plain text such as "tok" counts as a session, but white space alone does not, and neither does
  // a JSON object that has just an access token. A slot that fails to parse falls back to the
  // hint, exactly like an empty one.
  const std::vector<Case> cases = {
      {"session, no hint", KeychainReadResult::found(session), std::nullopt, {Decision::Kind::signedIn, {}}},
      {"bare token, hint", KeychainReadResult::found("tok"), withEmail, {Decision::Kind::signedIn, {}}},
      {"white space, hint",
       KeychainReadResult::found(" \n"),
       withEmail,
       {Decision::Kind::returningSignIn, "ann@example.com"}},
      {"white space, no hint", KeychainReadResult::found(" "), std::nullopt, {Decision::Kind::freshSignIn, {}}},
      {"not found, hint",
       KeychainReadResult::notFound(),
       withEmail,
       {Decision::Kind::returningSignIn, "ann@example.com"}},
      {"not found, hint without e-mail",
       KeychainReadResult::notFound(),
       withoutEmail,
       {Decision::Kind::returningSignIn, std::nullopt}},
      {"read error, no hint", KeychainReadResult::failed("locked"), std::nullopt, {Decision::Kind::freshSignIn, {}}},
      {"damaged session, hint",
       KeychainReadResult::found(R"({"accessToken":"at"})"),
       withEmail,
       {Decision::Kind::returningSignIn, "ann@example.com"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionGate::decide(c.keychain, c.hint), c.expected) << c.name;
}

TEST(SessionPresence, KeepsTheHintUntilRemoved) {
  testing::TempHome home;
  UserDefaults defaults(home.path() / "defaults.json");
  SessionPresence presence(defaults);
  EXPECT_EQ(presence.load(), std::nullopt);

  const auto now = sessionInstantFromSeconds(1'800'000'000);
  // The e-mail is trimmed but keeps its capitals, and the empty user id becomes absent, so the
  // stored JSON has no key for it.
  presence.record("  Ann@Example.com ", "", now);
  EXPECT_EQ(presence.load(), (SessionHint{"Ann@Example.com", std::nullopt, now}));
  EXPECT_EQ(defaults.kind(SessionPresence::kHintKey), UserDefaults::Kind::Data);
  // savedAt counts seconds from the start of 2001 UTC, which is 978307200 in Unix time: 1800000000
  // - 978307200 = 821692800.
  EXPECT_EQ(defaults.dataValue(SessionPresence::kHintKey), R"({"email":"Ann@Example.com","savedAt":821692800.0})");

  // Read back by a fresh store from the file.
  UserDefaults reread(home.path() / "defaults.json");
  EXPECT_EQ(SessionPresence(reread).load(), (SessionHint{"Ann@Example.com", std::nullopt, now}));

  defaults.setData(SessionPresence::kHintKey, "not json");
  EXPECT_EQ(presence.load(), std::nullopt);
  EXPECT_TRUE(defaults.contains(SessionPresence::kHintKey));  // a bad entry is left in place
  // Removal works by key, so it also clears an entry that load() cannot decode.
  presence.remove();
  EXPECT_FALSE(defaults.contains(SessionPresence::kHintKey));
}

}  // namespace
}  // namespace kestro
