#include "core/messages/contact_match.h"
#include "core/messages/handle_clause.h"
#include "core/messages/history_search.h"
#include "core/messages/message_body.h"

#include <gtest/gtest.h>

namespace kestro::messages {
namespace {

using namespace std::chrono;

ContactCard card(std::string given, std::string family, std::string nickname = {}, std::string organization = {},
                 std::vector<std::string> phones = {"+1 555 000 0000"}, std::vector<std::string> emails = {}) {
  return {std::move(given), std::move(family), std::move(nickname), std::move(organization), std::move(phones),
          std::move(emails)};
}

// --- Contacts -----------------------------------------------------------------------------------

TEST(ContactMatch, ScoresPickTheHighestAndTheFirstOfEqualScores) {
  const std::vector<ContactCard> contacts{
      card("Sam", "Jones", {}, {}, {"111"}),            // "sam" is a word of the full name: 2
      card("Samantha", "Lee", "Sam", {}, {"222"}),       // nickname equals: 3
      card("Ann", "Berg", {}, {}, {"333"}),              // full name equals "ann berg": 3
      card("Ann", "Berg", {}, {}, {"444"}),              // the same, enumerated later
      card("", "", "", "Samsonite Ltd", {"555"}),        // organization contains "sam": 1
  };
  struct Case {
    std::string name;
    std::vector<int> scores;  // of the candidates, in store order
    std::string best;         // its first handle
  };
  const Case cases[] = {
      {"sam", {2, 3, 1}, "222"},
      {"Ann Berg", {3, 3}, "333"},
      {"samsonite", {1}, "555"},
      {"nobody", {}, ""},
  };
  for (const Case& c : cases) {
    const auto candidates = matchContacts(contacts, c.name);
    std::vector<int> scores;
    for (const auto& candidate : candidates) scores.push_back(candidate.score);
    EXPECT_EQ(scores, c.scores) << c.name;
    const ContactCandidate* best = bestCandidate(candidates);
    EXPECT_EQ(best ? best->handles.front() : "", c.best) << c.name;
  }
  // An organization-only match shows the full name, else the nickname, else nothing.
  EXPECT_EQ(matchContacts({card("", "", "", "Acme", {"9"})}, "acme").front().displayName, "");
  EXPECT_EQ(matchContacts({card("", "", "Boss", "Acme", {"9"})}, "acme").front().displayName, "Boss");
  EXPECT_EQ(matchContacts({card(" Jo ", " Park\n", "", "Acme", {"9"})}, "acme").front().displayName, "Jo Park");
}

TEST(ContactMatch, HandlesArePhoneDigitsThenLowerCaseAddressesEachOnce) {
  const ContactCard c{"A", "B", "", "",
                      {" +1 (555) 123-4567 ", "555.123.4567", "ext. none", "", "+1 555 123 4567", "٠١٢٣"},
                      {" Anna@Example.COM ", "", "anna@example.com"}};
  EXPECT_EQ(collectHandles(c), (std::vector<std::string>{"+15551234567", "5551234567", "٠١٢٣", "anna@example.com"}));
  // Neither a phone digit nor an address: never found.
  EXPECT_TRUE(matchContacts({card("Nobody", "Here", {}, {}, {"n/a"}, {" "})}, "nobody").empty());
  EXPECT_EQ(pickPreferredHandle({"+1555", "a@b.c", "d@e.f"}), "a@b.c");
  EXPECT_EQ(pickPreferredHandle({"+1555", "777"}), "+1555");
  EXPECT_EQ(pickPreferredHandle({}), std::nullopt);
}

TEST(ContactMatch, ATypedHandleIsAnExactMatch) {
  EXPECT_EQ(handleSpelledBy(" +1 (555) 123-4567 "), "+15551234567");
  EXPECT_EQ(handleSpelledBy("Anna@Example.com"), "anna@example.com");
  EXPECT_EQ(handleSpelledBy("Anna"), std::nullopt);
  EXPECT_EQ(handleSpelledBy("call 555"), std::nullopt);
  EXPECT_EQ(handleSpelledBy("()"), std::nullopt);
  const auto found = matchContacts({card("Anna", "Berg", {}, {}, {"+1 555 123 4567"}, {"anna@example.com"})},
                                   "+1 555 123 4567");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].score, 3);
  EXPECT_EQ(found[0].sendHandle, "+15551234567");  // the handle asked for, not the preferred address
}

