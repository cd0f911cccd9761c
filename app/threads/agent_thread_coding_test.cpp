#include <gtest/gtest.h>

#include <fstream>

#include "app/logs/receipt_log.h"
#include "app/testing/fake_program.h"
#include "app/testing/secret_canary.h"
#include "app/workspace/coding_agent_engine.h"
#include "core/fs/atomic_file.h"
#include "platform/sim/sim_sandbox.h"
#include "app/threads/agent_thread_manager.h"
#include "app/threads/threads_test_support.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;
using CodingAgent::RunOutcome;
namespace stdfs = std::filesystem;
using kestro::fs::readFile;

// A manager whose coding agent is a fake: it records what it was handed, reports progress, and
// ends with the outcome the test gives once the test releases it (or at once).
struct CodingRig : testing::ManagerRig {
  struct Call {
    std::string prompt;
    stdfs::path projectDir;
    std::string key;
    double budget = 0;
  };
  CodingRig() {
    manager.codingAPIKeyProvider = [this]() -> QCoro::Task<std::optional<std::string>> { co_return key; };
    manager.codingEngine = [this](std::string prompt, stdfs::path dir, std::string apiKey, double budget,
                                  std::function<void(std::string)> onProgress,
                                  CancellationToken cancel) -> QCoro::Task<RunOutcome> {
      calls.push_back({prompt, dir, apiKey, budget});
      progress = onProgress;
      onProgress("Writing code\u2026");
      if (builds) {
        stdfs::create_directories(dir / "dist");
        std::ofstream(dir / "dist/index.html") << "<html>";
      }
      if (hold) {
        const bool slept = co_await LLMCallControl::sleep(scheduler, 60, nullptr);
        (void)slept;
      }
      if (cancel.isCancelled()) co_return RunOutcome{RunOutcome::Status::stopped, "Cancelled.", 0, 0};
      co_return outcome;
    };
  }
  std::optional<std::string> key = std::string("sk-ant-own");
  RunOutcome outcome{RunOutcome::Status::finished, "Built the site.", 1.23456, 12};
  bool builds = true;
  bool hold = false;
  std::vector<Call> calls;
  std::function<void(std::string)> progress;
};

TEST(CodingRuns, AFinishedBuildReportsCostTurnsAndItsPage) {
  CodingRig rig;
  rig.settings.codingBuildBudgetUSD = 25;
  auto thread = rig.manager.startCodingRun("  Build a portfolio site with three pages ", std::nullopt, std::string("My Site"));
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->progress, "Starting the coding agent\u2026");
  EXPECT_FALSE(thread->isPausable);
  EXPECT_EQ(thread->title, "Build a portfolio site with three pages");
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(thread->id); }));
  const AgentThread ended = rig.get(thread->id);
  EXPECT_EQ(ended.status, Status::finished);
  EXPECT_EQ(ended.result, "Built the site.");
  EXPECT_DOUBLE_EQ(ended.costUSD, 1.23456);
  EXPECT_EQ(ended.stepCount, 12);
  const stdfs::path folder = rig.home.path() / "Projects" / "my-site";
  EXPECT_EQ(ended.artifactURL, "file://" + (folder / "dist/index.html").string());
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_EQ(rig.calls[0].prompt, "Build a portfolio site with three pages");
  EXPECT_EQ(rig.calls[0].projectDir, folder);
  EXPECT_DOUBLE_EQ(rig.calls[0].budget, 10.0);
  EXPECT_EQ(rig.calls[0].key, "sk-ant-own");
  const auto receipts = rig.receiptsOf("coding_run");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].detail, (std::map<std::string, std::string>{{"task", thread->id},
                                                                    {"outcome", "finished"},
                                                                    {"turns", "12"},
                                                                    {"cost_usd", "1.2346"},
                                                                    {"project", "my-site"}}));
  EXPECT_TRUE(receipts[0].success);
  EXPECT_EQ(rig.spent, std::vector<double>{1.23456});
  ASSERT_EQ(rig.announced.size(), 1u);
  // Coding runs cannot be paused.
  rig.manager.pause(thread->id);
  EXPECT_EQ(rig.get(thread->id).status, Status::finished);
}

