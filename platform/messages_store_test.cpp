/*
 * Checks MessagesStore against database files that ChatDbFixture writes on the spot. SetUp fills
 * one small set of conversations before each test; a test that needs other rows writes the same
 * path again through its own fixture, in a block that ends before the store reads. The store gets
 * only a path, handles and words, so its messages must come through the file. Results mostly pass
 * through value(), which turns a store error into a test failure; the error test unpacks the
 * variant itself.
 */
#include "platform/messages_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/testing/temp_home.h"
#include "core/messages/chat_db_fixture.h"
#include "core/messages/message_body.h"

namespace kestro::platform {
namespace {

using messages::ChatDbFixture;
using Kind = MessagesStoreError::Kind;

// Fixed rather than read from the clock, and in whole seconds, so dates read back can be compared
// exactly.
constexpr std::int64_t kNow = 1'777'129'200;  // 2026-04-25 15:00 UTC

class MessagesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChatDbFixture db(path());
    ASSERT_TRUE(db.isOpen());
    maya = db.addHandle("+15551234567");
    mayaMail = db.addHandle("maya@example.com");
    const auto other = db.addHandle("+15559994567");  // another number ending in 4567
    oneToOne = db.addChat(messages::kOneToOneChatStyle, {maya});
    const auto mailChat = db.addChat(messages::kOneToOneChatStyle, {mayaMail});
    const auto group = db.addChat(messages::kGroupChatStyle, {maya, other});
    const auto otherChat = db.addChat(messages::kOneToOneChatStyle, {other});
    // This row's date is stored in seconds and the other rows' in nanoseconds, so the search test,
    // which expects this one last and checks its date, covers both units.
    db.addMessage(oneToOne, maya, "Dinner at the pizza place?", std::nullopt, ChatDbFixture::secondsDate(kNow - 7200), false);
    db.addMessage(oneToOne, maya, "sure, pizza works", std::nullopt, ChatDbFixture::nanosecondsDate(kNow - 3600), true);
    db.addMessage(mailChat, mayaMail, "pizza photos attached", std::nullopt, ChatDbFixture::nanosecondsDate(kNow - 1800), false);
    db.addMessage(group, maya, "group pizza vote", std::nullopt, ChatDbFixture::nanosecondsDate(kNow - 900), false);
    db.addMessage(otherChat, other, "pizza from a stranger", std::nullopt, ChatDbFixture::nanosecondsDate(kNow - 600), false);
    // The newest inbound message has a blank text column; its words are only in the archive.
    db.addMessage(oneToOne, maya, "  ", ChatDbFixture::archivedBody("Running late, order the pizza"),
                  ChatDbFixture::nanosecondsDate(kNow - 60), false);
  }
  std::string path() const { return (temp.path() / "chat.db").string(); }
  template <class T>
  static T value(MessagesStoreResult<T> r) {
    // The failure is recorded first because std::get then throws on an error: the test ends there,
    // with the store's detail already in the log.
    if (auto* e = std::get_if<MessagesStoreError>(&r)) ADD_FAILURE() << e->detail;
    return std::get<T>(std::move(r));
  }

  testing::TempHome temp;
  std::int64_t maya = 0, mayaMail = 0, oneToOne = 0;
};

TEST_F(MessagesStoreTest, TheNewestInboundMessageWithTextIsReadFromTheArchiveWhenTheTextIsBlank) {
  MessagesStore store(path());
  const auto latest = value(store.latestInbound({"+15551234567", "maya@example.com"}));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->text, "Running late, order the pizza");
  EXPECT_EQ(latest->date, std::chrono::system_clock::from_time_t(kNow - 60));

  // Only the e-mail handle: the group and one-to-one rows from the phone are not its.
  const auto byMail = value(store.latestInbound({"maya@example.com"}));
  // The row found is 1800 seconds old although the group and phone rows at 900 and 60 seconds are
  // newer, so the sender's handle decides before the date does.
  ASSERT_TRUE(byMail);
  EXPECT_EQ(byMail->text, "pizza photos attached");

  // An unknown handle and an empty list are ordinary empty answers; an error would fail inside
  // value().
  EXPECT_FALSE(value(store.latestInbound({"+4400000000"})));
  EXPECT_FALSE(value(store.latestInbound({})));
}

