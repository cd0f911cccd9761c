/*
 * Drives the run loop's rules on hand-built run states and checks the notes, counters, labels and
 * stops they leave behind. Most tests are tables: a row sets up a fresh AgentRunState or a call,
 * one rule is applied, and the result is compared with text or values written out in full. Nothing
 * waits, calls a model or runs a real tool, so a rule's whole effect shows in its return value or
 * in the state it was handed. Where rules build on one another, as counting, recording and
 * stopping do, a helper calls them in that order on one state, because the later ones read what
 * the earlier ones stored.
 */
#include "core/agent/run_loop_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/agent/agent_test_support.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

namespace Rules = RunLoopRules;

}  // namespace

namespace RunLoopRules {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Stop itself; that is why the unnamed namespace is closed and reopened around it. Without it a
// failed comparison would show the raw bytes of a Stop instead of its label and summary.
void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.label << ": " << stop.summary; }
}  // namespace RunLoopRules

namespace {

// Builds a built-in call with a fixed id, so two calls made here differ by name and arguments
// alone. The arguments are a map, which sorts its keys: the order a test writes them in is lost.
ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

// One model step whose only call ends as given; answers the stop the step's end finds.
struct Step {
  std::string tool;
  bool success;
  std::string message;
  // The default lets a row leave the arguments out when the case does not depend on them.
  std::map<std::string, std::string> arguments = {};
};
// Plays the steps on one state in the order count, record, check, and leaves at the first stop.
// The caller can then read from the state's executedCalls at which step the stop came. With no
// stop, or with no steps at all, the answer is absent.
std::optional<Rules::Stop> runSteps(AgentRunState& s, const std::vector<Step>& steps) {
  std::optional<Rules::Stop> stop;
  for (const Step& step : steps) {
    const ToolCall c = call(step.tool, step.arguments);
    const ToolExecutionResult result{c, step.success, step.message};
    Rules::countExecuted(s, step.tool, step.success);
    Rules::recordResult(s, c, result);
    // The check comes after the recording, so the failure or unchanged result of this very step
    // already counts towards the stop.
    stop = Rules::stepEndStop(s);
    if (stop) return stop;
  }
  return stop;
}

TEST(RunLoopRules, AStepThatKeepsFailingOrChangesNothingStopsTheRun) {
  // 19 characters of prefix and 200 of filler make 219, past the 160 that the stop's summary
  // quotes; the expected text therefore ends after 141 of the x's.
  const std::string longMessage = "Element not found: " + std::string(200, 'x');
  // Carries the wording that marks a success as having changed nothing. The dash is one character
  // but three bytes in UTF-8, so the padding further down has to be computed from the character
  // count.
  const std::string unchanged = "Pressed. nothing visible to Accessibility changed — do not repeat this action";
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::optional<Rules::Stop> stop;
    // The number of steps executed when the stop comes, or the full number of steps when none
    // comes.
    std::size_t stepsTaken;
  };
  // Three failures in a row of one tool stop the run even when the messages differ. With successes
  // between them, three failures with the same message stop it, letter case ignored, while a
  // document write needs two. The summary quotes the last message as it was written, so one ending
  // in a full stop yields two. For unchanged results the limit is three in a row: two, a real
  // change and two more do not reach it.
  const std::vector<Case> cases{
      {"one tool, three messages",
       {{"open_app", false, "first"}, {"open_app", false, "second"}, {"open_app", false, longMessage}},
       Rules::Stop{"I'm stuck on one step — open app keeps failing with: " + longMessage.substr(0, 160) +
                       ". Tell me how you'd like to proceed.",
                   "tool_failed"},
       3},
      {"one key, successes between",
       {{"open_app", false, "No such app: Foo"},
        {"web_search", true, "ok"},
        {"open_app", false, "NO SUCH APP: FOO"},
        {"web_search", true, "ok"},
        {"open_app", false, "no such app: foo"}},
       Rules::Stop{"I'm stuck on one step — open app keeps failing with: no such app: foo. Tell me how you'd like to "
                   "proceed.",
                   "tool_failed"},
       5},
      {"a document write fails twice with one key",
       {{"write_in_doc", false, "No document is open."}, {"web_search", true, "ok"},
        {"write_in_doc", false, "No document is open."}},
       Rules::Stop{"I'm stuck on one step — write in doc keeps failing with: No document is open.. Tell me how you'd "
                   "like to proceed.",
                   "tool_failed"},
       3},
      {"two tools fail in turn: the fifth failure is the first's third",
       {{"open_app", false, "a"}, {"add_reminder", false, "b"}, {"open_app", false, "a"}, {"add_reminder", false, "b"},
        {"open_app", false, "a"}},
       Rules::Stop{"I'm stuck on one step — open app keeps failing with: a. Tell me how you'd like to proceed.",
                   "tool_failed"},
       5},
      {"the same press on fresh snapshots changes nothing",
       {{"screen_act", true, unchanged, {{"snapshot_id", "1"}, {"index", "3"}}},
        {"screen_act", true, unchanged, {{"snapshot_id", "2"}, {"index", "3"}}},
        {"screen_act", true, unchanged, {{"snapshot_id", "3"}, {"index", "3"}}}},
       Rules::Stop{"I stopped — repeating screen act isn't changing anything on screen. Tell me how you'd like to "
                   "proceed.",
                   "loop_detected"},
       3},
      {"a change in between starts the count again",
       {{"screen_act", true, unchanged}, {"screen_act", true, unchanged}, {"screen_act", true, "Pressed. New window."},
        {"screen_act", true, unchanged}, {"screen_act", true, unchanged}},
       std::nullopt, 5},
      {"a result of 400 characters never counts as unchanged",
       {{"screen_act", true, unchanged + std::string(400 - text::characterCount(unchanged), '.')},
        {"screen_act", true, unchanged + std::string(400 - text::characterCount(unchanged), '.')},
        {"screen_act", true, unchanged + std::string(400 - text::characterCount(unchanged), '.')}},
       std::nullopt, 3},
  };
  for (const Case& c : cases) {
    // A fresh state for each row, since the failure and no-change counts would otherwise carry
    // over into the next one.
    AgentRunState s;
    const std::optional<Rules::Stop> stop = runSteps(s, c.steps);
    EXPECT_EQ(stop, c.stop) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(s.executedCalls), c.stepsTaken) << c.name;
  }

  // 399 characters with the marker is unchanged; the third repeat stops.
  AgentRunState s;
  // Pads to one character below the limit of 400, the longest result that still counts as
  // unchanged. Padding by bytes would come out two characters short and miss the edge.
  const std::string short399 = unchanged + std::string(399 - text::characterCount(unchanged), '.');
  EXPECT_TRUE(runSteps(s, {{"screen_act", true, short399}, {"screen_act", true, short399}, {"screen_act", true, short399}}));
  // All three calls succeeded, yet they count as one piece of progress: repeating an action that
  // changes nothing does not help a run earn a continuation.
  EXPECT_EQ(s.progressSinceContinuation, 1);
}

