#include "app/memory/memory_extractor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/llm/llm_test_support.h"
#include "app/memory/pending_extraction_queue.h"
#include "app/logs/receipt_log.h"
#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/memory/memory_extraction_prompt.h"

namespace kestro {
namespace {

using namespace std::chrono;
using testing::FakeMessagesApi;
using testing::FakeResponse;
using Role = SessionTranscript::Turn::Role;

constexpr const char* kResultsPath = "/v1/messages/batches/msgbatch_1/results";

std::string resultLine(std::string_view text) { return FakeMessagesApi::succeededLine("kestro-1", text); }

// One memory-write receipt as written.
struct Receipt {
  std::map<std::string, std::string> detail;
  bool success = false;
  std::optional<std::string> error;
};

struct ExtractorRig : testing::LLMRig {
  std::filesystem::path db = home.path() / "memory.sqlite";
  std::filesystem::path pending = home.path() / "pending-extractions";
  system_clock::time_point now = floor<seconds>(system_clock::now());
  MemoryExtractor extractor{{service, scheduler, defaults, db, pending, {}, [this] { return now; }}};

  ExtractorRig() { useOwnKey(); }

  SessionTranscript exchange(std::string user = "My sister Ann is visiting Lisbon with me.",
                             std::string reply = "Lovely, enjoy Lisbon.") {
    SessionTranscript t;
    t.append(user, reply);
    return t;
  }
  void park(const std::string& id, const SessionTranscript& transcript, system_clock::duration age,
            std::optional<int> attempts = std::nullopt) {
    PendingExtraction record{id, now - age - minutes(1), now - age, transcript, attempts};
    ASSERT_EQ(PendingExtractionStore::save(record, pending), std::nullopt);
  }
  bool parked(const std::string& id) {
    PendingExtractionQueue::barrier();
    return std::filesystem::exists(pending / PendingExtractionStore::fileName(id));
  }
  std::optional<PendingExtraction> onDisk(const std::string& id) {
    auto bytes = fs::readFile(pending / PendingExtractionStore::fileName(id));
    return bytes ? PendingExtractionStore::decode(*bytes) : std::nullopt;
  }

  void extract(SessionTranscript transcript, std::optional<std::string> pendingID = std::string("S1")) {
    testing::runTask(extractor.extractAndCommit(std::move(transcript), now - minutes(10), std::move(pendingID)));
  }
  // The extraction of one exchange, started and left running.
  testing::Started<bool> start(SessionTranscript transcript) {
    return testing::Started<bool>(run(std::move(transcript)));
  }
  QCoro::Task<bool> run(SessionTranscript transcript) {
    co_await extractor.extractAndCommit(std::move(transcript), std::nullopt, std::string("S1"));
    co_return true;
  }

  std::vector<Receipt> receipts() {
    ReceiptLog::flush();
    std::vector<Receipt> out;
    std::ifstream in(ReceiptLog::fileURL());
    for (std::string line; std::getline(in, line);) {
      auto object = json::parseObject(line);
      if (!object || (*object)["kind"] != "memory_write") continue;
      Receipt r;
      for (auto& [key, value] : (*object)["detail"].items()) r.detail[key] = value.get<std::string>();
      r.success = (*object)["success"].get<bool>();
      if (object->contains("error")) r.error = (*object)["error"].get<std::string>();
      out.push_back(std::move(r));
    }
    return out;
  }
  std::string receiptFile() { return fs::readFile(ReceiptLog::fileURL()).value_or(""); }

