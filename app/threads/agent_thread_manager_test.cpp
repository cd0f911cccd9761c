/*
 * Drives a real manager through a ManagerRig whose model replies are scripted with delays and
 * whose time moves only when a test advances it. Status changes made inside start(), pause() and
 * cancel() are checked directly, while results that come from a coroutine are awaited with
 * waitUntil. Handles returned by start() are snapshots, so later checks read the record again
 * through the rig. The cases cover slots and queueing, watches, cancellation, follow-ups and
 * retries, pausing, and the text summary.
 */
#include "app/threads/agent_thread_manager.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/threads/threads_test_support.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;
using testing::ManagerRig;

// The progress labels a thread showed, in order, as its subscribers saw them.
struct ProgressLog {
  // The connection has receiver as its context, so it ends with the log and the captured this
  // cannot outlive it.
  ProgressLog(AgentThreadManager& manager, std::string id) : id(std::move(id)) {
    QObject::connect(&manager, &AgentThreadManager::threadsChanged, &receiver, [this, &manager] {
      std::optional<AgentThread> thread = manager.thread(this->id);
      const std::string label = thread && thread->progress ? *thread->progress : "-";
      // Repeats in a row are folded: Starting…, Starting…, none gives two entries, "Starting…" and
      // "-". Nothing is recorded until the first signal after construction.
      if (labels.empty() || labels.back() != label) labels.push_back(label);
    });
  }
  bool saw(const std::string& label) const { return std::find(labels.begin(), labels.end(), label) != labels.end(); }
  std::string id;
  std::vector<std::string> labels;
  QObject receiver;
};

TEST(AgentThreadManager, TheEleventhRunWaitsAndStartsWhenASlotFrees) {
  ManagerRig rig;
  std::vector<std::string> ids;
  for (int i = 1; i <= 10; ++i) {
    const std::string prompt = "Research topic " + std::to_string(i);
    // Only the third run gets a scripted answer, due after 5 seconds, so advancing by 5 ends that
    // one and leaves the others active.
    if (i == 3) rig.script(prompt, {{5, testing::finalAnswer("Found it.")}});
    auto thread = rig.manager.start(prompt, std::nullopt, AgentRunPolicy::unattended);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->status, Status::running);
    EXPECT_EQ(thread->progress, "Starting\u2026");
    EXPECT_TRUE(std::regex_match(thread->id, std::regex("bg-[0-9A-F]{8}"))) << thread->id;
    ids.push_back(thread->id);
  }
  auto eleventh = rig.manager.start("Research topic 11", std::string("Eleven"), AgentRunPolicy::unattended);
  ASSERT_TRUE(eleventh);
  EXPECT_EQ(eleventh->status, Status::queued);
  EXPECT_EQ(eleventh->progress, "Queued");
  EXPECT_EQ(eleventh->title, "Eleven");
  // Attached once the thread is already queued, so the log holds only what happens from here on.
  ProgressLog log(rig.manager, eleventh->id);

  // A paused run keeps its slot.
  rig.manager.pause(ids[0]);
  EXPECT_EQ(rig.get(ids[0]).status, Status::paused);
  EXPECT_EQ(rig.get(ids[0]).progress, "Paused");
  EXPECT_EQ(rig.get(eleventh->id).status, Status::queued);

  rig.advance(5);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(ids[2]); }));
  EXPECT_EQ(rig.get(ids[2]).status, Status::finished);
  EXPECT_EQ(rig.get(ids[2]).result, "Found it.");
  // No further wait is needed: finish() pumps the queue, which marks the eleventh as running
  // before the call returns.
  EXPECT_EQ(rig.get(eleventh->id).status, Status::running);
  EXPECT_TRUE(log.saw("Starting\u2026"));

  // Cancelling frees a slot just the same; the first queued one takes it.
  auto twelfth = rig.manager.start("Research topic 12", std::nullopt, AgentRunPolicy::unattended);
  auto thirteenth = rig.manager.start("Research topic 13", std::nullopt, AgentRunPolicy::unattended);
  // This is where the paused run shows that it counts. Eight of the first ten are running, one is
  // paused and the eleventh makes 10, so the twelfth has to wait; without the paused one the count
  // would be 9.
  EXPECT_EQ(twelfth->status, Status::queued);
  rig.manager.cancel(ids[5]);
  EXPECT_EQ(rig.get(ids[5]).status, Status::cancelled);
  EXPECT_FALSE(rig.get(ids[5]).progress);
  // cancel() pumps the queue itself, so the change is visible without processing events. One slot
  // was freed, so only the older of the two waiting threads moves.
  EXPECT_EQ(rig.get(twelfth->id).status, Status::running);
  EXPECT_EQ(rig.get(thirteenth->id).status, Status::queued);

  rig.manager.resumePaused(ids[0]);
  EXPECT_EQ(rig.get(ids[0]).status, Status::running);
  EXPECT_EQ(rig.get(ids[0]).progress, "Resuming\u2026");
  // Cancelling may start a queued thread, but that one stands later in the creation order and is
  // cancelled in its turn. No thread is added, so the iteration stays valid.
  for (const AgentThread& thread : rig.manager.threads()) rig.manager.cancel(thread.id);
}