TEST(RunLoopRules, WhichLaterCallsOfAReplyAreSkipped) {
  struct Case {
    std::string tool;
    bool ran;
    bool succeeded;
    bool skipRest;
    bool screenChanged;
    // Steps added to the cap of 8 that the loop below sets.
    int capGrowth;
  };
  // A plain success lets the rest of the reply run, while a failure or a call answered with a note
  // skips it. A screen action skips the rest even on success, because the later calls were chosen
  // for the screen as it was before; screenChanged tells this case from a failure, so a failed
  // screen_act leaves it false.
  for (const Case& c : {Case{"web_search", true, true, false, false, 0}, Case{"web_search", true, false, true, false, 0},
                        Case{"open_app", false, false, true, false, 0}, Case{"screen_act", true, true, true, true, 0},
                        Case{"screen_click_at", true, true, true, true, 0}, Case{"screen_act", true, false, true, false, 0},
                        Case{"wait_for_user_step", true, true, true, true, 1}}) {
    AgentRunState s;
    s.stepCap = 8;
    Rules::applyBatchRule(s, c.tool, c.ran, c.succeeded);
    EXPECT_EQ(s.skipRest, c.skipRest) << c.tool;
    EXPECT_EQ(s.screenChanged, c.screenChanged) << c.tool;
    EXPECT_EQ(s.stepCap, 8 + c.capGrowth) << c.tool;
  }
  // Thirty-one waits grant thirty steps.
  AgentRunState s;
  s.stepCap = 8;
  for (int i = 0; i < 31; ++i) Rules::applyBatchRule(s, "wait_for_user_step", true, true);
  // The 8 to start with plus 30. The thirty-first wait still succeeds but adds no step, so waiting
  // cannot extend a run without end.
  EXPECT_EQ(s.stepCap, 38);
  EXPECT_EQ(s.waitExtensions, 30);
}

