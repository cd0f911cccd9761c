#include "app/automation/messages_bridge.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "core/messages/chat_db_fixture.h"
#include "platform/messages_store.h"
#include "platform/sim/sim_contacts.h"

namespace kestro {

void PrintTo(const MessagesBridgeResult& r, std::ostream* os) { *os << (r.ok ? "ok: " : "failed: ") << r.humanMessage; }

namespace {

using namespace std::chrono_literals;
using messages::ChatDbFixture;
using testing::runTask;

constexpr std::int64_t kNow = 1'777'129'200;  // 2026-04-25 15:00 UTC

ContactCard contact(std::string given, std::string family, std::string nickname, std::vector<std::string> phones,
                    std::vector<std::string> emails = {}) {
  return {std::move(given), std::move(family), std::move(nickname), "", std::move(phones), std::move(emails)};
}

class MessagesBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    clock.setNow(std::chrono::system_clock::from_time_t(kNow));
    contacts.setContacts({
        contact("Maya", "Lopez", "", {"+1 (555) 123-4567"}, {"Maya@Example.com"}),
        contact("Jo", "Short", "", {"4567"}),  // a short number: only an exact handle is its
        contact("Robert", "Ek", "Bobby", {"+46 70 111 22 33", "+46 70 999 88 77"}),
        contact("Ann", "Berg", "", {"+15550001111"}),
        contact("Ann", "Berg", "", {"+15550002222"}),
    });
    ChatDbFixture db(dbPath());
    const auto maya = db.addHandle("+15551234567");
    const auto other = db.addHandle("+15559994567");
    const auto chat = db.addChat(messages::kOneToOneChatStyle, {maya});
    const auto group = db.addChat(messages::kGroupChatStyle, {maya, other});
    const auto otherChat = db.addChat(messages::kOneToOneChatStyle, {other});
    auto at = [](int secondsAgo) { return ChatDbFixture::nanosecondsDate(kNow - secondsAgo); };
    db.addMessage(chat, maya, "The wifi password is on the fridge", std::nullopt, ChatDbFixture::secondsDate(kNow - 3 * 86400), false);
    db.addMessage(chat, maya, "new wifi router arrived", std::nullopt, at(7200), false);
    db.addMessage(chat, maya, "what's the password again?", std::nullopt, at(3 * 3600), true);
    db.addMessage(chat, maya, std::string(221, 'x') + " fridge", std::nullopt, at(5 * 3600), false);
    db.addMessage(group, maya, "group: wifi password fridge", std::nullopt, at(600), false);
    db.addMessage(otherChat, other, "stranger wifi password fridge", std::nullopt, at(500), false);
    db.addMessage(chat, maya, " ", ChatDbFixture::archivedBody("Running late, start without me"), at(60), false);
    db.addMessage(chat, maya, "sent by me last", std::nullopt, at(30), true);
  }
  std::string dbPath() const { return (temp.path() / "chat.db").string(); }
  // A fake script is given far longer than it needs on a busy machine; only the case that times
  // the script out gives it less.
  MessagesBridge bridge(QString osascript = {}, std::chrono::milliseconds limit = 10s) {
    if (osascript.isEmpty()) osascript = fakes.write("osascript", "cat >/dev/null");
    scripts = std::make_unique<platform::ScriptRunner>(osascript, limit);
    return MessagesBridge({contacts, *scripts, [this] { return path; }}, {&clock, "UTC", "en_US"});
  }

  testing::TempHome temp;
  testing::FakePrograms fakes{temp.path()};
  platform::SimContacts contacts;
  std::unique_ptr<platform::ScriptRunner> scripts;
  ManualClock clock;
  std::string path = dbPath();
};

// --- Reading ------------------------------------------------------------------------------------

TEST_F(MessagesBridgeTest, TheNewestInboundMessageIsReadEvenFromTheArchive) {
  EXPECT_EQ(runTask(bridge().readLatestInbound(" maya ")),
            MessagesBridgeResult::success("Maya Lopez (1 minute ago): Running late, start without me"));
  // A contact saved as "4567" does not read the messages of every number ending in it.
  EXPECT_EQ(runTask(bridge().readLatestInbound("Jo Short")),
            MessagesBridgeResult::failure("I found Jo Short but there are no recent messages from them."));
}