TEST(AgentThreadManager, WatchesTakeNoSlotAndAFourthIsRefused) {
  ManagerRig rig;
  rig.manager.watchCapture = [](std::optional<Rect>) -> QCoro::Task<std::optional<QByteArray>> {
    // No picture is ever delivered, so no watch can see its moment and end by itself during the
    // test.
    co_return std::nullopt;
  };
  std::vector<std::string> watches;
  for (int i = 0; i < 3; ++i) {
    auto watch = rig.manager.startScreenWatch("the build turns green " + std::to_string(i), std::nullopt, 600, {});
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->isPausable);
    watches.push_back(watch->id);
  }
  EXPECT_FALSE(rig.manager.startScreenWatch("a fourth", std::nullopt, 30, {}));
  EXPECT_FALSE(rig.manager.startScreenWatch("   ", std::nullopt, 30, {}));
  // With three watches and nine runs there are 12 threads but a count of 9, so the tenth run
  // starts and the eleventh is queued.
  for (int i = 0; i < 9; ++i) rig.manager.start("run " + std::to_string(i), std::nullopt, AgentRunPolicy::unattended);
  auto tenth = rig.manager.start("run 9", std::nullopt, AgentRunPolicy::unattended);
  EXPECT_EQ(tenth->status, Status::running);
  auto eleventh = rig.manager.start("run 10", std::nullopt, AgentRunPolicy::unattended);
  EXPECT_EQ(eleventh->status, Status::queued);
  // Watches cannot be paused.
  rig.manager.pause(watches[0]);
  EXPECT_EQ(rig.get(watches[0]).status, Status::running);
  // A watch that ends frees its place for another.
  rig.manager.cancel(watches[1]);
  // cancel() only signals the watch. Its receipt shows that the loop has wound up, and only then
  // is the place asked for again.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.receiptsOf("screen_watch_run").size() == 1; }));
  EXPECT_TRUE(rig.manager.startScreenWatch("a fourth", std::nullopt, 30, {}));
  for (const AgentThread& thread : rig.manager.threads()) rig.manager.cancel(thread.id);
}

