#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/documents/doc_composer.h"
#include "app/llm/llm_test_support.h"
#include "app/testing/fake_managed_chat.h"
#include "app/settings/spend_ledger_store.h"
#include "core/spend/provider_prices.h"
#include "core/testing/source_folders.h"

namespace kestro {
namespace {

using testing::FakeMessagesApi;
using testing::SseScript;

WriteInDocRequest request(std::string brief, std::optional<std::int64_t> words = {},
                          std::optional<double> minutes = {}) {
  WriteInDocRequest r;
  r.brief = std::move(brief);
  r.words = words;
  r.minutes = minutes;
  return r;
}

// Ends only when the stream is finished and empty, so a composer path that forgot finish() would
// show up here as a drain that never completes.
QCoro::Task<std::vector<std::string>> drain(std::shared_ptr<DeltaStream> deltas) {
  std::vector<std::string> out;
  while (auto delta = co_await DeltaStream::next(deltas)) out.push_back(*delta);
  co_return out;
}

// The composer keeps references to the ledger store and to the base rig's members, so spend has to
// be declared before it.
struct ComposerRig : testing::LLMRig {
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  DocComposer composer{{service, settings, spend, clock}};

  struct Run {
    std::vector<std::string> deltas;
    LLMResult<DocComposer::Completion> completion;
  };
  // Draining first works for failures as well, because the composer finishes the deltas before it
  // returns an error.
  Run run(const WriteInDocRequest& r, const std::vector<DocComposer::SourceHint>& sources = {}) {
    DocComposer::Composition c = composer.stream(r, sources);
    auto deltas = testing::runTask(drain(c.deltas));
    return {deltas, testing::runTask(std::move(c.completion))};
  }
  double brainToday() { return spend.ledger().total(SpendLedgerStore::todayKey(clock.now()), SpendLedger::Category::brain); }
};

// Words beat minutes in the first case. Then 10 minutes make 220 and are raised to 250, 180 make
// 3960 and are cut to 3000, and 60 make 1320, which lies inside the range.
TEST(DocComposer, TargetWordsFromWordsThenMinutes) {
  EXPECT_EQ(DocComposer::targetWords(request("x", 800, 10)), 800);
  EXPECT_EQ(DocComposer::targetWords(request("x", {}, 10)), 250);
  EXPECT_EQ(DocComposer::targetWords(request("x", {}, 180)), 3000);
  EXPECT_EQ(DocComposer::targetWords(request("x", {}, 60)), 1320);
  EXPECT_EQ(DocComposer::targetWords(request("x")), 1000);
}

TEST(DocComposer, ReplayChunksEndAtSpacesAndGiveTheTextBack) {
  // The phrase has ten characters, so the text is exactly twenty repeats. The 80th character is
  // the space closing the eighth repeat, which gives pieces of 80, 80 and 40; the last is exempt
  // from the length check.
  std::string text;
  while (text.size() < 200) text += "tide pool ";
  text.resize(200);
  auto chunks = DocComposer::chunked(text, 80);
  ASSERT_GE(chunks.size(), 2u);
  std::string joined;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i + 1 < chunks.size()) {
      EXPECT_GE(chunks[i].size(), 80u);
      EXPECT_EQ(chunks[i].back(), ' ');
    }
    joined += chunks[i];
  }
  EXPECT_EQ(joined, text);
  // A word running on past the size stays whole; characters, not bytes, are counted.
  EXPECT_EQ(DocComposer::chunked("ééé ab", 3), (std::vector<std::string>{"ééé ", "ab"}));
  EXPECT_TRUE(DocComposer::chunked("", 80).empty());
}

