// The overnight planning's own work between its database read and its model call, and the
// reading of its reply: the evidence from the receipt log's tail, the tail itself read from a
// large log, and the parse of a reply against the offers of recent mornings and their bans.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/atomic_file.h"
#include "core/memory/memory_test_support.h"
#include "core/proactive/morning_evidence.h"
#include "core/proactive/morning_offer_log.h"
#include "core/proactive/morning_planner.h"
#include "core/proactive/receipt_tail.h"
#include "core/text/iso_timestamp.h"

namespace {

using namespace std::chrono;
using kestro::isoTimestamp;

const system_clock::time_point kNow = sys_days(2026y / 12 / 14) + hours(3);

// One receipt line as the log writes it, of a mix of kinds over the last three days.
std::string receiptLine(int i) {
  static const char* kinds[] = {"tool_call", "bg_tool_call", "voice_agent_run", "memory_write", "morning_drafts_auto",
                                "llm_call", "session_end"};
  static const char* tools[] = {"open_url", "create_document", "screen_snapshot", "web_search", "send_imessage"};
  nlohmann::json detail{{"tool", tools[i % 5]}, {"outcome", i % 11 == 0 ? "user_denied" : "failed"}, {"ms", "120"}};
  if (i % 7 == 4) detail["outcome"] = i % 2 ? "display_dark_or_no_screen" : "presented";
  nlohmann::json line{{"ts", isoTimestamp(kNow - seconds(i * 60))},
                      {"kind", kinds[i % 7]},
                      {"success", i % 3 == 0},
                      {"detail", detail}};
  if (i % 13 == 0) line["error"] = "No active connection for gmail: the account must be connected again before use";
  return line.dump();
}

std::vector<std::string> receiptLines(int count) {
  std::vector<std::string> lines;
  for (int i = count - 1; i >= 0; --i) lines.push_back(receiptLine(i));
  return lines;
}

void BM_EvidenceAndCapabilityLinesOf4000Receipts(benchmark::State& state) {
  const std::vector<std::string> lines = receiptLines(4000);
  const std::vector<std::string> toolkits{"gmail", "googledocs"};
  namespace ME = kestro::MorningEvidence;
  // As the overnight planning builds them: the lines parsed once for the wider window.
  for (auto _ : state) {
    const auto recent = ME::windowed(lines, kNow, 72);
    auto capability = ME::capabilityLines(recent, toolkits);
    auto evidence = ME::evidenceLines(ME::since(recent, ME::windowStart(kNow, 48)), 48, 10);
    benchmark::DoNotOptimize(capability);
    benchmark::DoNotOptimize(evidence);
  }
}
BENCHMARK(BM_EvidenceAndCapabilityLinesOf4000Receipts)->Unit(benchmark::kMillisecond);


// A 4 KB reply of three items, parsed against the topics of 160 offers and the topics they ban.
void BM_ParseA4KBReplyAgainst160Offers(benchmark::State& state) {
  kestro::memory_testing::TempFolder dir;
  nlohmann::json offers = nlohmann::json::array();
  const char* words[] = {"pantry", "funding", "brief", "venue", "greta", "board", "deck", "quarter", "invoice", "tracker",
                         "sheet", "reply", "draft", "summary", "branch", "review", "calendar", "prep", "notes", "report"};
  for (int i = 0; i < 160; ++i) {
    std::string title = std::string(words[i % 20]) + " " + words[(i * 7 + 3) % 20] + " " + std::to_string(i);
    std::string prompt = "Draft the " + std::string(words[(i * 3 + 1) % 20]) + " " + words[(i * 11 + 5) % 20] +
                         " for the " + words[(i * 13 + 2) % 20] + " and leave it for review.";
    auto tokens = kestro::MorningPlanner::topicTokens(title, prompt);
    offers.push_back({{"title", title},
                      {"dedupeKey", kestro::MorningPlanner::dedupeKey(title)},
                      {"offeredAt", isoTimestamp(kNow - hours(i))},
                      {"taskPrompt", prompt},
                      {"topicTokens", std::vector<std::string>(tokens.begin(), tokens.end())},
                      {"status", i % 3 ? "dismissed" : "presented"}});
  }
  kestro::fs::writeAtomically(dir.path() / "morning-offers.json", offers.dump());
  kestro::MorningOfferLog log(dir.path() / "morning-offers.json", kNow);

  nlohmann::json items = nlohmann::json::array();
  const std::string brief(900, 'x');
  for (const char* tier : {"flagship", "substantive", "chore"}) {
    items.push_back({{"title", std::string("Fresh ") + tier + " work on the harvest festival"},
                     {"tier", tier},
                     {"blurb", "I can put this together for you before the festival committee meets on Thursday."},
                     {"because", "the festival episode from Dec 12 ended with open questions"},
                     {"taskPrompt", "Research the harvest festival logistics and build a brief. " + brief.substr(0, 950)},
                     {"plan", {"Collect the vendor list", "Draft the schedule", "Write the brief", "Leave it for review"}},
                     {"apps", {"googledocs", "gmail"}}});
  }
  const std::string reply = "Here is the plan:\n```json\n" + items.dump() + "\n```";
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  for (auto _ : state) {
    const std::set<std::string> excluded = log.recentKeys(kNow);
    std::vector<std::set<std::string>> topics = log.recentTopicSets(kNow);
    for (auto& banned : log.bannedTopicSets(kNow)) topics.push_back(std::move(banned));
    auto cards = kestro::MorningPlanner::parse(reply, kNow, 3, excluded, topics);
    benchmark::DoNotOptimize(cards);
  }
}
BENCHMARK(BM_ParseA4KBReplyAgainst160Offers)->Unit(benchmark::kMillisecond);

// The last 4,000 lines of a 500 MB receipt log.
void BM_ReceiptTailOfA500MBLog(benchmark::State& state) {
  kestro::memory_testing::TempFolder dir;
  const std::filesystem::path file = dir.path() / "receipts.jsonl";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::string block;
    for (int i = 0; i < 2000; ++i) block += receiptLine(i) + "\n";
    std::size_t written = 0;
    while (written < 500u * 1024 * 1024) written += std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
  }
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  for (auto _ : state) {
    auto lines = kestro::receiptTail(file, 4000);
    if (lines.size() != 4000) state.SkipWithError("the tail is short");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReceiptTailOfA500MBLog)->Unit(benchmark::kMillisecond);

}  // namespace