  // The user message of each batch the extraction created.
  std::vector<std::string> askedPrompts() {
    std::vector<std::string> out;
    for (const auto& request : api.batchCreations())
      out.push_back((*json::parse(request.body))["requests"][0]["params"]["messages"][0]["content"].get<std::string>());
    return out;
  }
  std::vector<MemoryEntity> stored() { return MemoryStore::open(db)->activeEntities().value(); }
};

const char* kAnnPatch =
    R"({"ops":[{"op":"add_entity","entity":{"ref":"a","kind":"person","name":"Ann",)"
    R"("attributes":{"relation":"sister"}}},)"
    R"({"op":"add_episode","episode":{"summary":"Planned Ann's Lisbon visit.","entity_refs":["a"]}}]})";

Receipt counts(int added, int episodes) {
  return {{{"entities_added", std::to_string(added)},
           {"entities_updated", "0"},
           {"entities_superseded", "0"},
           {"relations_added", "0"},
           {"episodes_added", std::to_string(episodes)}},
          true,
          std::nullopt};
}

bool operator==(const Receipt& a, const Receipt& b) {
  return a.detail == b.detail && a.success == b.success && a.error == b.error;
}
void PrintTo(const Receipt& r, std::ostream* os) {
  *os << (r.success ? "ok" : "failed");
  for (const auto& [k, v] : r.detail) *os << " " << k << "=" << v;
  if (r.error) *os << " error=" << *r.error;
}

TEST(MemoryExtractor, TheBatchCallAndAStoredPatch) {
  ExtractorRig rig;
  rig.park("S1", rig.exchange(), minutes(1));
  rig.api.setResultsBody(resultLine(std::string("```json\n") + kAnnPatch + "\n```"));
  rig.extract(rig.exchange());

  EXPECT_EQ(rig.receipts(), std::vector<Receipt>{counts(1, 1)});
  EXPECT_FALSE(rig.parked("S1"));
  ASSERT_EQ(rig.stored().size(), 1u);
  EXPECT_EQ(rig.stored()[0].name, "Ann");

  ASSERT_EQ(rig.api.batchCreations().size(), 1u);
  const auto params = (*json::parse(rig.api.batchCreations()[0].body))["requests"][0]["params"];
  EXPECT_EQ(params["model"], "claude-sonnet-5");
  EXPECT_EQ(params["max_tokens"], 2048);
  EXPECT_EQ(params["system"][0]["text"], std::string(MemoryExtractionPrompt::kSystemPrompt));
  EXPECT_EQ(params["messages"][0]["content"], MemoryExtractionPrompt::build(rig.exchange(), {}));
}

TEST(MemoryExtractor, SessionsWithNothingToReadAreConsumedWithoutTheModel) {
  ExtractorRig rig;
  // Only the assistant spoke.
  SessionTranscript replies;
  replies.append(Role::assistant, "Good morning.");
  rig.park("S1", replies, minutes(1));
  rig.extract(replies);
  const Receipt skipped{{{"outcome", "skipped_trivial_session"}, {"user_turns", "0"}}, true, {}};
  EXPECT_EQ(rig.receipts(), std::vector<Receipt>{skipped});
  EXPECT_FALSE(rig.parked("S1"));
  EXPECT_FALSE(std::filesystem::exists(rig.db));

  // Extraction switched off: no receipt, the file goes.
  rig.park("S2", rig.exchange(), minutes(1));
  rig.defaults.setBool("memory.extractionEnabled", false);
  testing::runTask(rig.extractor.extractAndCommit(rig.exchange(), std::nullopt, std::string("S2")));
  EXPECT_EQ(rig.receipts().size(), 1u);
  EXPECT_FALSE(rig.parked("S2"));
  EXPECT_TRUE(rig.api.batchCreations().empty());

  // An empty patch is nothing durable.
  rig.defaults.setBool("memory.extractionEnabled", true);
  rig.park("S1", rig.exchange(), minutes(1));
  rig.api.setResultsBody(resultLine(R"({"ops":[]})"));
  rig.extract(rig.exchange());
  EXPECT_EQ(rig.receipts().back(), (Receipt{{{"outcome", "nothing_durable"}}, true, {}}));
  EXPECT_FALSE(rig.parked("S1"));
}

TEST(MemoryExtractor, AnUnreadableReplyIsAskedAgainAfterTwoSeconds) {
  ExtractorRig rig;
  rig.api.server().once("GET", kResultsPath, FakeResponse::text(resultLine("Sure! Here are the facts I found.")));
  rig.api.setResultsBody(resultLine(kAnnPatch));
  auto running = rig.start(rig.exchange());
  ASSERT_TRUE(testing::waitUntil([&] { return rig.scheduler.hasPending(2.0); }));
  EXPECT_EQ(rig.api.batchCreations().size(), 1u);
  rig.scheduler.advance(1.9);
  testing::processEventsFor(milliseconds(20));
  EXPECT_EQ(rig.api.batchCreations().size(), 1u);
  rig.scheduler.advance(0.1);
  running.wait();
  EXPECT_EQ(rig.api.batchCreations().size(), 2u);
  EXPECT_EQ(rig.receipts(), std::vector<Receipt>{counts(1, 1)});
}

TEST(MemoryExtractor, AStartedExtractionIsHeldUntilItEnds) {
  ExtractorRig rig;
  // Switched off, it ends before it waits on anything, and nothing is left held.
  rig.defaults.setBool("memory.extractionEnabled", false);
  rig.extractor.start(rig.exchange(), std::nullopt, std::string("S0"));
  EXPECT_EQ(rig.extractor.running(), 0u);

  // Waiting on the model (here, the pause before the retry), it is held; the program may quit
  // now and it is not orphaned. Its pending file stays until it ends.
  rig.defaults.setBool("memory.extractionEnabled", true);
  rig.park("S1", rig.exchange(), minutes(1));
  rig.api.server().once("GET", kResultsPath, FakeResponse::text(resultLine("Sure! Here are the facts I found.")));
  rig.api.setResultsBody(resultLine(kAnnPatch));
  rig.extractor.start(rig.exchange(), std::nullopt, std::string("S1"));
  ASSERT_TRUE(testing::waitUntil([&] { return rig.scheduler.hasPending(2.0); }));
  EXPECT_EQ(rig.extractor.running(), 1u);
  EXPECT_TRUE(rig.parked("S1"));

  rig.scheduler.advance(2.0);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.extractor.running() == 0; }));
  EXPECT_EQ(rig.receipts(), std::vector<Receipt>{counts(1, 1)});
  EXPECT_FALSE(rig.parked("S1"));
}