TEST_F(MessagesStoreTest, AShortSavedNumberNoLongerReadsEveryNumberEndingInIt) {
  MessagesStore store(path());
  // Both Maya's number and the stranger's end in 4567, so a match on the ending alone would return
  // rows here.
  EXPECT_FALSE(value(store.latestInbound({"4567"})));
  EXPECT_EQ(value(store.searchHistory({"4567"}, {"pizza"})).matches.size(), 0u);
  // Seven digits or more still match the number saved with its country code.
  const auto local = value(store.latestInbound({"5551234567"}));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text, "Running late, order the pizza");
}

TEST_F(MessagesStoreTest, NothingReadableAmongTheNewest25IsNoMessage) {
  {
    ChatDbFixture db(path());
    const auto h = db.addHandle("+15551234567");
    const auto chat = db.addChat(messages::kOneToOneChatStyle, {h});
    // The only readable row is also the oldest, which makes it the 26th counting from the newest,
    // just past the 25 that are looked at.
    db.addMessage(chat, h, "old but readable", std::nullopt, ChatDbFixture::secondsDate(kNow - 100'000), false);
    for (int i = 0; i < 25; ++i) {
      // Blank text with no archive, or an archive of class names only.
      std::optional<std::string> body;
      if (i % 2) body = std::string("\x04\x0bstreamtyped\x81NSString\x01NSObject\x02", 32);
      // Text is null when i divides by 3 and blank otherwise, while odd i adds an archive, so all
      // four pairings occur: 0 has neither, 1 blank text with an archive, 2 blank text alone, 3
      // null text with an archive.
      db.addMessage(chat, h, i % 3 ? std::optional<std::string>(" ") : std::nullopt, body,
                    ChatDbFixture::secondsDate(kNow - 1000 + i), false);
    }
  }
  EXPECT_FALSE(value(MessagesStore(path()).latestInbound({"+15551234567"})));
}

TEST_F(MessagesStoreTest, TheSearchWalksOneToOneConversationsInBothDirectionsNewestFirst) {
  MessagesStore store(path());
  const auto scan = value(store.searchHistory({"+15551234567", "maya@example.com", "%"}, {"pizza", "late"}));
  std::vector<std::string> texts;
  for (const auto& m : scan.matches) texts.push_back(m.text);
  // No group chat, no stranger whose number ends alike, and "%" is a value, not a pattern.
  EXPECT_EQ(texts, (std::vector<std::string>{"Running late, order the pizza", "pizza photos attached",
                                             "sure, pizza works", "Dinner at the pizza place?"}));
  // The newest message holds both "pizza" and "late".
  EXPECT_EQ(scan.matches[0].score, 2);
  EXPECT_TRUE(scan.matches[2].isFromMe);
  EXPECT_EQ(scan.matches[3].date, std::chrono::system_clock::from_time_t(kNow - 7200));
  // Three rows from the phone conversation and one from the mail conversation; group and stranger
  // rows are left out before counting, not scanned and rejected.
  EXPECT_EQ(scan.scannedRows, 4);
  EXPECT_TRUE(scan.exhaustedHistory);

  // No word: nothing is opened (the path may even be unset).
  const auto none = value(MessagesStore("").searchHistory({"+15551234567"}, {}));
  EXPECT_TRUE(none.matches.empty());
  EXPECT_TRUE(none.exhaustedHistory);
}

TEST_F(MessagesStoreTest, AMessageInAChatWithTwoOfTheContactsHandlesCountsOnce) {
  {
    ChatDbFixture db(path());
    const auto phone = db.addHandle("+15551234567");
    const auto mail = db.addHandle("maya@example.com");
    const auto chat = db.addChat(messages::kOneToOneChatStyle, {phone, mail});
    db.addMessage(chat, phone, "pizza once", std::nullopt, ChatDbFixture::secondsDate(kNow), false);
  }
  const auto scan = value(MessagesStore(path()).searchHistory({"+15551234567", "maya@example.com"}, {"pizza"}));
  EXPECT_EQ(scan.matches.size(), 1u);
  // The chat lists both handles, so a plain join would yield the row twice; the row count shows it
  // is read once, not merely dropped from the matches later.
  EXPECT_EQ(scan.scannedRows, 1);
}

TEST_F(MessagesStoreTest, TheWalkReadsAtMostTenThousandRowsAndStopsAtSixtyMatches) {
  {
    ChatDbFixture db(path());
    const auto h = db.addHandle("+15551234567");
    const auto chat = db.addChat(messages::kOneToOneChatStyle, {h});
    db.begin();
    for (int i = 0; i < 10'050; ++i) {
      // Dates fall as i rises, so rows 10,000 to 10,049 are the oldest.
      const bool match = i >= 10'000 && i < 10'010;  // 10 matches among the oldest 50
      db.addMessage(chat, h, match ? "the pizza" : "nothing here", std::nullopt, ChatDbFixture::secondsDate(kNow - 20'000 - i),
                    false);
    }
    // These 70 are newer than all rows above and alternate between received and sent, so both
    // directions count towards the limit.
    for (int i = 0; i < 70; ++i)
      db.addMessage(chat, h, "pizza " + std::to_string(i), std::nullopt, ChatDbFixture::secondsDate(kNow + i), i % 2);
    db.commit();
  }
  MessagesStore store(path());
  // The 60 newest matches stop the walk.
  const auto stopped = value(store.searchHistory({"+15551234567"}, {"pizza"}));
  EXPECT_EQ(stopped.matches.size(), 60u);
  EXPECT_EQ(stopped.matches.front().text, "pizza 69");
  EXPECT_EQ(stopped.scannedRows, 60);
  // Stopping at the match limit leaves older rows unread, so the history is not exhausted.
  EXPECT_FALSE(stopped.exhaustedHistory);
  // A word only the oldest rows hold: 10,000 rows read, the rest never seen.
  const auto limited = value(store.searchHistory({"+15551234567"}, {"the"}));
  // The 70 newest rows and i = 0 to 9,929 use up the limit; the first "the pizza" is at i =
  // 10,000.
  EXPECT_EQ(limited.scannedRows, 10'000);
  EXPECT_TRUE(limited.matches.empty());
  EXPECT_FALSE(limited.exhaustedHistory);
}

TEST_F(MessagesStoreTest, UnsetMissingLockedAndDamagedDatabasesAreTold) {
  EXPECT_EQ(std::get<MessagesStoreError>(MessagesStore("").latestInbound({"x"})).kind, Kind::notConfigured);
  EXPECT_EQ(std::get<MessagesStoreError>(MessagesStore((temp.path() / "none.db").string()).searchHistory({"x"}, {"w"})).kind,
            Kind::notConfigured);

  const std::string damaged = (temp.path() / "damaged.db").string();
  std::ofstream(damaged) << std::string(4096, 'x');
  const auto error = std::get<MessagesStoreError>(MessagesStore(damaged).latestInbound({"x"}));
  EXPECT_EQ(error.kind, Kind::database);
  // SQLite reads the header only when it first needs the file's content, so the damage shows at
  // prepare and not at open.
  EXPECT_EQ(error.detail, "prepare: file is not a database");

  // A file the user may not read. Root reads everything, so the check runs in a child process
  // that gives up root first.
  ::chmod(path().c_str(), 0600);
  ::chmod(temp.path().c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. Exit code 2
    // means root could not be given up, 1 a wrong answer, 0 locked.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const auto result = MessagesStore(path()).latestInbound({"+15551234567"});
    const auto* e = std::get_if<MessagesStoreError>(&result);
    ::_exit(e && e->kind == Kind::locked ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code means something only if the child exited by itself and was not ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable database should read as locked";

  EXPECT_EQ(MessagesStore::notConfiguredMessage(),
            "Reading Messages history isn't available on this computer: Kestro has no Messages database to read "
            "here.");
}

TEST_F(MessagesStoreTest, TheFileIsNeverChanged) {
  const auto before = std::filesystem::last_write_time(path());
  const auto size = std::filesystem::file_size(path());
  MessagesStore store(path());
  // value() matters here too: a read that failed would also leave the file unchanged.
  value(store.latestInbound({"+15551234567"}));
  value(store.searchHistory({"+15551234567"}, {"pizza"}));
  EXPECT_EQ(std::filesystem::last_write_time(path()), before);
  EXPECT_EQ(std::filesystem::file_size(path()), size);
  // SQLite keeps its rollback journal and write-ahead log beside the database under these names.
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(path() + "-wal"));
}

}  // namespace
}  // namespace kestro::platform