TEST_F(MessagesBridgeTest, ReadingFailuresAreSentences) {
  EXPECT_EQ(runTask(bridge().readLatestInbound("  ")), MessagesBridgeResult::failure("I need a contact name to look up."));
  EXPECT_EQ(contacts.enumerations(), 0);
  EXPECT_EQ(runTask(bridge().readLatestInbound("Zed")),
            MessagesBridgeResult::failure("I don't see anyone named Zed in your Contacts."));

  contacts.setError(platform::ContactsError{"couldn't reach Evolution Data Server: no answer"});
  EXPECT_EQ(runTask(bridge().readLatestInbound("Maya")),
            MessagesBridgeResult::failure("Couldn't read your contacts: couldn't reach Evolution Data Server: no answer"));
  contacts.setError(std::nullopt);

  contacts.setStatus(platform::ContactsAuthorization::notDetermined);
  contacts.setGrantsAccess(false);
  EXPECT_EQ(runTask(bridge().readLatestInbound("Maya")),
            MessagesBridgeResult::failure("Contacts access is off — turn on your address books in your desktop's "
                                          "contacts settings (Evolution Data Server) so I can find Maya."));
  EXPECT_EQ(contacts.accessRequests(), 1);
  contacts.setStatus(platform::ContactsAuthorization::notDetermined);
  contacts.setGrantsAccess(true);
  EXPECT_TRUE(runTask(bridge().readLatestInbound("Maya")).ok);

  path.clear();
  EXPECT_EQ(runTask(bridge().readLatestInbound("Maya")), MessagesBridgeResult::failure(platform::MessagesStore::notConfiguredMessage()));
  path = (temp.path() / "gone.db").string();
  EXPECT_EQ(runTask(bridge().searchHistory("Maya", "wifi", 5)),
            MessagesBridgeResult::failure(platform::MessagesStore::notConfiguredMessage()));
  path = (temp.path() / "damaged.db").string();
  std::ofstream(path) << std::string(2048, 'z');
  EXPECT_EQ(runTask(bridge().readLatestInbound("Maya")),
            MessagesBridgeResult::failure("Couldn't read your iMessage history: prepare: file is not a database"));
  EXPECT_EQ(runTask(bridge().searchHistory("Maya", "wifi", 5)),
            MessagesBridgeResult::failure("Couldn't search your iMessage history: prepare: file is not a database"));
}

// --- Searching ----------------------------------------------------------------------------------

TEST_F(MessagesBridgeTest, TwoOfThreeWordsBeatANewerOneWordMatchAndGroupsAreLeftOut) {
  const auto found = runTask(bridge().searchHistory("Maya", "  the wifi password, fridge? ", 5));
  EXPECT_EQ(found, MessagesBridgeResult::success(
                       "Best matches in your texts with Maya Lopez for \"the wifi password, fridge?\" (searched the "
                       "whole conversation):\n"
                       "• Maya Lopez (3 days ago): The wifi password is on the fridge\n"
                       "• Maya Lopez (2 hours ago): new wifi router arrived\n"
                       "• You (3 hours ago): what's the password again?\n"
                       "• Maya Lopez (5 hours ago): " + std::string(220, 'x') + "…"));

  EXPECT_EQ(runTask(bridge().searchHistory("Maya", "wifi fridge", 0)),
            MessagesBridgeResult::success("Best matches in your texts with Maya Lopez for \"wifi fridge\" (searched the "
                                          "whole conversation):\n"
                                          "• Maya Lopez (3 days ago): The wifi password is on the fridge"));
  // Nothing found is a success that says so.
  EXPECT_EQ(runTask(bridge().searchHistory("Maya", "zebra", 5)),
            MessagesBridgeResult::success("No texts with Maya Lopez match \"zebra\" in the whole conversation. Try "
                                          "different keywords."));
}

TEST_F(MessagesBridgeTest, ALimitAboveTenShowsTen) {
  {
    ChatDbFixture db(dbPath());
    const auto maya = db.addHandle("+15551234567");
    const auto chat = db.addChat(messages::kOneToOneChatStyle, {maya});
    for (int i = 0; i < 12; ++i)
      db.addMessage(chat, maya, "pizza #" + std::to_string(i), std::nullopt, ChatDbFixture::secondsDate(kNow - 3600 * (i + 1)), false);
  }
  const auto result = runTask(bridge().searchHistory("Maya Lopez", "pizza", 50));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(std::count(result.humanMessage.begin(), result.humanMessage.end(), '\n'), 10);
  EXPECT_NE(result.humanMessage.find("pizza #9"), std::string::npos);
  EXPECT_EQ(result.humanMessage.find("pizza #10"), std::string::npos);
}

TEST_F(MessagesBridgeTest, SearchRefusalsComeBeforeAnyLookup) {
  EXPECT_EQ(runTask(bridge().searchHistory(" ", " ", 5)),
            MessagesBridgeResult::failure("I need a contact name to search messages with."));
  EXPECT_EQ(runTask(bridge().searchHistory("Maya", "\n", 5)), MessagesBridgeResult::failure("I need a few keywords to search for."));
  EXPECT_EQ(contacts.enumerations(), 0);
}