TEST(ContactMatch, OnlyOneExactMatchIsSentToWithoutAsking) {
  const ContactCard anna = card("Anna", "Berg", "Nan", {}, {"+1 555 123 4567"}, {"anna@example.com"});
  const ContactCard annaWork = card("Anna", "Berg", {}, "Work", {"+1 555 999 0000"});
  const ContactCard annika = card("Annika", "Holm", {}, {}, {"+46 70 123"});
  using Answer = std::variant<Recipient, std::string>;
  struct Case {
    std::vector<ContactCard> contacts;
    std::string name;
    Answer answer;
  };
  const Case cases[] = {
      {{anna, annika}, "Anna Berg", Recipient{"Anna Berg", "anna@example.com"}},
      {{anna, annika}, "nan", Recipient{"Anna Berg", "anna@example.com"}},
      // The same person in two address books: one handle, one recipient.
      {{anna, anna}, "Anna Berg", Recipient{"Anna Berg", "anna@example.com"}},
      {{anna, annika}, "Anna", Answer(std::string("I'd send this to Anna Berg (anna@example.com) — check with the user, then "
                                                  "call send_imessage again with to set to “Anna Berg”."))},
      // A part of a nickname only.
      {{card("Robert", "Ek", "Bobby", {}, {"+4612345"})}, "bob",
       Answer(std::string("I'd send this to Robert Ek (+4612345) — check with the user, then call send_imessage again "
                          "with to set to “Robert Ek”."))},
      {{anna, annaWork, annika}, "Anna Berg",
       Answer(std::string("I'd send this to Anna Berg (anna@example.com) or Anna Berg (+15559990000) — check with the "
                          "user, then call send_imessage again with to set to the handle of the one they mean."))},
      {{anna, annaWork}, "+1 555 999 0000", Recipient{"Anna Berg", "+15559990000"}},
      {{card("", "", "", "Acme", {"+4612345"})}, "acm",
       Answer(std::string("I'd send this to +4612345 — check with the user, then call send_imessage again with to set "
                          "to “+4612345”."))},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseRecipient(matchContacts(c.contacts, c.name)), c.answer) << c.name;
}

// --- The handle clause --------------------------------------------------------------------------

TEST(HandleClause, APhoneOfSevenDigitsOrMoreAlsoMatchesAsASuffix) {
  EXPECT_EQ(handleMatchClause({}), std::nullopt);
  const auto phone = handleMatchClause({"+15551234567", "anna@example.com"});
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->sql, "handle.id = ? OR handle.id = ? OR handle.id LIKE ?");
  EXPECT_EQ(phone->values, (std::vector<std::string>{"+15551234567", "anna@example.com", "%15551234567"}));
  // Fewer than seven digits: equality alone, or "4567" would read every number ending in it.
  const auto shortNumber = handleMatchClause({"4567", "1234567"});
  EXPECT_EQ(shortNumber->sql, "handle.id = ? OR handle.id = ? OR handle.id LIKE ?");
  EXPECT_EQ(shortNumber->values, (std::vector<std::string>{"4567", "1234567", "%1234567"}));
}

// --- Stored messages ----------------------------------------------------------------------------