// The inputs are picked to reach the edges of the prompt: 12.7 minutes show both roundings (12
// minutes, 279 words), seven sources exceed the limit of six, the second has no snippet, and the
// others have 170 characters where 160 are kept.
TEST(DocComposer, PromptsMatchTheGoldenFile) {
  WriteInDocRequest r = request("an essay on tides", {}, 12.7);
  r.title = "Tides";
  r.figures = true;
  r.citations = true;
  std::vector<DocComposer::SourceHint> sources;
  for (int i = 1; i <= 7; ++i) {
    sources.push_back({"Source " + std::to_string(i), "https://example.org/" + std::to_string(i),
                       i == 2 ? "" : std::string(170, 'a' + i)});
  }
  // Gets the same sources but asks for no citations, so the golden text also pins that they are
  // left out.
  WriteInDocRequest plain = request("a short note", 300);
  std::string actual = DocComposer::systemPrompt(r, sources) + "\n=====\n" + DocComposer::userMessage(r) +
                       "\n=====\n" + DocComposer::systemPrompt(plain, sources) + "\n=====\n" +
                       DocComposer::userMessage(plain) + "\n";
  const auto golden = testing::sourceFolders().module / "testdata" / "doc_composer_prompts.txt";
  // With the variable set, the golden file is rewritten before it is read, so that run compares
  // the output with itself; the changed file has to be read by eye. The temporary stream closes at
  // the end of the statement, so the read below sees the full text.
  if (std::getenv("KESTRO_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  std::ifstream in(golden, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str());
}

TEST(DocComposer, StreamsPricesAndCachesADraft) {
  ComposerRig rig;
  rig.useOwnKey();
  rig.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart(1000, 200, 100).textBlock(0, {"  Tides\n\n", "The sea ", "rises.\n"}).messageDelta("end_turn", 500).messageStop()));
  WriteInDocRequest r = request("An essay on tides", 800);
  auto first = rig.run(r);
  // The deltas keep their outer white space, while the completion below is trimmed.
  EXPECT_EQ(first.deltas, (std::vector<std::string>{"  Tides\n\n", "The sea ", "rises.\n"}));
  ASSERT_TRUE(first.completion);
  EXPECT_EQ(first.completion->text, "Tides\n\nThe sea rises.");
  EXPECT_EQ(first.completion->model, "claude-sonnet-5");
  EXPECT_FALSE(first.completion->fromCache);
  const double expectedCost = ProviderPrices::anthropicUSD("claude-sonnet-5", 1000, 200, 100, 500);
  EXPECT_GT(expectedCost, 0);
  EXPECT_DOUBLE_EQ(first.completion->costUSD, expectedCost);
  // The same amount must appear in the completion and in today's ledger, which shows that it was
  // booked once.
  EXPECT_DOUBLE_EQ(rig.brainToday(), expectedCost);

  auto requests = rig.api.messageRequests();
  ASSERT_EQ(requests.size(), 1u);
  auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "claude-sonnet-5");
  EXPECT_EQ(body["max_tokens"], 9000);
  EXPECT_FALSE(body.contains("tools"));

  // Another case, spacing, duration or target replays the draft: no request, no cost.
  WriteInDocRequest again = request("  an ESSAY on tides \n", 800, 45);
  again.target = WriteInDocRequest::Target::current;
  auto replayed = rig.run(again);
  ASSERT_TRUE(replayed.completion);
  EXPECT_EQ(*replayed.completion, (DocComposer::Completion{"Tides\n\nThe sea rises.", 0, "claude-sonnet-5", true}));
  // The draft has 21 characters, under the replay size of 80, so it comes back as one piece
  // however many deltas the first run had.
  EXPECT_EQ(replayed.deltas, (std::vector<std::string>{"Tides\n\nThe sea rises."}));
  // Still the one request from the first run, and the ledger total below hasn't moved either.
  EXPECT_EQ(rig.api.messageRequests().size(), 1u);
  EXPECT_DOUBLE_EQ(rig.brainToday(), expectedCost);

  // Another length, figures or citations is another draft.
  for (auto change : {+[](WriteInDocRequest& x) { x.words = 900; }, +[](WriteInDocRequest& x) { x.figures = true; },
                      +[](WriteInDocRequest& x) { x.citations = true; }}) {
    // Starts from a fresh copy of r each time, so exactly one field differs when the keys are
    // compared.
    WriteInDocRequest other = r;
    change(other);
    EXPECT_NE(DocComposer::cacheKey(other), DocComposer::cacheKey(r));
  }
}

