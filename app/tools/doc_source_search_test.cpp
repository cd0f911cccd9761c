/*
 * Runs the source finder against a local HTTP server and a manual clock, covering a blank key, too
 * many results and a search that is too slow. The rig starts the finder, moves the clock if asked,
 * and waits for the result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/base/scheduler.h"
#include "app/settings/keychain_store.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/tools/doc_source_search.h"
#include "app/tools/web_search_service.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

// The finder keeps pointers to the search, keychain and scheduler, so these are declared, and
// therefore built, before it.
struct SourceRig {
  SourceRig() { testing::ensureCoreApplication(); }
  std::optional<std::vector<DocComposer::SourceHint>> run(std::string brief, double advanceAfterStart = 0) {
    std::optional<std::vector<DocComposer::SourceHint>> out;
    // The finder and brief are parameters, not captures, so they live in the coroutine frame after
    // the temporary closure is done with.
    auto capture = [](DocSourceSearch finder, std::string b, auto* o) -> QCoro::Task<void> { *o = co_await finder(b); };
    QCoro::Task<void> task = capture(finder, std::move(brief), &out);
    if (advanceAfterStart > 0) {
      // The clock may move only once the request is out; otherwise the test would not show a
      // running search being aborted.
      EXPECT_TRUE(testing::waitUntil([&] { return server.requestCount() > 0; }));
      scheduler.advance(advanceAfterStart);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
    return out;
  }

  FakeHttpServer server;
  HttpClient http;
  WebSearchService search{http, server.url("/search")};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualScheduler scheduler;
  DocSourceSearch finder{search, keychain, scheduler};
};

TEST(DocSourceSearch, WithoutAKeyNothingIsAsked) {
  SourceRig rig;
  rig.keychain.save(KeychainStore::Slot::search, "  \n");
  auto sources = rig.run("tides");
  ASSERT_TRUE(sources);
  EXPECT_TRUE(sources->empty());
  EXPECT_EQ(rig.server.requestCount(), 0u);
}

TEST(DocSourceSearch, TakesTheFirstSixResults) {
  SourceRig rig;
  rig.keychain.save(KeychainStore::Slot::search, " tvly-key ");
  std::string results;
  for (int i = 1; i <= 8; ++i) {
    results += std::string(i > 1 ? "," : "") + R"({"title":"T)" + std::to_string(i) + R"(","url":"https://example.org/)" +
               std::to_string(i) + R"(","content":"about tides"})";
  }
  rig.server.on("POST", "/search", FakeResponse::json(R"({"results":[)" + results + "]}"));
  // The brief is longer than the limit, so the query sent must be its first 120 characters,
  // without the tail.
  auto sources = rig.run(std::string(130, 'b') + " tail");
  ASSERT_TRUE(sources);
  ASSERT_EQ(sources->size(), 6u);
  EXPECT_EQ(sources->at(0), (DocComposer::SourceHint{"T1", "https://example.org/1", "about tides"}));
  EXPECT_EQ(sources->at(5).title, "T6");
  auto body = nlohmann::json::parse(rig.server.requests().at(0).body);
  EXPECT_EQ(body["query"], std::string(120, 'b'));
}

TEST(DocSourceSearch, ASlowSearchIsAbortedAfterSixSeconds) {
  SourceRig rig;
  rig.keychain.save(KeychainStore::Slot::search, "tvly-key");
  FakeResponse slow = FakeResponse::json(R"({"results":[{"title":"late","url":"https://x.org","content":""}]})");
  // A real delay of ten seconds against six on the manual clock: finishing in under nine real
  // seconds shows that the reply was not waited for.
  slow.delay = std::chrono::seconds(10);
  rig.server.on("POST", "/search", slow);
  const auto started = std::chrono::steady_clock::now();
  auto sources = rig.run("tides", 6);
  ASSERT_TRUE(sources);
  EXPECT_TRUE(sources->empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

}  // namespace
}  // namespace kestro