TEST(AgentThreadManager, CancelledThreadsStayCancelledAndTellNobody) {
  ManagerRig rig;
  int handled = 0;
  auto complete = [&](const AgentThread&) { ++handled; };
  std::vector<std::string> busy;
  // Fills all ten slots, so the thread with the handler is certain to be queued.
  for (int i = 0; i < 10; ++i)
    busy.push_back(rig.manager.start("busy " + std::to_string(i), std::nullopt, AgentRunPolicy::unattended)->id);
  auto queued = rig.manager.start("waiting", std::nullopt, AgentRunPolicy::unattended, true, complete);
  ASSERT_EQ(queued->status, Status::queued);
  // This thread has no control yet, so cancelling it comes down to dropping the queue entry and
  // setting the status.
  rig.manager.cancel(queued->id);
  EXPECT_EQ(rig.get(queued->id).status, Status::cancelled);
  // A running one cancelled in the middle of its model call.
  rig.manager.cancel(busy[0]);
  // The receipt is written as the run unwinds, so it has to be awaited. Exactly one is expected,
  // as the queued thread never became a run.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.receiptsOf("bg_agent_run").size() == 1; }));
  EXPECT_EQ(rig.receiptsOf("bg_agent_run")[0].detail.at("outcome"), "cancelled");
  EXPECT_EQ(rig.get(busy[0]).status, Status::cancelled);
  // The freed slot went to nobody: the queued one was cancelled.
  for (std::size_t i = 1; i < busy.size(); ++i) rig.manager.cancel(busy[i]);
  // Gives late callbacks time to arrive, since the checks below are all about things that must not
  // happen.
  testing::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(rig.get(queued->id).status, Status::cancelled);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(rig.announced.empty());
  // Looks at the prompts that reached the model: a cancelled entry must not have been started by
  // any of the slots freed above.
  for (const BackgroundStep& step : rig.requests) EXPECT_NE(step.userMessage, "waiting");
}

TEST(AgentThreadManager, FollowUpsRetriesAndSilence) {
  ManagerRig rig;
  // The first answer serves the original run and the second, one second later, the follow-up.
  rig.script("Summarise the notes", {{0, testing::finalAnswer("Summary.")}, {1, testing::finalAnswer("Shorter.")}});
  std::vector<AgentThread> completed;
  auto silent = rig.manager.start("Summarise the notes", std::nullopt, AgentRunPolicy::assist, false,
                                  [&](const AgentThread& thread) { completed.push_back(thread); });
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(silent->id); }));
  EXPECT_EQ(rig.get(silent->id).status, Status::finished);
  // The false passed to start() silences the general announcement only. The thread's own handler
  // is still called.
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_TRUE(rig.announced.empty());

  EXPECT_FALSE(rig.manager.resume(silent->id, "  \n"));
  EXPECT_FALSE(rig.manager.retry(silent->id)) << "only a failed thread is retried";
  EXPECT_FALSE(rig.manager.resume("bg-NOPE0000", "more"));
  EXPECT_TRUE(rig.manager.resume(silent->id, " Make it shorter "));
  // resume() clears the old result before it returns, so a reader never sees the first answer on a
  // running follow-up.
  EXPECT_EQ(rig.get(silent->id).result, "");
  EXPECT_FALSE(rig.get(silent->id).isSilent);
  EXPECT_EQ(rig.get(silent->id).status, Status::running);
  // A follow-up needs an ended thread, and this one is still waiting for its answer due in one
  // second.
  EXPECT_FALSE(rig.manager.resume(silent->id, "not while it runs"));
  rig.advance(1);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(silent->id); }));
  EXPECT_EQ(rig.get(silent->id).result, "Shorter.");
  // The follow-up is announced, the handler is not called again, and the run saw the history.
  ASSERT_EQ(rig.announced.size(), 1u);
  // finish() removed the handler when it called it the first time, so the second ending finds
  // none.
  EXPECT_EQ(completed.size(), 1u);
  const BackgroundStep& followUp = rig.requests.back();
  EXPECT_EQ(followUp.userMessage, "Make it shorter");
  // One finished exchange leaves two turns, and the second is the model's answer.
  ASSERT_EQ(followUp.history.size(), 2u);
  EXPECT_EQ(followUp.history[1].text, "Summary.");

  // Without settings a started thread fails at once; a failed thread may be retried.
  ManagerRig bare;
  bare.manager.settingsProvider = nullptr;
  auto failing = bare.manager.start("Anything", std::nullopt, AgentRunPolicy::unattended);
  // The failure happens inside start(), so there is nothing to wait for. The returned copy
  // predates it, which is why the record is read again.
  EXPECT_EQ(bare.get(failing->id).status, Status::failed);
  EXPECT_EQ(bare.get(failing->id).result, "No LLM settings available.");
  bare.manager.settingsProvider = [&bare] { return bare.settings; };
  bare.script(AgentThreadManager::retryInstruction, {{0, testing::finalAnswer("Worked.")}});
  EXPECT_TRUE(bare.manager.retry(failing->id));
  ASSERT_TRUE(testing::waitUntil([&] { return bare.ended(failing->id); }));
  // The retry sends the fixed instruction as its message, not the prompt the thread began with.
  EXPECT_EQ(bare.requests.back().userMessage, AgentThreadManager::retryInstruction);
  EXPECT_EQ(bare.get(failing->id).status, Status::finished);
  EXPECT_FALSE(bare.manager.start("  ", std::nullopt, AgentRunPolicy::unattended));
}