TEST(MemoryExtractor, AnAuthorizationFailureIsNotRetried) {
  ExtractorRig rig;
  rig.park("S1", rig.exchange(), minutes(1));
  rig.api.failBatchStep(FakeMessagesApi::BatchStep::create, 401);
  const FakeResponse refusal = FakeMessagesApi::errorResponse(401, "authentication_error", "invalid x-api-key");
  rig.api.queueMessages(refusal);
  rig.extract(rig.exchange());
  ASSERT_EQ(rig.receipts().size(), 1u);
  const Receipt receipt = rig.receipts()[0];
  EXPECT_EQ(receipt.detail, (std::map<std::string, std::string>{{"outcome", "failed"}}));
  EXPECT_FALSE(receipt.success);
  EXPECT_EQ(receipt.error, LLMCompletionError::http(401, refusal.body).errorDescription());
  EXPECT_EQ(rig.api.messageRequests().size(), 1u);
  EXPECT_FALSE(rig.scheduler.hasPending(2.0));
  EXPECT_TRUE(rig.parked("S1"));
}

TEST(MemoryExtractor, ABusyServiceIsRetriedOnce) {
  ExtractorRig rig;
  rig.api.failBatchStep(FakeMessagesApi::BatchStep::create, 429);
  rig.api.queueMessages(FakeMessagesApi::errorResponse(429, "rate_limit_error", "slow down"));
  rig.api.queueMessages(FakeMessagesApi::streamed(testing::SseScript().messageStart().textBlock(0, {kAnnPatch}).end()));
  auto running = rig.start(rig.exchange());
  ASSERT_TRUE(testing::waitUntil([&] { return rig.scheduler.hasPending(2.0); }));
  rig.scheduler.advance(2.0);
  running.wait();
  EXPECT_EQ(rig.api.messageRequests().size(), 2u);
  EXPECT_EQ(rig.receipts(), std::vector<Receipt>{counts(1, 1)});
}