TEST(RunLoopRules, TheBudgetGetsOneGraceOfHalfItsSizeUpToTenDollars) {
  struct Case {
    // Zero stands for no limit: the first row spends 50 and neither stops nor gets a grace.
    double budget;
    double cost;
    int successes;
    int consecutiveFailures;
    bool graceUsed;
    bool graceAnnounced;
    // The expected summary of the stop, absent when the run may go on; the label is the same for
    // all stops here and is checked apart.
    std::optional<std::string> stop;
    double budgetAfter;
  };
  const std::string paused = "I paused before finishing — this task reached its ";
  const std::string sayContinue = " budget. Say continue and I'll pick up where I left off.";
  // A cost equal to the budget already counts as spent. A budget of 1.00 with 1.02 spent rises to
  // 1.50 and the run goes on. One of 8.00 would rise to 12.00, is held at 10.00, and 12.50 spent
  // is beyond that too, so the grace is announced and the stop comes in the same check. No raise
  // is given when it was used before, when no call has succeeded, or after three failures in a
  // row; the budget then stays as it was.
  const std::vector<Case> cases{
      {0, 50, 1, 0, false, false, std::nullopt, 0},
      {1.0, 0.99, 1, 0, false, false, std::nullopt, 1.0},
      {1.0, 1.02, 1, 0, false, true, std::nullopt, 1.5},
      {1.5, 1.55, 1, 0, true, false, paused + "$1.50" + sayContinue, 1.5},
      {1.0, 1.0, 1, 0, false, true, std::nullopt, 1.5},
      {8.0, 12.5, 1, 0, false, true, paused + "$10.00" + sayContinue, 10.0},
      {1.0, 1.02, 0, 0, false, false, paused + "$1.00" + sayContinue, 1.0},
      {1.0, 1.02, 1, 3, false, false, paused + "$1.00" + sayContinue, 1.0},
  };
  for (const Case& c : cases) {
    AgentRunState s;
    s.budgetUSD = c.budget;
    s.totals.costUSD = c.cost;
    s.succeededCalls = c.successes;
    s.consecutiveFailures = c.consecutiveFailures;
    s.budgetGraceUsed = c.graceUsed;
    const Rules::BudgetCheck check = Rules::checkBudget(s);
    EXPECT_EQ(check.graceAnnounced, c.graceAnnounced) << c.budget << " " << c.cost;
    // Compared as optionals, so a stop that is missing and a stop that is not expected both fail
    // the row.
    EXPECT_EQ(check.stop ? std::optional<std::string>(check.stop->summary) : std::nullopt, c.stop) << c.cost;
    if (check.stop) EXPECT_EQ(check.stop->label, "budget_capped");
    EXPECT_DOUBLE_EQ(s.budgetUSD, c.budgetAfter) << c.cost;
  }
}