// --- Sending ------------------------------------------------------------------------------------

TEST_F(MessagesBridgeTest, AnExactMatchIsSentToItsAddressWithTheBodyAsAnArgument) {
  EXPECT_EQ(runTask(bridge().send("Maya Lopez", "  See you at 6 \"sharp\" \\o/ \n")), MessagesBridgeResult::success("Sent to Maya Lopez."));
  EXPECT_EQ(fakes.recordedArguments(), (std::vector<std::string>{"-e", MessagesBridge::sendScript(), "--",
                                                                  "maya@example.com", "See you at 6 \"sharp\" \\o/"}));
  // Two phones and no address: the first phone.
  EXPECT_TRUE(runTask(bridge().send("Bobby", "hi")).ok);
  EXPECT_EQ(fakes.recordedArguments().at(3), "+46701112233");
}

TEST_F(MessagesBridgeTest, AnyWeakerOrAmbiguousMatchSendsNothing) {
  struct Case {
    std::string name;
    std::string answer;
  };
  const Case cases[] = {
      {"maya", "I'd send this to Maya Lopez (maya@example.com) — check with the user, then call send_imessage again "
               "with to set to “Maya Lopez”."},
      {"bob", "I'd send this to Robert Ek (+46701112233) — check with the user, then call send_imessage again with "
              "to set to “Robert Ek”."},
      {"Ann Berg", "I'd send this to Ann Berg (+15550001111) or Ann Berg (+15550002222) — check with the user, then "
                   "call send_imessage again with to set to the handle of the one they mean."},
  };
  for (const Case& c : cases) {
    fakes.forget();
    EXPECT_EQ(runTask(bridge().send(c.name, "hello")), MessagesBridgeResult::failure(c.answer)) << c.name;
    EXPECT_FALSE(fakes.ran()) << c.name;
  }
  // The handle the question offered settles it.
  EXPECT_EQ(runTask(bridge().send("+15550002222", "hello")), MessagesBridgeResult::success("Sent to Ann Berg."));
  EXPECT_EQ(fakes.recordedArguments().at(3), "+15550002222");
}

TEST_F(MessagesBridgeTest, SendFailuresAreSentences) {
  EXPECT_EQ(runTask(bridge().send(" ", "hi")), MessagesBridgeResult::failure("I need a contact name to send to."));
  EXPECT_EQ(runTask(bridge().send("Maya Lopez", " \n ")), MessagesBridgeResult::failure("I need a non-empty message body to send."));
  contacts.setStatus(platform::ContactsAuthorization::denied);
  EXPECT_EQ(runTask(bridge().send("Maya Lopez", "hi")),
            MessagesBridgeResult::failure("Contacts access is off — turn on your address books in your desktop's "
                                          "contacts settings (Evolution Data Server) so I can text Maya Lopez."));
  EXPECT_FALSE(fakes.ran());
  contacts.setStatus(platform::ContactsAuthorization::authorized);

  struct Case {
    std::string body;
    std::string answer;
    std::chrono::milliseconds limit = 10s;
  };
  const Case cases[] = {
      {"echo 'Can’t get buddy id' >&2; exit 1", "Couldn't send via Messages.app: Can’t get buddy id"},
      {"exit 4", "Couldn't send via Messages.app: exit 4"},
      {fakes.savePidLine() + "; exec sleep 30",
       "Messages didn't respond in time, so I stopped. Open Messages.app and try once, then ask me again.", 500ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runTask(bridge(fakes.write("osascript", c.body), c.limit).send("Maya Lopez", "hi")),
              MessagesBridgeResult::failure(c.answer));
  }
  EXPECT_TRUE(fakes.savedProcessGone());
  EXPECT_EQ(runTask(bridge(fakes.missing("osascript")).send("Maya Lopez", "hi")),
            MessagesBridgeResult::failure("AppleScript isn't available on Linux, so I can't do that in Messages."));
}

TEST(MessagesBridgeScript, TheSendScriptIsThirteenFixedLines) {
  EXPECT_EQ(MessagesBridge::sendScript(),
            "on run argv\n"
            "    set theHandle to item 1 of argv\n"
            "    set theBody to item 2 of argv\n"
            "    tell application \"Messages\"\n"
            "        try\n"
            "            set targetService to 1st service whose service type = iMessage\n"
            "            send theBody to buddy theHandle of targetService\n"
            "        on error\n"
            "            set smsService to 1st service whose service type = SMS\n"
            "            send theBody to buddy theHandle of smsService\n"
            "        end try\n"
            "    end tell\n"
            "end run");
}

}  // namespace
}  // namespace kestro