TEST(MemoryExtractor, ARejectedPatchIsSentBackOnceWithTheComplaint) {
  ExtractorRig rig;
  rig.park("S1", rig.exchange(), minutes(1));
  rig.api.setResultsBody(resultLine(R"({"ops":[{"op":"add_entity","entity":{"kind":"person","name":"  "}}]})"));
  rig.extract(rig.exchange());

  const std::vector<std::string> prompts = rig.askedPrompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1], prompts[0] +
                            "\n\nYOUR PREVIOUS PATCH WAS REJECTED BY THE VALIDATOR: emptyName.\n"
                            "Correct the problem and resend the FULL corrected JSON patch \xE2\x80\x94 same shape, "
                            "all ops.");
  EXPECT_EQ(rig.receipts(), (std::vector<Receipt>{{{{"outcome", "failed"}}, false, std::string("emptyName")}}));
  EXPECT_TRUE(rig.parked("S1"));

  // A corrected reply of no ops is applied as it is.
  rig.api.server().once("GET", kResultsPath,
                        FakeResponse::text(resultLine(R"({"ops":[{"op":"supersede_entity","id":"NOPE"}]})")));
  rig.api.setResultsBody(resultLine(R"({"ops":[]})"));
  rig.extract(rig.exchange());
  EXPECT_EQ(rig.receipts().back(), counts(0, 0));
  EXPECT_FALSE(rig.parked("S1"));
}

TEST(MemoryExtractor, CredentialsReachTheModelOnlyRedacted) {
  ExtractorRig rig;
  {
    MemoryStore store = MemoryStore::open(rig.db).value();
    for (int i = 0; i < 60; ++i) {
      MemoryEntity e;
      e.id = "E" + std::to_string(i);
      e.name = "fact " + std::to_string(i);
      e.validFrom = e.createdAt = e.updatedAt = floor<milliseconds>(rig.now) + seconds(i);
      ASSERT_FALSE(store.insert(e).has_value());
    }
  }
  rig.api.setResultsBody(resultLine(R"({"ops":[]})"));
  rig.extract(
      rig.exchange("Use my key sk-ant-api03-Zq9xY8wV7uT6 and Authorization: Bearer abcdefgh12345678", "Noted."));
  ASSERT_EQ(rig.api.batchCreations().size(), 1u);
  // A copy: batchCreations() returns the recorded requests by value.
  const std::string body = rig.api.batchCreations()[0].body;
  EXPECT_EQ(body.find("Zq9xY8wV7uT6"), std::string::npos);
  EXPECT_EQ(body.find("abcdefgh12345678"), std::string::npos);
  const std::string prompt = rig.askedPrompts()[0];
  EXPECT_NE(prompt.find("USER: Use my key [redacted] and Authorization: [redacted]"), std::string::npos);
  EXPECT_NE(prompt.find("- id=E49 "), std::string::npos);
  EXPECT_EQ(prompt.find("- id=E50 "), std::string::npos);
}

// A GitHub token: the receipt log's own masking does not know its shape.
TEST(MemoryExtractor, DiagnosticLabelsAndDropReasonsCarryNoCredential) {
  ExtractorRig rig;
  rig.defaults.setBool("memory.diagnosticsEnabled", true);
  rig.api.setResultsBody(resultLine(
      R"({"ops":[{"op":"add_entity","entity":{"kind":"app","name":"ghp_abcdefghijklmnopqrstuvwx12"}},)"
      R"({"op":"add_entity","entity":{"kind":"person","name":"Ann"}},)"
      R"({"op":"add_episode","episode":{"summary":"s"}}]})"));
  rig.extract(rig.exchange());
  ASSERT_EQ(rig.receipts().size(), 1u);
  const Receipt receipt = rig.receipts()[0];
  EXPECT_EQ(receipt.detail.at("ops"), "add_entity(app:[redacted]),add_entity(person:Ann),add_episode");
  EXPECT_EQ(receipt.detail.at("drop_reasons"), "add_entity(app:[redacted]): secretDetected");
  EXPECT_EQ(receipt.detail.at("ops_dropped"), "1");
  EXPECT_EQ(receipt.detail.at("entities_added"), "1");
  EXPECT_EQ(rig.receiptFile().find("abcdefghijklmnop"), std::string::npos);

  // Off (and never set): no labels at all.
  rig.defaults.remove("memory.diagnosticsEnabled");
  rig.extract(rig.exchange());
  EXPECT_EQ(rig.receipts().back().detail.count("ops"), 0u);
}