TEST(RunLoopRules, TheVerdictKeepsTheAnswerHonest) {
  struct Case {
    std::string name;
    std::string summary;
    // Runs after the summary and the success flag are set, so it can add to the starting state or
    // override it.
    std::function<void(AgentRunState&)> setUp;
    int steps;
    std::string expectedSummary;
    std::optional<std::string> label;
    bool success;
  };
  // Makes a setup that counts the given calls through countExecuted, so the verdict reads counters
  // filled the way a run fills them. The inner function copies the list, since the parameter is
  // gone by the time a row calls it.
  const auto executed = [](std::vector<std::pair<std::string, bool>> calls) {
    return [calls](AgentRunState& s) {
      for (const auto& [tool, ok] : calls) Rules::countExecuted(s, tool, ok);
    };
  };
  // Names 6 steps, so a row that expects this sentence has to pass 6 as its step count.
  const std::string stopped = "I stopped after 6 steps without finishing — say continue and I'll pick up where I left off.";
  const std::string pending =
      " To be clear, that task is NOT done yet — it needs that account connected first. Finish the sign-in in your "
      "browser and I'll pick the task back up on my own — or just say \"done\".";
  // Corrections are added to the answer, not put in its place. An answer that already admits the
  // failure gets no suffix, though a failed write still gets its label. An empty answer first
  // becomes the stopped sentence and then takes a suffix if one is due. A sign-in recorded at step
  // 3 is still outstanding at 4 steps but not at 5.
  const std::vector<Case> cases{
      {"the only action failed", "I've sent it.", executed({{"web_search", true}, {"send_imessage", false}}), 3,
       "I've sent it. — though none of the steps I tried actually went through, so nothing was changed.", "tools_failed",
       false},
      {"a failure word wins over the claim", "I couldn't send it.", executed({{"send_imessage", false}}), 2,
       "I couldn't send it.", std::nullopt, true},
      {"no call ran", "I've sent it.", [](AgentRunState&) {}, 1, "I've sent it.", std::nullopt, true},
      {"only reads, all failed", "I opened it.", executed({{"web_search", false}}), 2,
       "I opened it. — though none of the steps I tried actually went through, so nothing was changed.", "tools_failed",
       false},
      {"a typing ask typed nothing", "Here you go.", [](AgentRunState& s) { s.flags.typing = true; }, 2,
       "Here you go. — to be clear, nothing was typed into the document.", "write_failed", false},
      {"a failed write already admitted", "I couldn't type it.", executed({{"type_into_doc", false}}), 2,
       "I couldn't type it.", "write_failed", false},
      {"a step-capped typing run", "",
       [](AgentRunState& s) {
         // The flag says the user asked for typing and the failed write says none was done; with
         // an empty answer, this row checks that the suffix follows the stopped sentence.
         s.flags.typing = true;
         Rules::countExecuted(s, "write_in_doc", false);
       },
       6, stopped + " — to be clear, nothing was typed into the document.", "write_failed", false},
      {"the user must act after a failed action", "Please click into the document, then ask again.",
       executed({{"open_app", false}}), 2, "Please click into the document, then ask again.", "needs_user", false},
      {"the user must act after every action went through", "Please click into the document, then ask again.",
       executed({{"open_app", true}}), 2, "Please click into the document, then ask again.", std::nullopt, true},
      {"a sign-in in the step before the last", "Finish signing in, please.",
       [](AgentRunState& s) { s.connectLinkStep = 3; }, 4, "Finish signing in, please." + pending, "pending_connection",
       false},
      {"a sign-in two steps before the last", "All set.", [](AgentRunState& s) { s.connectLinkStep = 3; }, 5,
       "All set.", std::nullopt, true},
      {"a document ask that made none", "Here is the summary.", [](AgentRunState& s) { s.flags.artifact = true; }, 2,
       "Here is the summary. — to be clear, no document file was actually created.", "artifact_failed", false},
      {"a document saved by a reply", "Saved to your Desktop: Plan.pdf",
       [](AgentRunState& s) {
         s.flags.artifact = true;
         // Set by hand because no tool call makes this document: accountReply counts it from the
         // reply's own text. Without the count, the row would end as artifact_failed like the one
         // above.
         s.documentsCreated = 1;
       },
       2, "Saved to your Desktop: Plan.pdf", std::nullopt, true},
      {"a step-capped document ask", "", [](AgentRunState& s) { s.flags.artifact = true; }, 6,
       stopped + " — to be clear, no document file was actually created.", "artifact_failed", false},
      {"the step cap", "", [](AgentRunState&) {}, 6, stopped, std::nullopt, false},
      {"a stop keeps its own text", "I'm stuck.", [](AgentRunState& s) { s.outcomeLabel = "tool_failed"; }, 3,
       "I'm stuck.", "tool_failed", true},
  };
  for (const Case& c : cases) {
    AgentRunState s;
    // Starts as true, so a false afterwards is the verdict's doing. The last row keeps it true
    // because a run that already has a label is left untouched.
    s.runSucceeded = true;
    s.summary = c.summary;
    c.setUp(s);
    Rules::applyVerdict(s, c.steps);
    EXPECT_EQ(s.summary, c.expectedSummary) << c.name;
    EXPECT_EQ(s.outcomeLabel, c.label) << c.name;
    EXPECT_EQ(s.runSucceeded, c.success) << c.name;
  }
}

