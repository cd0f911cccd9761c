/*
 * Checks the evidence and capability sentences against receipts built as JSON text, so parsing and
 * the time window are exercised along with the counting. Small helpers build the lines, stamped
 * one hour before the fixed clock unless a test moves the stamp. The central test is a table whose
 * rows pair receipt lines with the complete expected output, so an unwanted extra sentence fails
 * just as a missing one does. The others cover the parser, the edges of the window, the line limit
 * and the capability notes.
 */
#include "core/proactive/morning_evidence.h"

#include <gtest/gtest.h>

#include "core/proactive/proactive_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono;
using testing::at;

const auto kNow = at("2026-03-09T08:00:00Z");

// The detail is raw JSON and extra is pasted straight after it, so extra must begin with its own
// comma. The ts field must stay first, because the window test replaces it by position.
std::string line(std::string_view kind, bool success, std::string_view detail = "{}",
                 std::string_view extra = "", std::string_view ts = "2026-03-09T07:00:00Z") {
  return "{\"ts\":\"" + std::string(ts) + "\",\"kind\":\"" + std::string(kind) + "\",\"success\":" +
         (success ? "true" : "false") + ",\"detail\":" + std::string(detail) + std::string(extra) + "}";
}
// An empty error or outcome leaves its key out, giving a receipt that lacks the field, not one
// with an empty string. Texts are not escaped, so they must hold no quotes.
std::string toolFail(std::string_view tool, std::string_view error = "", std::string_view outcome = "") {
  std::string detail = "{\"tool\":\"" + std::string(tool) + "\"";
  if (!outcome.empty()) detail += ",\"outcome\":\"" + std::string(outcome) + "\"";
  detail += "}";
  return line("tool_call", false, detail, error.empty() ? "" : ",\"error\":\"" + std::string(error) + "\"");
}
// With an empty outcome the detail is empty and the success flag decides: run("", false) counts as
// failed, run("", true) as finished.
std::string run(std::string_view outcome, bool success = false) {
  return line("voice_agent_run", success, outcome.empty() ? "{}" : "{\"outcome\":\"" + std::string(outcome) + "\"}");
}
std::string morning(std::string_view outcome) {
  return line("morning_drafts_auto", outcome == "presented", "{\"outcome\":\"" + std::string(outcome) + "\"}");
}

TEST(MorningEvidence, ParsesReceiptLines) {
  // Several odd values in one line, none of which refuses it: the textual success reads as false,
  // and the numeric count and outcome are left out of the detail.
  auto r = MorningEvidence::parse(
      R"({"ts":"2026-03-09T07:00:00.250Z","kind":"tool_call","success":"yes","detail":{"tool":"open_url","count":3,"outcome":5},"error":"x"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ts, at("2026-03-09T07:00:00Z") + milliseconds(250));
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->detail, (std::map<std::string, std::string>{{"tool", "open_url"}}));
  EXPECT_EQ(r->error, "x");
  // Refused in turn: no zone, no ts, a numeric kind, an array, plain text, an offset without its
  // colon and a lowercase z.
  for (const char* bad : {R"({"ts":"2026-03-09T07:00:00","kind":"k"})", R"({"kind":"k"})",
                          R"({"ts":"2026-03-09T07:00:00Z","kind":1})", "[1]", "not json",
                          R"({"ts":"2026-03-09T08:00:00+0100","kind":"k"})", R"({"ts":"2026-03-09T07:00:00z","kind":"k"})"})
    EXPECT_FALSE(MorningEvidence::parse(bad)) << bad;
  // The same offset with its colon is accepted and converted: 08:00 at +01:00 is 07:00 UTC.
  const auto offset = MorningEvidence::parse(R"({"ts":"2026-03-09T08:00:00+01:00","kind":"k"})");
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->ts, at("2026-03-09T07:00:00Z"));
}