TEST(DocComposer, TheThirteenthDraftEvictsTheOldest) {
  ComposerRig rig;
  for (int i = 0; i < 12; ++i) {
    rig.composer.remember("text", "m", request("brief " + std::to_string(i)));
    // Gives each draft its own composedAt; with equal times the oldest would be decided by key
    // order instead.
    rig.clock.advance(std::chrono::seconds(1));
  }
  // Storing an existing key while 12 are held still evicts the oldest first.
  rig.composer.remember("new text", "m", request("brief 5"));
  EXPECT_FALSE(rig.composer.draft(request("brief 0")));
  EXPECT_EQ(rig.composer.draft(request("brief 5"))->text, "new text");
  // Briefs 1 to 11 are left: the store removed brief 0 and then overwrote brief 5 without adding
  // an entry.
  EXPECT_EQ(rig.composer.drafts().size(), 11u);
  rig.clock.advance(std::chrono::seconds(1));
  // Brief 12 fills the free place and evicts nothing. Brief 13 then finds twelve held and pushes
  // out brief 1, now the oldest.
  rig.composer.remember("t", "m", request("brief 12"));
  rig.composer.remember("t", "m", request("brief 13"));
  EXPECT_EQ(rig.composer.drafts().size(), 12u);
  EXPECT_FALSE(rig.composer.draft(request("brief 1")));
  EXPECT_TRUE(rig.composer.draft(request("brief 13")));
}

TEST(DocComposer, FailuresFinishTheDeltasAndCacheNothing) {
  ComposerRig rig;
  // A key of only spaces counts as none: the run fails before any request goes out, yet the deltas
  // still end.
  rig.useOwnKey("   ");
  auto noKey = rig.run(request("tides"));
  EXPECT_TRUE(noKey.deltas.empty());
  ASSERT_FALSE(noKey.completion);
  EXPECT_EQ(noKey.completion.error().kind, LLMCompletionError::Kind::noAPIKey);
  EXPECT_TRUE(rig.api.messageRequests().empty());

  rig.useOwnKey();
  rig.api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {" \n "}).end()));
  // The model service refuses a reply of only white space; either way nothing is cached.
  auto blank = rig.run(request("tides"));
  // The blank delta had already been streamed before the reply as a whole could be judged.
  EXPECT_EQ(blank.deltas, (std::vector<std::string>{" \n "}));
  if (blank.completion) EXPECT_EQ(blank.completion->text, "");
  EXPECT_FALSE(rig.composer.draft(request("tides")));

  rig.api.queueMessages(FakeMessagesApi::errorResponse(500, "api_error", "down"));
  auto failed = rig.run(request("tides"));
  EXPECT_FALSE(failed.completion);
  EXPECT_FALSE(rig.composer.draft(request("tides")));
}

TEST(DocComposer, AUsedUpAllowanceIsWrittenOnTheDeviceFromTheUsersWordsAlone) {
  ComposerRig rig;
  // A static call: this state belongs to the class, not to the rig, so a new rig alone wouldn't
  // reset it.
  OnDeviceBrain::resetAnnouncementForTesting();
  testing::FakeHttpServer account;
  testing::FakeManagedChat chat{account};
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.settings.setKestroAPIBaseURL(account.url("").toString().toStdString());
  for (int i = 0; i < 2; ++i) chat.queue(testing::FakeManagedChat::error(402, "quota_exceeded", "Allowance used up."));
  rig.onDevice.queueAnswer("Tides\n\nThe moon pulls the sea.");
  auto run = rig.run(request("an essay on tides"));
  ASSERT_TRUE(run.completion) << run.completion.error().errorDescription();
  // Searched for rather than compared, so the completion may hold more than the device's own
  // answer.
  EXPECT_NE(run.completion->text.find("Tides\n\nThe moon pulls the sea."), std::string::npos);
  EXPECT_EQ(run.completion->costUSD, 0);
  ASSERT_EQ(run.deltas.size(), 1u);
  EXPECT_EQ(rig.quotaFallbacks.size(), 1u);
  ASSERT_EQ(rig.onDevice.turns().size(), 1u);
  EXPECT_NE(rig.onDevice.turns()[0].prompt.find("Write this: an essay on tides"), std::string::npos);
  // A draft written on the device is cached like a paid one, so the same request would replay it
  // even once the allowance is back.
  EXPECT_TRUE(rig.composer.draft(request("an essay on tides")));
  EXPECT_DOUBLE_EQ(rig.brainToday(), 0);
}

}  // namespace
}  // namespace kestro
