#pragma once
// The rules of a delegated run's loop that need no waiting: every note the loop writes for the
// model, byte for byte; the accounting of a reply; the bookkeeping of a tool result (counters,
// failures, actions that change nothing); which later calls of a reply are skipped; the stops at
// a step's end (a step that keeps failing, an action that changes nothing, the step cap with its
// continuations, the budget with its one grace); and the verdict that keeps the final answer
// honest about what the tools really did. They read and write the run's own record
// (AgentRunState); the loop (app/agent) does the waiting around them. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent/agent_run_state.h"
#include "core/llm/llm_reply.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"
#include "core/tools/tool_execution_result.h"

namespace kestro::RunLoopRules {

// ---- Notes for the model: one entry of the step's result lines per call, in call order.

// A call after one that ended the reply's batch.
std::string skippedNote(std::string_view name, bool screenChanged);
// Looks at the screen a show-and-tell run may make: 2, or 16 in a tour of a whole document.
int lookLimit(bool wholeDocumentTour);
std::string lookBudgetNote(std::string_view name);
inline constexpr std::string_view lookBudgetOutcome = "blocked_look_budget";
inline constexpr std::string_view lookBudgetError = "show-and-tell look budget spent";
// A tool routing took off this task; lists at most 40 of the step's built-in tool names.
std::string withheldNote(std::string_view name, const std::vector<ToolDefinition>& stepTools);
std::string notFoundNote(std::string_view name);
std::string preflightNote(std::string_view name, std::string_view message);
std::string blockedNote(std::string_view name, std::string_view message);
std::string stickyDenialNote(std::string_view name);
std::string alreadyDoneNote(std::string_view name);
std::string declinedNote(std::string_view name);
std::string noAnswerNote(std::string_view name);
// What the model reads of an executed call: the whole message after a success, the message
// clipped to 4000 characters after a failure.
std::string returnedText(std::string_view name, std::string_view message);
std::string failedText(std::string_view name, std::string_view message);

// A connected-app document of another account than the connected one.
extern const std::string_view accountMismatchNote;
// The sign-in link was opened and the run may not wait (again): tell the user and stop.
extern const std::string_view connectStopNote;
extern const std::string_view linkAlreadyOpenNote;
extern const std::string_view connectedNote;

// A sentence to say: the argument trimmed and cut to its first 220 characters.
std::string spokenSentence(std::string_view argument);
extern const std::string_view couldNotSpeakLine;
inline constexpr std::string_view notSpokenError = "no live voice session";
std::string saidLine(std::string_view sentence);
// "ink" for draw_sketch, "circle" for the other pointing tools.
std::string_view gestureKind(std::string_view toolName);
std::string heardNothingNote(std::string_view gestureKind);
std::string spokenAsideNote(std::string_view gestureKind);
// A draw_sketch that only cleared the ink says nothing.
bool onlyClearedInk(std::string_view toolName, std::string_view message);

// ---- Model steps.

// "(continue N)": the user message of the step after N steps.
std::string continueMessage(int stepsMade);
extern const std::string_view outputLimitNote;
extern const std::string_view outputCappedSummary;
extern const std::string_view cutOffSuffix;
extern const std::string_view annotateNudge;
extern const std::string_view lookFirstNudge;
inline constexpr std::string_view continuationLabel = "Still working — this one has a few more steps…";
inline constexpr std::string_view graceLabel = "Almost there — allowing a little extra budget to finish…";
inline constexpr std::string_view savedToDesktopMarker = "Saved to your Desktop: ";

// Adds a reply's usage (tokens, and its price for `model`) to the run's totals, and counts a
// reply that saved a document to the Desktop.
void accountReply(AgentRunState& s, const LLMReply& reply, std::string_view model);
// The nudge that sends a first answer back when the user asked to be shown something on screen
// and the answer neither looked nor pointed; absent when it does not apply.
std::optional<std::string_view> firstStepNudge(const AgentRunState& s, const LLMReply& reply);
// The user turn the step answered and the assistant turn of its results (joined, clipped to
// 12,000 characters); the next user message is "(continue N)", sent without turn context.
void recordStep(AgentRunState& s);
// The same turns with a note of its own in place of the results (a cut-off batch, a nudge).
void recordStepWith(AgentRunState& s, std::string_view assistantText);

// ---- One executed call.

// The seven counters of executed calls (and the created documents).
void countExecuted(AgentRunState& s, std::string_view name, bool success);
// The failure and no-change record; a failure answers its progress label.
std::optional<std::string> recordResult(AgentRunState& s, const ToolCall& call, const ToolExecutionResult& result);
// After a call's line is recorded: which later calls of the reply are skipped. `ran` is false
// for a call answered with a note. A successful wait for the user's step also grows the cap by
// one step (30 times in a run at most).
void applyBatchRule(AgentRunState& s, std::string_view name, bool ran, bool succeeded);
// The signature that tells a confirmed call already done: the call's signature, except that a
// press keeps its "snapshot_id" (the same index in a new snapshot may be another element).
std::string confirmedCallSignature(const ToolCall& call);

// ---- Connected apps.

// A call that hands the user a sign-in: a successful connection-management call, or open_url of
// an address with a sign-in word as a piece of its own.
bool startsSignIn(const ToolCall& call, bool succeeded);
// The sign-in link of a result that the run may open: found by the integration service's link
// finder, https, and either in the connection tool's own answer or on the service's domain
// (`markerDomain` or one of its subdomains). Any other link counts as none.
std::optional<std::string> signInLink(std::string_view toolName, std::string_view resultText,
                                      std::string_view markerDomain);
// The toolkit of a stalled call: named in its message, else in the task.
std::optional<std::string> stalledToolkit(std::string_view message, std::string_view task);
// A failed connected-app call whose account may not touch the document (and that is not a
// missing connection).
bool needsAccountMismatchNote(std::string_view name, bool succeeded, std::string_view message);
// A failed connected-app call that says the app is not connected: the run may mint a link.
bool mayMintLink(std::string_view name, bool succeeded, std::string_view message, int connectAttempts);
// The pause between two polls of the in-run wait: a negative or non-finite setting reads as 3 s.
double pollIntervalSeconds(double setting);
// The wait's answer: the connected note (no sign-in outstanding any more) or the stop note.
void applyWaitAnswer(AgentRunState& s, bool connected, std::string& resultText);

// ---- The step's end and the run's end.

struct Stop {
  std::string summary;
  std::string label;
  friend bool operator==(const Stop&, const Stop&) = default;
};
// "tool_failed" when one step keeps failing, else "loop_detected" when the same action keeps
// changing nothing.
std::optional<Stop> stepEndStop(const AgentRunState& s);
// At the cap: a continuation when one is left and a call made progress since the last one (the
// cap grows by the base cap). False: the run leaves at the cap.
bool grantContinuation(AgentRunState& s);
struct BudgetCheck {
  bool graceAnnounced = false;  // the grace label is due (also when the raised budget is spent)
  std::optional<Stop> stop;     // "budget_capped"
};
// Whether the budget lets another paid step go; raises it once, by half, to at most $10.00.
BudgetCheck checkBudget(AgentRunState& s);

std::string stoppedAfterSummary(int steps);
// A sign-in handed over in the last step or the one before it is still outstanding.
bool pendingConnectionDue(const AgentRunState& s, int steps);
extern const std::string_view pendingSuffix;
// The verdict on a run that left the loop with no label: compares the final answer with what
// the calls achieved, corrects it where it claims more, labels it. A suffix is never the whole
// summary: an empty answer first reads "I stopped after N steps…".
void applyVerdict(AgentRunState& s, int steps);
inline constexpr std::string_view openOnScreenSuffix = " It's open on your screen.";

}  // namespace kestro::RunLoopRules