TEST(MessageBody, DatesCountSecondsOrNanosecondsFrom2001) {
  const auto reference = sys_days{2001y / January / 1};
  EXPECT_EQ(messageDate(0), reference);
  EXPECT_EQ(messageDate(86400), reference + days(1));
  EXPECT_EQ(messageDate(1'000'000'000'000), reference + seconds(4'000'000'000));  // seconds, held at the bound
  EXPECT_EQ(messageDate(1'000'000'000'001), reference + seconds(1000) + nanoseconds(1));
  EXPECT_EQ(messageDate(700'000'000'500'000'000), reference + seconds(700'000'000) + milliseconds(500));
  EXPECT_EQ(messageDate(700'000'000), reference + seconds(700'000'000));
  EXPECT_EQ(messageDate(-86400), reference - days(1));
  EXPECT_EQ(messageDate(INT64_MIN), reference - seconds(4'000'000'000));
}

TEST(MessageBody, TheLongestPrintableRunThatIsNoClassTokenIsTheText) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"\x04\x0bstreamtyped\x81\x84NSMutableAttributedString\x00\x92  See you at 6\n\x86iI\x01NSDictionary"s,
       "See you at 6"},
      {"\x01ok?\x02NSString\x03__kIMPart\x04"s, std::nullopt},  // "ok?" is too short to be a text
      {"\x01Hey!\x02NSObjectAndMore\x03"s, "Hey!"},             // the longer run is a class name
      {"\x01" "first\x02second\x03"s, "second"},
      {"\x01same1\x02same2\x03"s, "same1"},  // a tie keeps the earlier run
      {""s, std::nullopt},
      {"\xff\xfe\xfd"s, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(scanPlainText(c.bytes), c.text) << c.bytes;

  const std::pair<std::string, bool> tokens[] = {
      {"abc", true},   {"  abcd ", false}, {"NSNumber", true}, {"__kIMFileTransferGUID", true},
      {"streamtyped", true}, {"iI\x01", true}, {"iIabc", true}, {"Nice one", false}, {"ns lowercase", false},
  };
  for (const auto& [t, token] : tokens) EXPECT_EQ(isLikelyClassToken(t), token) << t;

  EXPECT_EQ(messageText("  hi there \n", std::nullopt), "hi there");
  EXPECT_EQ(messageText(" ", "\x01" "Blob text\x02"), "Blob text");
  EXPECT_EQ(messageText(std::nullopt, "\x01" "Blob text\x02"), "Blob text");
  EXPECT_EQ(messageText(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(messageText("", ""), std::nullopt);
}

// --- Searching ----------------------------------------------------------------------------------

TEST(HistorySearch, WordsDropStopWordsShortPiecesAndRepeats) {
  EXPECT_EQ(searchStopwords().size(), 56u);
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"the wifi password", {"wifi", "password"}},
      {"WiFi-Password, wifi!", {"wifi", "password"}},
      {"the", {"the"}},                   // only stop words: the whole query
      {"  a b c ", {"a b c"}},            // only single letters: the whole phrase
      {"Where is it?", {"where is it?"}},
      {"one two three four five six seven eight nine ten", {"one", "two", "three", "four", "five", "six", "seven", "eight"}},
      {"Café crème 42", {"café", "crème", "42"}},
      {"café", {"café"}},  // a decomposed é stays in its word
      {"   ", {}},
  };
  for (const auto& [query, words] : cases) EXPECT_EQ(searchWords(query), words) << query;
  EXPECT_EQ(matchScore("The WiFi code is on the fridge", {"wifi", "fridge", "password"}), 2);
  EXPECT_EQ(matchScore("catalogue", {"cat"}), 1);  // inside a longer word
  EXPECT_EQ(matchScore("CAFÉ AU LAIT", {"café", "lait"}), 2);  // beyond ASCII too
}

TEST(HistorySearch, TheWalkStopsAtSixtyMatchesAndKnowsWhetherItReachedTheStart) {
  HistoryWalk full({"pizza"});
  for (int i = 0; i < 100; ++i) {
    const bool stop = full.take("pizza " + std::to_string(i), std::nullopt, 1000 - i, false);
    ASSERT_EQ(stop, i == 59) << i;
    if (stop) break;
  }
  const HistoryScan stopped = std::move(full).finish();
  EXPECT_EQ(stopped.matches.size(), 60u);
  EXPECT_EQ(stopped.scannedRows, 60);
  EXPECT_FALSE(stopped.exhaustedHistory);

  HistoryWalk walk({"pizza"});
  EXPECT_FALSE(walk.take(std::nullopt, std::nullopt, 5, true));       // no text: counted, skipped
  EXPECT_FALSE(walk.take("salad", std::nullopt, 4, true));            // no word: skipped
  EXPECT_FALSE(walk.take(" ", "\x01Pizza tonight?\x02", 3, true));    // from the archive
  const HistoryScan short_ = std::move(walk).finish();
  EXPECT_EQ(short_.scannedRows, 3);
  EXPECT_TRUE(short_.exhaustedHistory);
  ASSERT_EQ(short_.matches.size(), 1u);
  EXPECT_EQ(short_.matches[0], (HistoryMatch{"Pizza tonight?", messageDate(3), true, 1}));

  HistoryWalk limit({"x"});
  for (int i = 0; i < kHistoryRowLimit; ++i) limit.take("none", std::nullopt, i, false);
  EXPECT_FALSE(std::move(limit).finish().exhaustedHistory);
}

TEST(HistorySearch, TheAnswerRanksByScoreThenDateAndCutsLongTexts) {
  const auto now = sys_days{2026y / April / 25} + 15h;
  HistoryScan scan;
  scan.exhaustedHistory = true;
  scan.scannedRows = 5;
  const std::string long221(221, 'w');
  const std::string long220(220, 'v');
  scan.matches = {
      {"newest one word", now - 2min, false, 1},
      {long221, now - 3h, true, 1},
      {"two words", now - 10 * 24h, false, 2},
      {long220, now - 4h, false, 1},
  };
  const auto answer = formatSearchResult(scan, "Maya", "wifi code", 10, now, "UTC", "en_US");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.humanMessage,
            "Best matches in your texts with Maya for \"wifi code\" (searched the whole conversation):\n"
            "• Maya (Apr 15, 2026, 3:00\u202fPM): two words\n"
            "• Maya (2 minutes ago): newest one word\n"
            "• You (3 hours ago): " + std::string(220, 'w') + "…\n"
            "• Maya (4 hours ago): " + long220);

  // Limits are the caller's: 1 shows the best only.
  EXPECT_EQ(formatSearchResult(scan, "Maya", "q", 1, now, "UTC", "en_US").humanMessage,
            "Best matches in your texts with Maya for \"q\" (searched the whole conversation):\n"
            "• Maya (Apr 15, 2026, 3:00\u202fPM): two words");

  const HistoryScan none{{}, 10000, false};
  const auto empty = formatSearchResult(none, "Maya", "wifi", 5, now, "UTC", "en_US");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.humanMessage,
            "No texts with Maya match \"wifi\" in the most recent 10000 messages. Try different keywords.");
}

}  // namespace
}  // namespace kestro::messages