TEST(CodingRuns, RefusalsAndFailures) {
  struct Case {
    std::string label;
    std::optional<std::string> key;
    RunOutcome outcome;
    Status status;
    std::string project;
    bool artifact;
  };
  const std::vector<Case> cases{
      {"no key", std::nullopt, {}, Status::failed, "", false},
      {"blank key", std::string("  "), {}, Status::failed, "", false},
      {"failed", std::string("k"), {RunOutcome::Status::failed, "Broke.", 0, 0}, Status::failed, "build-a-game", false},
      {"turn limit", std::string("k"), {RunOutcome::Status::stopped, "Out of turns.", 0.5, 40}, Status::stopped,
       "build-a-game", true},
  };
  for (const Case& c : cases) {
    CodingRig rig;
    rig.key = c.key;
    rig.outcome = c.outcome;
    rig.builds = false;
    rig.settings.codingBuildBudgetUSD = 0.2;
    auto thread = rig.manager.startCodingRun("Build a game", std::nullopt, std::nullopt);
    ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(thread->id); })) << c.label;
    const AgentThread ended = rig.get(thread->id);
    EXPECT_EQ(ended.status, c.status) << c.label;
    const auto receipt = rig.receiptsOf("coding_run").at(0);
    EXPECT_EQ(receipt.detail.at("project"), c.project) << c.label;
    EXPECT_FALSE(receipt.success);
    if (!c.key || text::trimmed(*c.key).empty()) {
      EXPECT_EQ(ended.result, "No Anthropic key saved \u2014 the coding agent needs your Brain API key.");
      EXPECT_EQ(receipt.detail.at("cost_usd"), "0.0000");
      EXPECT_TRUE(rig.calls.empty());
    } else {
      EXPECT_EQ(ended.result, c.outcome.resultText);
      EXPECT_DOUBLE_EQ(rig.calls.at(0).budget, 0.5) << c.label;
    }
    EXPECT_EQ(ended.artifactURL.has_value(), c.artifact) << c.label;
    EXPECT_EQ(rig.spent.empty(), c.outcome.costUSD == 0) << c.label;
  }
  CodingRig refused;
  EXPECT_FALSE(refused.manager.startCodingRun("   ", std::nullopt, std::nullopt));
  refused.spent.push_back(3.0);
  EXPECT_FALSE(refused.manager.startCodingRun("Build", std::nullopt, std::nullopt));
  EXPECT_TRUE(refused.manager.threads().empty());
}

TEST(CodingRuns, ACancelledRunStaysCancelledAndLateLabelsAreIgnored) {
  CodingRig rig;
  rig.hold = true;
  auto thread = rig.manager.startCodingRun("Build a site", std::string("Site"), std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.get(thread->id).progress == "Writing code\u2026"; }));
  rig.manager.cancel(thread->id);
  rig.progress("Running a build step\u2026");
  EXPECT_FALSE(rig.get(thread->id).progress);
  rig.advance(60);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.receiptsOf("coding_run").size() == 1; }));
  EXPECT_EQ(rig.get(thread->id).status, Status::cancelled);
  EXPECT_EQ(rig.get(thread->id).result, "");
  EXPECT_EQ(rig.receiptsOf("coding_run")[0].detail.at("outcome"), "stopped");
  EXPECT_TRUE(rig.announced.empty());
}

TEST(CodingRuns, TheKeyReachesOnlyTheAgentsEnvironment) {
  CodingRig rig;
  const std::string key = testing::canarySecret("codingkey");
  rig.key = key;
  // The real engine (unconfined by the sim sandbox) and the real receipt log in the test's home:
  // the home is searched for the key before it goes (the agent matches it by a pattern, so that
  // its script does not hold it either).
  testing::FakePrograms programs(rig.home.path());
  const stdfs::path seen = rig.home.path() / "seen-key";
  const std::string agent =
      programs
          .write("agent", "case \"$ANTHROPIC_API_KEY\" in zq7*codingkeyK9x2Wv4) echo yes > '" + seen.string() +
                              "';; esac\nprintf '%s\\n' '{\"type\":\"result\",\"subtype\":\"error_during_execution\","
                              "\"result\":\"It broke.\"}'\nexit 1")
          .toStdString();
  platform::SimSandbox sandbox;
  CodingAgentEngine engine({[agent] { return agent; }, rig.home.path(), &sandbox, 900});
  rig.manager.codingEngine = [&engine](std::string prompt, stdfs::path dir, std::string apiKey, double budget,
                                       std::function<void(std::string)> onProgress, CancellationToken cancel) {
    return engine.run(std::move(prompt), std::move(dir), std::move(apiKey), budget, std::move(onProgress),
                      std::move(cancel));
  };
  rig.manager.receiptSink = [&rig](std::string_view kind, const std::map<std::string, std::string>& detail,
                                   bool success, std::optional<std::string> error) {
    rig.receipts.push_back({std::string(kind), detail, success, error});
    ReceiptLog::append(kind, detail, success, std::move(error));
  };
  auto thread = rig.manager.startCodingRun("Build a site", std::nullopt, std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(thread->id); }));
  EXPECT_EQ(rig.get(thread->id).status, Status::failed);
  EXPECT_EQ(rig.get(thread->id).result, "It broke.");
  EXPECT_EQ(readFile(seen), std::optional<std::string>("yes\n"));
  stdfs::remove(seen);
  for (const std::string& argument : programs.recordedArguments()) EXPECT_FALSE(testing::holdsCanary(argument));
  ReceiptLog::flush();
  const std::optional<std::string> log = readFile(ReceiptLog::fileURL());
  ASSERT_TRUE(log);
  EXPECT_TRUE(text::contains(*log, "coding_run"));
  EXPECT_FALSE(testing::holdsCanary(*log));
}

}  // namespace
}  // namespace kestro