TEST(MemoryExtractor, AnUnopenableDatabaseKeepsTheSession) {
  ExtractorRig rig;
  fs::writeAtomically(rig.home.path() / "not-a-folder", "x");
  rig.db = rig.home.path() / "not-a-folder" / "memory.sqlite";
  MemoryExtractor extractor{{rig.service, rig.scheduler, rig.defaults, rig.db, rig.pending}};
  rig.park("S1", rig.exchange(), minutes(1));
  testing::runTask(extractor.extractAndCommit(rig.exchange(), std::nullopt, std::string("S1")));
  ASSERT_EQ(rig.receipts().size(), 1u);
  EXPECT_FALSE(rig.receipts()[0].success);
  EXPECT_TRUE(rig.receipts()[0].error->starts_with("openFailed(")) << *rig.receipts()[0].error;
  EXPECT_TRUE(rig.parked("S1"));
  EXPECT_TRUE(rig.api.batchCreations().empty());
}

TEST(MemoryExtractor, LaunchReplayRaisesAttemptsFirstAndGoesOldestFirst) {
  ExtractorRig rig;
  rig.park("young", rig.exchange("young one"), seconds(60));
  rig.park("later", rig.exchange("later one"), minutes(10), 2);
  rig.park("earlier", rig.exchange("earlier one"), hours(3));
  rig.park("given-up", rig.exchange("given up"), days(8), 1);
  // Every model call fails, so each record stays with its raised count.
  rig.api.failBatchStep(FakeMessagesApi::BatchStep::create, 401);
  rig.api.server().on("POST", "/v1/messages", FakeMessagesApi::errorResponse(401, "authentication_error", "no"));
  testing::runTask(rig.extractor.drainPendingAtLaunch());

  const std::vector<Receipt> receipts = rig.receipts();
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0], (Receipt{{{"outcome", "pending_drain_started"}, {"count", "2"}}, true, {}}));
  const std::vector<std::string> prompts = rig.askedPrompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[0].find("USER: earlier one"), std::string::npos);
  EXPECT_NE(prompts[1].find("USER: later one"), std::string::npos);
  EXPECT_EQ(rig.onDisk("earlier")->attemptCount, 1);
  EXPECT_EQ(rig.onDisk("later")->attemptCount, 3);
  EXPECT_EQ(rig.onDisk("young")->attemptCount, std::nullopt);
  EXPECT_FALSE(rig.parked("given-up"));

  // With extraction off a replay still counts, and its file then goes.
  rig.defaults.setBool("memory.extractionEnabled", false);
  rig.now += hours(1);
  testing::runTask(rig.extractor.drainPendingAtLaunch());
  for (const char* id : {"young", "later", "earlier"}) EXPECT_FALSE(rig.parked(id)) << id;
}

TEST(PendingExtractionQueue, SavesAndRemovesInCallOrder) {
  testing::TempHome home;
  const auto dir = home.path() / "pending";
  PendingExtraction a{"same", std::nullopt, system_clock::now(), {}, std::nullopt};
  a.transcript.append("first", "1");
  PendingExtraction b = a;
  b.transcript.append("second", "2");
  PendingExtractionQueue::saveAsync(a, dir);
  PendingExtractionQueue::saveAsync(b, dir);
  PendingExtractionQueue::barrier();
  EXPECT_EQ(PendingExtractionStore::loadAll(dir).at(0).transcript, b.transcript);
  PendingExtractionQueue::removeAsync("same", dir);
  PendingExtractionQueue::saveNow(a, dir);
  EXPECT_EQ(PendingExtractionStore::loadAll(dir).at(0).transcript, a.transcript);
}

}  // namespace
}  // namespace kestro