TEST(AgentThreadManager, APausedRunWaitsBetweenStepsUntilResumedOrCancelled) {
  ManagerRig rig;
  const auto step = [](int n) {
    return testing::callingTools({testing::toolCall("web_search", {{"query", std::to_string(n)}})});
  };
  // Each reply takes one second, so every step of a run needs an advance of its own.
  rig.script("Keep going", {{1, step(1)}, {1, step(2)}, {1, testing::finalAnswer("Done.")}});
  rig.script("Stop while paused", {{1, step(1)}, {1, testing::finalAnswer("Never.")}});
  const std::string going = rig.manager.start("Keep going", std::nullopt, AgentRunPolicy::unattended)->id;
  const std::string stopping = rig.manager.start("Stop while paused", std::nullopt, AgentRunPolicy::unattended)->id;
  // Paused during their first model call: the step finishes, the next does not begin.
  rig.manager.pause(going);
  rig.manager.pause(stopping);
  rig.advance(1);
  // Both tools run although both threads are paused: the pause does not cut off a step that has
  // begun.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.executed.size() == 2; }));
  testing::processEventsFor(std::chrono::milliseconds(20));
  // Two runs have made one request each. A third request would mean that a paused run had gone on
  // to its next step.
  EXPECT_EQ(rig.requests.size(), 2u);
  EXPECT_EQ(rig.get(going).status, Status::paused);

  rig.manager.resumePaused(going);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.requests.size() == 3; }));
  EXPECT_EQ(rig.requests.back().userMessage, "(continue 1)");
  // Cancelling has to wake a run that is waiting in its pause; without that its receipt would
  // never come.
  rig.manager.cancel(stopping);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.receiptsOf("bg_agent_run").size() == 1; }));
  EXPECT_EQ(rig.receiptsOf("bg_agent_run")[0].detail.at("task"), stopping);
  EXPECT_EQ(rig.receiptsOf("bg_agent_run")[0].detail.at("outcome"), "cancelled");
  // The step finished before the wait is counted, and the scripted second reply was never
  // requested.
  EXPECT_EQ(rig.receiptsOf("bg_agent_run")[0].detail.at("steps"), "1");
  rig.advance(1);
  // The fourth request is awaited before time moves again, so that the last second goes to the
  // final answer.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.requests.size() == 4; }));
  rig.advance(1);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(going); }));
  EXPECT_EQ(rig.get(going).result, "Done.");
}

TEST(AgentThreadManager, SummaryListsEveryThread) {
  ManagerRig rig;
  EXPECT_EQ(rig.manager.summaryList(), "No background tasks.");
  // Without settings the thread ends inside start(), which gives the summary a finished entry with
  // a fixed text and no model involved.
  rig.manager.settingsProvider = nullptr;
  auto thread = rig.manager.start("Plan the trip", std::string("Trip"), AgentRunPolicy::unattended);
  EXPECT_EQ(rig.manager.summaryList(), "[failed] Trip (" + thread->id + ")\nNo LLM settings available.");
}

}  // namespace
}  // namespace kestro