TEST(MorningEvidence, EvidenceLinesOfTheFiveTests) {
  const std::string tts = "tts";
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    // Used by every row but the last, which sets 36.9 to show the fraction dropped from the text.
    double hours = 48;
  };
  // Five characters over the sample limit, so the cut is visible.
  const std::string longError(95, 'e');
  // Rows that expect nothing sit just short of a condition. In the second row the first failure
  // has no error, so the sample comes from the second and "later" is ignored. In the third, "b"
  // reaches two through one receipt of each tool kind, and the last receipt is skipped because it
  // names no tool.
  const Row rows[] = {
      {"one failure is no line", {toolFail("open_url")}, {}},
      {"two failures, first error sampled and cut to 90",
       {toolFail("open_url"), toolFail("open_url", longError), toolFail("open_url", "later")},
       {"the open_url tool failed 3x in the last 48h (" + std::string(90, 'e') + ")"}},
      {"user denials do not count, a missing outcome does",
       {toolFail("a", "", "user_denied"), toolFail("a", "", "user_denied"), toolFail("b"),
        line("bg_tool_call", false, R"({"tool":"b"})"), line("tool_call", false, R"({"outcome":"x"})")},
       {"the b tool failed 2x in the last 48h"}},
      {"equal counts by name",
       {toolFail("zeta"), toolFail("alpha"), toolFail("zeta"), toolFail("alpha"), toolFail("mid"), toolFail("mid"),
        toolFail("mid")},
       {"the mid tool failed 3x in the last 48h", "the alpha tool failed 2x in the last 48h",
        "the zeta tool failed 2x in the last 48h"}},
      {"agent runs: one failed and one timed out",
       {run("", false), run("timed_out"), run("finished"), run("", true), run("cancelled")},
       {"agent runs in the last 48h: 1 failed, 1 timed_out"}},
      {"one bad agent run is no line", {run("", false), run("finished")}, {}},
      {"dark screen twice, shown once", {morning("display_dark_or_no_screen"), morning("display_dark_or_no_screen"),
                                         morning("presented")},
       {"morning drafts hit a dark/absent screen 2x vs 1 actual presentations"}},
      {"dark twice, shown twice", {morning("display_dark_or_no_screen"), morning("display_dark_or_no_screen"),
                                   morning("presented"), morning("presented")},
       {}},
      {"one stalled sign-in; the error test ignores case, the outcome test does not",
       {line("x", true, "{}", R"(,"error":"No Active Connection")"), line("y", true, R"({"outcome":"PENDING_CONNECTION"})")},
       {"1 task(s) stalled on an expired app sign-in \u2014 verify connections before relying on them"}},
      {"memory writes", {line("memory_write", false), line("memory_write", false), line("memory_write", true)},
       {"memory extraction failed 2x \u2014 recent sessions may be missing from what Kestro remembers"}},
      {"36.9 hours read 36h", {toolFail("t"), toolFail("t")}, {"the t tool failed 2x in the last 36h"}, 36.9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A limit of 10 is more than any row produces, so no expected line is cut.
    EXPECT_EQ(MorningEvidence::evidenceLines(row.lines, kNow, row.hours, 10), row.expected);
  }
}

TEST(MorningEvidence, WindowAndCap) {
  const std::string atCutoff = toolFail("t");
  // The stamp starts at index 7, after the seven characters {"ts":" and is 20 characters long, as
  // in 2026-03-09T07:00:00Z. A line whose stamp has another length would be damaged.
  auto stamped = [](std::string l, std::string_view ts) { return l.replace(7, 20, ts); };
  // Exactly 48 hours before kNow. A tool line needs two failures, so it appears only if both
  // receipts on the edge are inside.
  const std::vector<std::string> edge{stamped(toolFail("t"), "2026-03-07T08:00:00Z"),
                                      stamped(toolFail("t"), "2026-03-07T08:00:00Z")};
  EXPECT_EQ(MorningEvidence::evidenceLines(edge, kNow, 48, 10).size(), 1u);
  // One second earlier puts the first receipt outside, and the one left is too few for a line.
  const std::vector<std::string> outside{stamped(toolFail("t"), "2026-03-07T07:59:59Z"),
                                         stamped(toolFail("t"), "2026-03-07T08:00:00Z")};
  EXPECT_TRUE(MorningEvidence::evidenceLines(outside, kNow, 48, 10).empty());
  // A window of 36.9 hours still reaches back 36.9 hours.
  const std::vector<std::string> late{stamped(toolFail("t"), "2026-03-07T19:06:00Z"),
                                      stamped(toolFail("t"), "2026-03-07T19:06:00Z")};
  EXPECT_EQ(MorningEvidence::evidenceLines(late, kNow, 36.9, 10).size(), 1u);

  // Just enough receipts to set off each of the five tests once: two for each, but one for the
  // stalled sign-in.
  const std::vector<std::string> five{toolFail("t"), toolFail("t"), run("", false), run("", false),
                                      morning("display_dark_or_no_screen"), morning("display_dark_or_no_screen"),
                                      line("y", true, R"({"outcome":"pending_connection"})"),
                                      line("memory_write", false), line("memory_write", false)};
  EXPECT_EQ(MorningEvidence::evidenceLines(five, kNow, 48, 10).size(), 5u);
  // The limit keeps the lines of the first two tests and drops the later ones.
  EXPECT_EQ(MorningEvidence::evidenceLines(five, kNow, 48, 2),
            (std::vector<std::string>{"the t tool failed 2x in the last 48h", "agent runs in the last 48h: 2 failed"}));
  EXPECT_TRUE(MorningEvidence::evidenceLines(five, kNow, 48, 0).empty());
}

TEST(MorningEvidence, CapabilityLines) {
  const std::string wall =
      "at least one connected app recently hit a sign-in wall (2x) \u2014 prefer items that degrade gracefully to "
      "local work if a connection is dead";
  const std::string unverified =
      "the connected-app list is remembered from past use, not verified live tonight \u2014 an item should never "
      "DEPEND on an app being signed in to be worth offering";
  // One wall is recognised by its outcome, the other by its error text, where the app name after
  // the matched words does no harm. Together they give the 2x.
  const std::vector<std::string> walls{line("x", false, R"({"outcome":"pending_connection"})"),
                                       line("y", false, "{}", R"(,"error":"no active connection for gmail")")};
  EXPECT_TRUE(MorningEvidence::capabilityLines({}, {}, kNow, 72).empty());
  // Known toolkits alone bring the note, with no receipt in the window.
  EXPECT_EQ(MorningEvidence::capabilityLines({}, {"gmail"}, kNow, 72), std::vector<std::string>{unverified});
  // The wall note comes before the general one.
  EXPECT_EQ(MorningEvidence::capabilityLines(walls, {"gmail"}, kNow, 72), (std::vector<std::string>{wall, unverified}));
}

}  // namespace
}  // namespace kestro
