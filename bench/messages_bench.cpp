// The keyword search of one conversation: 10,000 messages with one contact (one in ten kept
// only as an archive), 8 search words that few messages hold, so the walk reads every row.
// Measured twice: the database walk with the ranked answer, and the whole bridge call (contact
// lookup, the walk on a worker thread, the answer) on a Qt event loop. Target: under 50 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>

#include "app/automation/messages_bridge.h"
#include "core/messages/chat_db_fixture.h"
#include "platform/messages_store.h"
#include "platform/sim/sim_contacts.h"

namespace {

namespace fs = std::filesystem;
using kestro::messages::ChatDbFixture;

constexpr std::int64_t kNow = 1'777'129'200;
const char* const kQuery = "wifi password router fridge landlord deposit parking garage";

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "kestro-bench-chat-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    path = (folder / "chat.db").string();
    ChatDbFixture db(path);
    const auto maya = db.addHandle("+15551234567");
    const auto other = db.addHandle("someone@example.com");
    const auto chat = db.addChat(kestro::messages::kOneToOneChatStyle, {maya});
    const auto otherChat = db.addChat(kestro::messages::kOneToOneChatStyle, {other});
    const char* const lines[] = {
        "Are we still on for dinner tonight? I can book the usual place around eight",
        "Running a bit late, the train is stuck outside the station again, sorry!",
        "Did you see the photos from the weekend? The lake looked unreal in that light",
        "Can you pick up milk and bread on the way home, we're out of both",
        "Happy birthday!! Hope you have the best day, call me later if you can",
    };
    db.begin();
    for (int i = 0; i < 10'000; ++i) {
      std::string text = lines[i % 5];
      if (i % 997 == 0) text += " (the wifi password is taped under the router)";
      const std::int64_t date = ChatDbFixture::nanosecondsDate(kNow - 600 * i);
      if (i % 10 == 3) {
        db.addMessage(chat, maya, std::nullopt, ChatDbFixture::archivedBody(text), date, i % 2);
      } else {
        db.addMessage(chat, maya, text, std::nullopt, date, i % 2);
      }
      if (i % 4 == 0) db.addMessage(otherChat, other, "unrelated wifi chatter", std::nullopt, date, false);
    }
    db.commit();
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
  std::string path;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_SearchHistoryWalk10k(benchmark::State& state) {
  const kestro::platform::MessagesStore store(fixture().path);
  const auto words = kestro::messages::searchWords(kQuery);
  const auto now = std::chrono::system_clock::from_time_t(kNow);
  for (auto _ : state) {
    auto scanned = store.searchHistory({"+15551234567"}, words);
    const auto& scan = std::get<kestro::messages::HistoryScan>(scanned);
    const auto answer = kestro::messages::formatSearchResult(scan, "Maya Lopez", kQuery, 10, now, "UTC", "en_US");
    benchmark::DoNotOptimize(answer.humanMessage.size());
    if (scan.scannedRows != 10'000) state.SkipWithError("the walk did not read every row");
  }
}
BENCHMARK(BM_SearchHistoryWalk10k)->Unit(benchmark::kMillisecond);

void BM_SearchHistoryBridge10k(benchmark::State& state) {
  int argc = 1;
  char name[] = "messages_bench";
  char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  kestro::platform::SimContacts contacts({{"Maya", "Lopez", "", "", {"+1 (555) 123-4567"}, {}},
                                          {"Sam", "Okafor", "", "", {"+1 555 000 1111"}, {"sam@example.com"}}});
  kestro::platform::ScriptRunner scripts;
  kestro::ManualClock clock(std::chrono::system_clock::from_time_t(kNow));
  kestro::MessagesBridge bridge({contacts, scripts, [] { return fixture().path; }}, {&clock, "UTC", "en_US"});
  for (auto _ : state) {
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    auto search = bridge.searchHistory("Maya Lopez", kQuery, 10).then([&](kestro::MessagesBridgeResult r) {
      ok = r.ok;
      done = true;
      loop.quit();
    });
    if (!done) loop.exec();
    if (!ok) state.SkipWithError("the search failed");
  }
}
BENCHMARK(BM_SearchHistoryBridge10k)->Unit(benchmark::kMillisecond);

}  // namespace
