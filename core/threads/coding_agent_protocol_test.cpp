/*
 * Checks the coding agent's protocol in both directions: stream lines read into events, result
 * events turned into outcomes, and the argument list that starts a run. The tests pass in plain
 * strings and numbers, with no agent process set up. Expected values are compared whole, so a
 * changed label, field or argument order fails here.
 */
#include "core/threads/coding_agent_protocol.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using CodingAgent::RunOutcome;
using CodingAgent::StreamEvent;

StreamEvent progress(std::string label) {
  StreamEvent e;
  e.kind = StreamEvent::Kind::progress;
  e.label = std::move(label);
  return e;
}

TEST(CodingAgentProtocol, ReadsProgressAndResultLines) {
  // Over the label limit: these 300 characters must come back as 120, with no ellipsis added.
  const std::string longText(300, 'w');
  struct Case {
    std::string line;
    StreamEvent event;
  };
  StreamEvent result;
  result.kind = StreamEvent::Kind::result;
  result.success = true;
  result.subtype = "success";
  result.text = "Built it.";
  result.costUSD = 1.23456;
  result.turns = 12;
  // What a bare result line gives: the subtype falls back to "unknown", and the fields not set
  // here must keep StreamEvent's defaults.
  StreamEvent unknown;
  unknown.kind = StreamEvent::Kind::result;
  unknown.subtype = "unknown";
  // In the first row a blank text block precedes the tool call and the label still comes from the
  // tool, so whitespace must not count as progress. The last four rows must give a default event,
  // not an error.
  const std::vector<Case> cases{
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"  \n"},{"type":"tool_use","name":"Bash"}]}})",
       progress("Running a build step\u2026")},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write"}]}})", progress("Writing code\u2026")},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Grep"}]}})",
       progress("Reading the project\u2026")},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"WebFetch"}]}})", progress("Working\u2026")},
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + longText + R"("}]}})",
       progress(std::string(120, 'w'))},
      {R"({"type":"result","subtype":"success","result":"Built it.","total_cost_usd":1.23456,"num_turns":12})", result},
      {R"({"type":"result"})", unknown},
      {R"({"type":"assistant","message":{"content":"text"}})", StreamEvent{}},
      {R"({"type":"system","subtype":"init"})", StreamEvent{}},
      {"not json", StreamEvent{}},
      {R"({"type":7})", StreamEvent{}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodingAgent::parseStreamLine(c.line), c.event) << c.line;
}

TEST(CodingAgentProtocol, ResultsBecomeOutcomes) {
  struct Case {
    std::string subtype;
    std::string text;
    RunOutcome::Status status;
    std::string resultText;
  };
  // The subtype picks the status: the two limits count as stopped, other errors as failed. Empty
  // text becomes a placeholder naming the subtype, after a success too.
  const std::vector<Case> cases{
      {"success", "Done.", RunOutcome::Status::finished, "Done."},
      {"success", "", RunOutcome::Status::finished, "(no summary from the coding agent \u2014 subtype success)"},
      {"error_max_turns", "Ran out of turns.", RunOutcome::Status::stopped, "Ran out of turns."},
      {"error_max_budget_usd", "", RunOutcome::Status::stopped,
       "(no summary from the coding agent \u2014 subtype error_max_budget_usd)"},
      {"error_during_execution", "Broke.", RunOutcome::Status::failed, "Broke."},
      {"unknown", "", RunOutcome::Status::failed, "(no summary from the coding agent \u2014 subtype unknown)"},
  };
  for (const Case& c : cases) {
    StreamEvent e;
    e.kind = StreamEvent::Kind::result;
    e.subtype = c.subtype;
    e.success = c.subtype == "success";
    e.text = c.text;
    e.costUSD = 0.5;
    e.turns = 3;
    EXPECT_EQ(CodingAgent::outcome(e), (RunOutcome{c.status, c.resultText, 0.5, 3})) << c.subtype;
  }
}

TEST(CodingAgentProtocol, ArgumentsCarryThePromptAsOneArgumentAndTheBudget) {
  // Quotes, a backslash, a line break and "--" must arrive unchanged in a single argument.
  const std::string prompt = "Build \"it\" \\ now\n-- with --flags";
  const std::vector<std::string> args = CodingAgent::buildArguments(prompt, 0.05);
  // Fourteen leading arguments, then sixteen after "--allowedTools". An assertion, since the lines
  // below index into the list.
  ASSERT_EQ(args.size(), 14u + 16u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[1], prompt);
  // A budget of 0.05 goes out as "0.10", so small budgets are raised, not merely formatted; 3
  // below becomes "3.00".
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.begin() + 14),
            (std::vector<std::string>{"--bare", "--output-format", "stream-json", "--verbose", "--max-turns", "40",
                                      "--max-budget-usd", "0.10", "--model", "sonnet", "--no-session-persistence",
                                      "--allowedTools"}));
  EXPECT_EQ(args.back(), "Bash(cp *)");
  EXPECT_EQ(CodingAgent::buildArguments("p", 3)[9], "3.00");
  EXPECT_EQ(CodingAgent::exitedWithoutResultText(1), "The coding agent exited (status 1) without a result.");
}

}  // namespace
}  // namespace kestro