TEST(RunLoopRules, OnlySignInLinksOfTheServiceOrItsConnectionToolAreOpened) {
  // A tool of the same service that is not its connection tool, so its links have to be on the
  // service's own domain.
  const std::string multi = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";
  const std::string manage = "mcp__composio__COMPOSIO_MANAGE_CONNECTIONS";
  struct Case {
    std::string tool;
    std::string text;
    std::optional<std::string> link;
  };
  // The connection tool's answer may point to any host, but the link must be https. For the other
  // tool the host has to be the domain or end in a dot and the domain: connect.composio.dev
  // passes, while composio.dev.example.com merely begins with it and does not. A result of
  // open_url yields no link, even one on the service's domain.
  const std::vector<Case> cases{
      {manage, R"({"redirect_url": "https://accounts.google.com/o/oauth2/auth?x=1"})",
       "https://accounts.google.com/o/oauth2/auth?x=1"},
      {manage, R"({"redirect_url": "http://accounts.google.com/o/oauth2/auth?x=1"})", std::nullopt},
      {multi, "Connect here: https://connect.composio.dev/link/abc", "https://connect.composio.dev/link/abc"},
      {multi, "https://backend.composio.dev/s/abc123", "https://backend.composio.dev/s/abc123"},
      {multi, "https://composio.dev/auth/abc", "https://composio.dev/auth/abc"},
      {multi, "http://connect.composio.dev/link/abc", std::nullopt},
      {multi, "https://connect.evilcomposio.com/link/abc", std::nullopt},
      {multi, "https://composio.dev.example.com/auth/abc", std::nullopt},
      {multi, R"({"redirect_url": "https://accounts.google.com/o/oauth2/auth"})", std::nullopt},
      {"open_url", "https://connect.composio.dev/link/abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Rules::signInLink(c.tool, c.text, "composio.dev"), c.link) << c.text;
}

TEST(RunLoopRules, CallsThatHandTheUserASignIn) {
  struct Case {
    ToolCall call;
    bool succeeded;
    bool signIn;
  };
  // Letter case does not matter, and the word may be a piece of the path, as in /OAuth/, or of the
  // host, as in connect.composio.dev. In author, authuser and connectivity it is part of a longer
  // word and does not count. A failed connection call hands nothing over, and a missing url is
  // simply no sign-in.
  const std::vector<Case> cases{
      {call("mcp__composio__COMPOSIO_MANAGE_CONNECTIONS"), true, true},
      {call("mcp__composio__COMPOSIO_MANAGE_CONNECTIONS"), false, false},
      {call("open_url", {{"url", "https://accounts.example.com/OAuth/start"}}), true, true},
      {call("open_url", {{"url", "https://connect.composio.dev/x"}}), true, true},
      {call("open_url", {{"url", "https://blog.example.com/author/jane"}}), true, false},
      {call("open_url", {{"url", "https://mail.google.com/mail/?authuser=0"}}), true, false},
      {call("open_url", {{"url", "https://example.com/connectivity"}}), true, false},
      {call("open_url"), true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Rules::startsSignIn(c.call, c.succeeded), c.signIn) << c.call.argument("url");
}

TEST(RunLoopRules, APressIsAlreadyDoneOnlyOnTheSameSnapshot) {
  const ToolCall press1 = call("screen_act", {{"snapshot_id", "1"}, {"index", "4"}, {"action", "press"}});
  const ToolCall press2 = call("screen_act", {{"snapshot_id", "2"}, {"index", "4"}, {"action", "press"}});
  EXPECT_NE(Rules::confirmedCallSignature(press1), Rules::confirmedCallSignature(press2));
  // The stray spaces around the values must be trimmed for these two to match, so a press written
  // a little differently is still recognised as the same one.
  EXPECT_EQ(Rules::confirmedCallSignature(press1),
            Rules::confirmedCallSignature(call("screen_act", {{"action", " press"}, {"index", "4 "}, {"snapshot_id", "1"}})));
  // Other calls ignore the snapshot, as the no-change record does for presses too.
  EXPECT_EQ(Rules::confirmedCallSignature(call("send_imessage", {{"to", "Dana"}, {"snapshot_id", "1"}})),
            Rules::confirmedCallSignature(call("send_imessage", {{"to", "Dana"}, {"snapshot_id", "2"}})));
  AgentRunState s;
  Rules::recordResult(s, press1, {press1, true, "ok"});
  // Copied before the second call is recorded, since recording overwrites the field in the state.
  const std::optional<std::string> first = s.lastCallSignature;
  Rules::recordResult(s, press2, {press2, true, "ok"});
  // Every look at the screen yields a new snapshot, so a signature that kept its id would make
  // each repeated press look new and the no-change stop would not come.
  EXPECT_EQ(s.lastCallSignature, first);
}

TEST(RunLoopRules, TextsForTheModel) {
  // A failure keeps its first 3200 and last 800 characters in the line.
  const std::string message = std::string(3200, 'a') + std::string(6000, 'b') + std::string(800, 'c');
  // The 3200 and 800 characters kept add up to the limit of 4000; the truncation mark comes on top
  // of it.
  EXPECT_EQ(Rules::failedText("open_app", message),
            "(open_app failed: " + std::string(3200, 'a') + "\n…[truncated 6000 of 10000 characters]…\n" +
                std::string(800, 'c') + ")");
  // Exactly at the limit, the message passes whole and without a mark.
  EXPECT_EQ(Rules::failedText("open_app", std::string(4000, 'a')), "(open_app failed: " + std::string(4000, 'a') + ")");
  EXPECT_EQ(Rules::returnedText("web_search", std::string(20000, 'r')), "(web_search returned)\n" + std::string(20000, 'r'));

  // The withheld note lists the step's first 40 built-in tools.
  std::vector<ToolDefinition> tools{agent_testing::tool("mcp__gmail__send", ToolOrigin::mcp("gmail", "send"))};
  // The connected-app tool stands first in the list, so it would show up at the head of the note
  // if it were not left out. The 45 built-in ones exceed the 40 that may be listed, and tool_39 is
  // the last one named.
  for (int i = 0; i < 45; ++i) tools.push_back(agent_testing::tool("tool_" + std::to_string(i)));
  std::string list;
  for (int i = 0; i < 40; ++i) list += (i ? ", tool_" : "tool_") + std::to_string(i);
  EXPECT_EQ(Rules::withheldNote("create_document", tools),
            "(create_document is not available on this task and was not run. Use only the tools offered to you: " +
                list + ".)");

  // A sentence is trimmed and cut to 220 characters (not bytes).
  const std::string sentence = "  " + std::string(100, 'x') + std::string(200, 'y') + "\n";
  // Trimming comes before the cut. The other way round, the two leading spaces would use up part
  // of the 220 and leave 118 of the y's instead of 120.
  EXPECT_EQ(Rules::spokenSentence(sentence), std::string(100, 'x') + std::string(120, 'y'));
  EXPECT_EQ(Rules::spokenSentence(std::string(230, 'e') + "é"), std::string(220, 'e'));
  EXPECT_EQ(Rules::saidLine("Here it is."),
            "(said to the user: \"Here it is.\" — keep working; do not repeat this sentence in your final reply)");

  // The step's lines become one assistant turn of at most 12000 characters.
  AgentRunState s;
  // The index counts from zero: this is the third step, so the message prepared for the next one
  // is "(continue 3)".
  s.stepIndex = 2;
  s.pendingUserMessage = "(continue 2)";
  // The lines have 7022 and 7020 characters; with the line break that joins them they make 14043,
  // which is 2043 over the limit.
  s.resultLines = {"(web_search returned)\n" + std::string(7000, 'w'), "(open_app returned)\n" + std::string(7000, 'o')};
  Rules::recordStep(s);
  // An assertion and not an expectation, because the lines below index into the history and must
  // not run on a shorter one.
  ASSERT_EQ(s.localHistory.size(), 2u);
  EXPECT_EQ(s.localHistory[0], (ChatTurn{ChatTurn::Role::user, "(continue 2)"}));
  const std::string& turn = s.localHistory[1].text;
  EXPECT_TRUE(text::startsWith(turn, "(web_search returned)\n" + std::string(7000, 'w') + "\n(open_app returned)\n"));
  EXPECT_TRUE(text::contains(turn, "\n…[truncated 2043 of 14043 characters]…\n" + std::string(2400, 'o')));
  // As with a failed call's message, four fifths of the limit are kept from the start and one
  // fifth from the end, 9600 and 2400, and the mark is not counted in the 12000.
  EXPECT_EQ(text::characterCount(turn), 12000 + text::characterCount("\n…[truncated 2043 of 14043 characters]…\n"));
  EXPECT_EQ(s.pendingUserMessage, "(continue 3)");
  EXPECT_TRUE(s.pendingTurnContext.empty());

  // The in-run wait's pause.
  for (const auto& [setting, pause] : std::vector<std::pair<double, double>>{
           {-1, 3}, {std::nan(""), 3}, {std::numeric_limits<double>::infinity(), 3}, {0, 0}, {2.5, 2.5}}) {
    // Zero is a valid setting and stays zero; the fallback of 3 is for negative, NaN and infinite
    // values.
    EXPECT_EQ(Rules::pollIntervalSeconds(setting), pause) << setting;
  }
}

TEST(RunLoopRules, AFirstAnswerThatNeitherLookedNorPointedIsSentBackOnce) {
  struct Case {
    std::string name;
    RunIntentFlags flags;
    std::string reply;
    bool firstStep;
    bool nudged;
    bool tools;
    // The exact note expected, since an annotate ask gets a different one from a tour or a screen
    // teach ask.
    std::optional<std::string_view> nudge;
  };
  RunIntentFlags tour;
  tour.tour = true;
  RunIntentFlags annotate;
  annotate.annotate = true;
  RunIntentFlags screenTeach;
  screenTeach.screenTeach = true;
  RunIntentFlags teach;
  teach.teach = true;
  // One nudge row for each flag that asks for something on screen, then rows that each take away
  // one condition: the answer already points, it is not the first step, the nudge was given
  // before, the run has no tools, or the ask is not about the screen.
  const std::vector<Case> cases{
      {"a tour answered in words", tour, "It's a settings page.", true, false, true, Rules::lookFirstNudge},
      {"an annotate ask", annotate, "Done.", true, false, true, Rules::annotateNudge},
      {"a screen teach ask", screenTeach, "Click File.", true, false, true, Rules::lookFirstNudge},
      {"a point tag", tour, "It's here. [POINT:100,200:Save]", true, false, true, std::nullopt},
      {"the second step", tour, "It's a settings page.", false, false, true, std::nullopt},
      {"nudged before", tour, "It's a settings page.", true, true, true, std::nullopt},
      {"no tools", tour, "It's a settings page.", true, false, false, std::nullopt},
      {"a teach ask not about the screen", teach, "Use the menu.", true, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    AgentRunState s;
    s.flags = c.flags;
    s.isFirstStepReply = c.firstStep;
    s.lookNudgeGiven = c.nudged;
    // With no tool to look with, sending the answer back would ask the model for something it
    // cannot do.
    if (c.tools) s.runTools = {ToolCatalog::screenSnapshot()};
    EXPECT_EQ(Rules::firstStepNudge(s, LLMReply{c.reply, std::nullopt, {}, false}), c.nudge) << c.name;
  }
}

}  // namespace
}  // namespace kestro
