/*
 * Decides what an agent run does around its tool calls: the notes for calls that were held back,
 * the counters, the sign-in links, and when the run stops and how it is judged. All progress lives
 * in the AgentRunState passed in. recordResult feeds the failure and repeat counters that
 * stepEndStop reads, countExecuted feeds the totals that applyVerdict weighs, and accountReply
 * adds the cost that checkBudget compares, so the counting has to come before the checks.
 */
#include "core/agent/run_loop_rules.h"

#include <algorithm>
#include <cmath>

#include "core/agent/agent_text_rules.h"
#include "core/agent/agent_tool_sets.h"
#include "core/agent/final_text_rules.h"
#include "core/agent/run_step_rules.h"
#include "core/automation/ax_snapshot.h"
#include "core/guides/point_tag.h"
#include "core/intents/delegation_intent.h"
#include "core/mcp/composio_connect_link.h"
#include "core/mcp/composio_connection_watch.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/tools/call_signature.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_output_budget.h"
#include "core/tools/url_host.h"

namespace kestro::RunLoopRules {

namespace {

// Measures first so that the text is allocated once. The pieces are views, and temporaries among
// them live only until the calling expression ends, which is enough because the result is a copy.
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// Bounds the extra steps that waiting for the user can add, so that a run which keeps waiting
// still reaches its step cap.
constexpr int kMaxWaitExtensions = 30;
// Shared by three rules: failures in a row, equal failures over the run, and repeated calls that
// change nothing. checkBudget also refuses its grace at this many failures in a row.
constexpr int kRepeatsThatStop = 3;
constexpr std::size_t kNoChangeLongest = 399;
constexpr std::size_t kQuotedFailure = 160;
constexpr std::size_t kWithheldListLength = 40;
constexpr std::size_t kSentenceLength = 220;
constexpr double kGraceFactor = 1.5;
constexpr double kMostBudgetUSD = 10.0;
constexpr double kDefaultPollSeconds = 3.0;

constexpr std::string_view kToolsFailedSuffix =
    " — though none of the steps I tried actually went through, so nothing was changed.";
constexpr std::string_view kNotTypedSuffix = " — to be clear, nothing was typed into the document.";
constexpr std::string_view kNoDocumentSuffix = " — to be clear, no document file was actually created.";

bool containsAsciiCaseless(std::string_view haystack, std::string_view needle) {
  // std::search finds an empty needle at once, so without this line an empty domain would match
  // every text.
  if (needle.empty()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != haystack.end();
}

// A result counts as unchanged only when it holds the fold marker and is short; a long one carries
// other content beside the marker.
bool isNoChangeResult(std::string_view message) {
  if (!text::contains(message, unchangedFoldMarker)) return false;
  // The byte length is tried first because it is at hand; characters are counted only for a text
  // of more than 399 bytes, which may still be short enough when it is not plain ASCII.
  return message.size() <= kNoChangeLongest || text::characterCount(message) <= kNoChangeLongest;
}

// A suffix never stands alone: an answer the loop left empty reads as the step-capped text first.
void appendSuffix(AgentRunState& s, std::string_view suffix, int steps) {
  if (s.summary.empty()) s.summary = stoppedAfterSummary(steps);
  s.summary += suffix;
}

// Label and flag change together. applyVerdict leaves a labelled or failed run alone, so the first
// reason recorded stands. The summary is not touched here; callers add their own words.
void fail(AgentRunState& s, std::string_view label) {
  s.outcomeLabel = std::string(label);
  s.runSucceeded = false;
}

}  // namespace

// ---- Notes

std::string skippedNote(std::string_view name, bool screenChanged) {
  // The two causes need different advice: after a press the old snapshot is out of date, while
  // after a call that did not succeed the earlier results are what to plan from.
  if (screenChanged) {
    return concat({"(skipped ", name,
                   " — the screen changed after the press above; plan the next action against the FRESH snapshot "
                   "included in that press's result)"});
  }
  return concat({"(skipped ", name, " — an earlier tool in this batch did not run to success; re-plan from the results above)"});
}

int lookLimit(bool wholeDocumentTour) { return wholeDocumentTour ? 16 : 2; }

std::string lookBudgetNote(std::string_view name) {
  return concat({"(skipped ", name, " — you have already looked at the screen and you ",
                 "have everything you need. Do NOT look, scroll or zoom again: ",
                 "draw and explain from what you already have, starting NOW. ",
                 "Scrolling also moves the page under the user mid-explanation.)"});
}

std::string withheldNote(std::string_view name, const std::vector<ToolDefinition>& stepTools) {
  std::vector<std::string> names;
  for (const ToolDefinition& tool : stepTools) names.push_back(tool.name);
  std::vector<std::string> builtIn = AgentToolSets::builtInNames(names);
  // A long tool list would swell the history with each withheld call, so at most 40 names are
  // quoted.
  if (builtIn.size() > kWithheldListLength) builtIn.resize(kWithheldListLength);
  return concat({"(", name, " is not available on this task and was not run. ", "Use only the tools offered to you: ",
                 text::join(builtIn, ", "), ".)"});
}

std::string notFoundNote(std::string_view name) { return concat({"(tool ", name, " is not available and was not run)"}); }

std::string preflightNote(std::string_view name, std::string_view message) {
  return concat({"(", name, " could not run: ", message, " Do not retry it this turn — relay this to the user.)"});
}

std::string blockedNote(std::string_view name, std::string_view message) {
  return concat({"(", name, " blocked: ", message, " Do not retry it.)"});
}

std::string stickyDenialNote(std::string_view name) {
  return concat({"(the user already said no to ", name,
                 " this task — it was NOT run and they were NOT asked again. Do not call it again; finish without it, "
                 "or end your reply asking how they'd like the message changed.)"});
}

std::string alreadyDoneNote(std::string_view name) {
  return concat({"(", name,
                 " with these exact arguments already ran successfully this task — do NOT run it again; report the "
                 "earlier result.)"});
}

std::string declinedNote(std::string_view name) {
  return concat({"(the user declined ", name, " — do not retry it unless they ask; adjust the plan or finish without it)"});
}

std::string noAnswerNote(std::string_view name) {
  return concat({"(no clear answer came back for ", name,
                 " in time — it was NOT run. Do not treat this as a refusal; finish what you can and note that this "
                 "step still needs the user's go-ahead.)"});
}

std::string returnedText(std::string_view name, std::string_view message) {
  return concat({"(", name, " returned)\n", message});
}

std::string failedText(std::string_view name, std::string_view message) {
  // Only failures are clipped here; returnedText passes its message on whole.
  return concat({"(", name, " failed: ", ToolOutputBudget::clip(message, ToolOutputBudget::errorHistoryLimit), ")"});
}

// Starts with a line feed, as do the sign-in notes below, so that it can be added straight after a
// result text.
const std::string_view accountMismatchNote =
    "\n(This document belongs to a different Google account than the one connected — do NOT retry this update, it "
    "will fail the same way. Either create a NEW document in the connected account, or, if the user wanted the text "
    "in the doc in front of them, call write_in_doc with target 'current' — typing into the open tab needs no "
    "account match.)";
const std::string_view connectStopNote =
    "\n(Kestro already OPENED that sign-in link in the user's browser — do NOT call open_url for it and do NOT read "
    "the link aloud. In one short sentence, tell the user to finish the sign-in in the browser and that you'll pick "
    "the task back up when they say it's done. Then STOP — no more tool calls.)";
const std::string_view linkAlreadyOpenNote =
    "\n(that sign-in link is ALREADY open in the user's browser from earlier in this task — do not open it again; "
    "stop and wait for the user to finish connecting.)";
const std::string_view connectedNote =
    "\n(Kestro already OPENED that sign-in link in the user's browser and WAITED — the user FINISHED the sign-in and "
    "the account is now CONNECTED and ACTIVE. Do not mention connecting or the sign-in. Retry the step that needed "
    "it and carry the task through to the end right now.)";

// Trimmed before the cut, so leading blanks do not use up the 220 characters.
std::string spokenSentence(std::string_view argument) { return text::prefix(text::trimmed(argument), kSentenceLength); }

const std::string_view couldNotSpeakLine =
    "(couldn't speak right now — keep working and fold that point into your final reply instead)";

std::string saidLine(std::string_view sentence) {
  return concat({"(said to the user: \"", sentence, "\" — keep working; do not repeat this sentence in your final reply)"});
}

std::string_view gestureKind(std::string_view toolName) {
  // Any tool other than the sketch one is worded as a circle, so a new drawing tool needs a case
  // of its own here.
  return toolName == ToolCatalog::drawSketch().name ? "ink" : "circle";
}

std::string heardNothingNote(std::string_view gestureKind) {
  return concat({"\n(the user has heard NOTHING about this ", gestureKind,
                 " — call speak_to_user in this SAME reply, or pass `say` on your next point call)"});
}

std::string spokenAsideNote(std::string_view gestureKind) {
  return concat({"\n(your `say` sentence was spoken aloud as the ", gestureKind,
                 " appeared — do not repeat it in your final reply)"});
}

bool onlyClearedInk(std::string_view toolName, std::string_view message) {
  // Recognised by the opening words of the result, so this must change together with the message
  // the sketch tool returns.
  return toolName == ToolCatalog::drawSketch().name && text::startsWith(message, "Cleared all sketch ink");
}

// ---- Model steps

std::string continueMessage(int stepsMade) { return "(continue " + std::to_string(stepsMade) + ")"; }

const std::string_view outputLimitNote =
    "(output limit hit — the tool call arguments were cut off before they were complete. Emit shorter content this "
    "step, or split the work into smaller pieces across steps. Do not retry the identical call.)";
const std::string_view outputCappedSummary =
    "I stopped — what I was generating kept exceeding the output limit. Ask me for it in smaller pieces.";
const std::string_view cutOffSuffix = " — I got cut off by the output limit there; ask me to continue for the rest.";
const std::string_view annotateNudge =
    "(You said it's done but drew NOTHING. The user asked you to MARK something on their screen — a screenshot is "
    "attached. Call point_at_rect / point_at_element or draw_sketch NOW, with a spoken `say`, aiming the ink exactly "
    "at what they named. A text-only reply is not acceptable here.)";
const std::string_view lookFirstNudge =
    "(You answered without looking — this ask is about what the user actually SEES. Take a screen_snapshot now, then "
    "answer from the real screen, pointing at and narrating the parts you explain. A text-only guess is not "
    "acceptable here.)";

void accountReply(AgentRunState& s, const LLMReply& reply, std::string_view model) {
  // Stands before the usage check so that a reply without usage figures still counts its saved
  // document, which applyVerdict looks for when an artifact was asked for.
  if (text::contains(reply.text, savedToDesktopMarker)) ++s.documentsCreated;
  if (!reply.usage) return;
  const LLMUsage& usage = *reply.usage;
  s.totals.inputTokens += usage.totalInputTokens();
  s.totals.outputTokens += usage.outputTokens;
  s.totals.cacheReadTokens += usage.cacheReadTokens;
  s.totals.cacheWriteTokens += usage.cacheCreationTokens;
  // The cost is worked out from the separate kinds of input, not from the input total above,
  // because cached and fresh tokens are priced differently.
  s.totals.costUSD += ProviderPrices::anthropicUSD(model, usage.nonCachedInputTokens, usage.cacheReadTokens,
                                                   usage.cacheCreationTokens, usage.outputTokens);
}

std::optional<std::string_view> firstStepNudge(const AgentRunState& s, const LLMReply& reply) {
  const RunIntentFlags& f = s.flags;
  // The state is const here: the caller has to set lookNudgeGiven, or the same first reply could
  // be nudged again. Without tools the nudge would ask for something the model cannot do.
  if (!s.isFirstStepReply || s.lookNudgeGiven || s.runTools.empty()) return std::nullopt;
  if (!(f.tour || f.cursorDrive || f.screenTeach || f.annotate)) return std::nullopt;
  // A point tag inside the text already marks something on screen, so such a reply needs no nudge.
  if (PointTag::extract(reply.text).point) return std::nullopt;
  // When several flags are set, marking wins, as its nudge asks for the drawing itself and not
  // just for a look.
  return f.annotate ? annotateNudge : lookFirstNudge;
}

void recordStepWith(AgentRunState& s, std::string_view assistantText) {
  // The waiting user turn goes in before the assistant's, which keeps the history in the order it
  // was spoken. After stepIndex 0 the next user message is "(continue 1)", and the context is
  // cleared so that it goes with one turn only.
  RunStepRules::appendPendingUserTurn(s.localHistory, s.pendingTurnContext, s.pendingUserMessage);
  s.localHistory.push_back({ChatTurn::Role::assistant, std::string(assistantText)});
  s.pendingUserMessage = continueMessage(s.stepIndex + 1);
  s.pendingTurnContext.clear();
}

void recordStep(AgentRunState& s) {
  std::size_t size = 0;
  // One byte more per line leaves room for the line feeds, of which the last line needs none.
  for (const std::string& line : s.resultLines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < s.resultLines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += s.resultLines[i];
  }
  // The clip covers the joined text, so many short results are limited together just as one long
  // result is.
  recordStepWith(s, ToolOutputBudget::clip(joined, ToolOutputBudget::agentHistoryLimit));
}

// ---- One executed call

void countExecuted(AgentRunState& s, std::string_view name, bool success) {
  const std::string key(name);
  // Any tool not listed as read-only counts as an action, so a new reading tool missing from that
  // list would weigh on the verdict as an action.
  const bool action = !AgentToolSets::readOnlyTools().contains(key);
  const bool write = AgentToolSets::documentWriteTools().contains(key);
  ++s.executedCalls;
  if (action) ++s.actionCalls;
  if (write) ++s.documentWriteAttempts;
  // Attempts are counted above this line and successes below it; applyVerdict compares the two, so
  // a failed call has to leave its mark before the return.
  if (!success) return;
  ++s.succeededCalls;
  if (action) ++s.succeededActions;
  if (write) ++s.documentWritesSucceeded;
  if (name == ToolCatalog::createDocument().name) ++s.documentsCreated;
}

std::optional<std::string> recordResult(AgentRunState& s, const ToolCall& call, const ToolExecutionResult& result) {
  const std::string& name = call.name;
  const std::string& message = result.humanMessage;
  if (!result.success) {
    // The streak belongs to one tool: failures of A, A, B leave it at 1, whatever the messages
    // say.
    s.consecutiveFailures = s.lastFailedTool == name ? s.consecutiveFailures + 1 : 1;
    // Not cleared by a later success, so the same failure coming back between good calls still
    // adds up to the limit in stepEndStop.
    ++s.failureCounts[AgentTextRules::failureKey(name, message)];
    s.lastFailedTool = name;
    s.lastFailureMessage = message;
    s.unchangedRepeats = 0;
    // Forgetting the signature makes the next unchanged result start a new count, even for the
    // same call as before the failure.
    s.lastCallSignature.reset();
    return AgentTextRules::failureLabel(name, message);
  }
  std::string signature = callSignature(call);
  const bool unchanged = isNoChangeResult(message);
  // Three equal calls without change count 1, 2, 3, and stepEndStop then ends the run. The first
  // of them still counts as progress; the repeats do not, so they cannot earn a continuation.
  if (unchanged && s.lastCallSignature == signature) {
    ++s.unchangedRepeats;
  } else {
    s.unchangedRepeats = unchanged ? 1 : 0;
    ++s.progressSinceContinuation;
  }
  s.lastCallSignature = std::move(signature);
  s.unchangedTool = name;
  s.consecutiveFailures = 0;
  // Lets stepEndStop pass over the failure rule after a success, although failureCounts keeps its
  // numbers.
  s.lastFailedTool.reset();
  return std::nullopt;
}

void applyBatchRule(AgentRunState& s, std::string_view name, bool ran, bool succeeded) {
  // Later calls of the batch were planned on this one succeeding, so they are held back and the
  // model plans again.
  if (!ran || !succeeded) {
    s.skipRest = true;
    return;
  }
  // Even a successful press ends the batch, since the remaining calls were aimed at the screen as
  // it was before.
  if (ToolExecutionGate::screenPressTools().contains(std::string(name))) {
    s.skipRest = true;
    s.screenChanged = true;
    return;
  }
  if (name == ToolCatalog::waitForUserStep().name) {
    // Waiting gives its step back by raising the cap, so the user's slowness does not use up the
    // run. After 30 such waits the cap stays put, while the batch still ends.
    if (s.waitExtensions < kMaxWaitExtensions) {
      ++s.stepCap;
      ++s.waitExtensions;
    }
    s.skipRest = true;
    s.screenChanged = true;
  }
}

std::string confirmedCallSignature(const ToolCall& call) {
  // Screen presses get a looser signature, so that stray blanks or another order of arguments do
  // not make a confirmed press look new. Arguments x = "10" and y = " 20 " give the name followed
  // by "(x=10&y=20)".
  if (!ToolExecutionGate::screenPressTools().contains(call.name)) return callSignature(call);
  std::vector<std::string> entries;
  for (const auto& [key, value] : call.arguments) entries.push_back(text::trimmed(key) + "=" + text::trimmed(value));
  std::sort(entries.begin(), entries.end());
  return call.name + "(" + text::join(entries, "&") + ")";
}

// ---- Connected apps

bool startsSignIn(const ToolCall& call, bool succeeded) {
  if (!succeeded) return false;
  if (text::contains(call.name, "MANAGE_CONNECTIONS")) return true;
  // Opening a page starts a sign-in only when its address holds one of the connect words; a plain
  // page does not.
  return call.name == ToolCatalog::openURL().name && AgentToolSets::urlHasConnectWord(call, AgentToolSets::connectWords());
}

std::optional<std::string> signInLink(std::string_view toolName, std::string_view resultText,
                                      std::string_view markerDomain) {
  const bool connectionTool = text::contains(toolName, "COMPOSIO_MANAGE_CONNECTIONS");
  // Another tool's result can only hold a link on the service's domain: a result without it
  // (a 100 kB mail search, say) is not searched link by link.
  if (!connectionTool && !containsAsciiCaseless(resultText, markerDomain)) return std::nullopt;
  std::optional<std::string> link = ComposioConnectLink::extract(toolName, resultText);
  // Only https links are passed on; the scheme is compared in lower case, but the link is returned
  // with its letters as found.
  if (!link || !text::startsWith(text::asciiLower(*link), "https://")) return std::nullopt;
  // The connection tool's own link is accepted on any host; links from other tools must also pass
  // the domain test below.
  if (connectionTool) return link;
  const std::optional<std::string> host = urlHost(*link);
  if (!host || markerDomain.empty()) return std::nullopt;
  const std::string lowered = text::asciiLower(*host);
  const std::string domain = text::asciiLower(markerDomain);
  // The added dot keeps the match on whole labels: for the domain example.com, app.example.com
  // passes and notexample.com does not.
  if (lowered == domain || text::endsWith(lowered, "." + domain)) return link;
  return std::nullopt;
}

std::optional<std::string> stalledToolkit(std::string_view message, std::string_view task) {
  // A toolkit named in the message is firmer than one guessed from the task, so the task is read
  // only when the message names none.
  if (auto named = ComposioConnectionWatch::toolkitSlug(message)) return named;
  return ComposioConnectionWatch::toolkitHint(task);
}

bool needsAccountMismatchNote(std::string_view name, bool succeeded, std::string_view message) {
  if (succeeded || !text::contains(text::uppercased(name), "COMPOSIO")) return false;
  // A message that reads as a missing connection gets no mismatch note, even if it also reads as a
  // denial: connecting may still help there, while this note tells the model not to retry.
  return !ComposioConnectionWatch::indicatesMissingConnection(message) &&
         ComposioConnectionWatch::indicatesPermissionDenied(message);
}

bool mayMintLink(std::string_view name, bool succeeded, std::string_view message, int connectAttempts) {
  // applyWaitAnswer counts each wait, whatever its answer, so after two waits a task gets no
  // further link.
  return !succeeded && text::contains(name, "COMPOSIO") && connectAttempts < 2 &&
         ComposioConnectionWatch::indicatesMissingConnection(message);
}

double pollIntervalSeconds(double setting) {
  // NaN, infinite and negative settings fall back to 3 seconds; zero is kept as it is.
  return std::isfinite(setting) && setting >= 0 ? setting : kDefaultPollSeconds;
}

void applyWaitAnswer(AgentRunState& s, bool connected, std::string& resultText) {
  ++s.connectAttempts;
  if (connected) {
    resultText += connectedNote;
    s.connectLinkStep.reset();
  } else {
    resultText += connectStopNote;
    // Stored as the number of steps made once this one ends, the form pendingConnectionDue
    // compares with. A completed sign-in clears it, so the verdict no longer calls the task
    // pending.
    s.connectLinkStep = s.stepIndex + 1;
  }
}

// ---- Step end and run end

std::optional<Stop> stepEndStop(const AgentRunState& s) {
  if (s.lastFailedTool) {
    const std::string& tool = *s.lastFailedTool;
    // The key is built from the same tool and message that recordResult counted, so the lookup
    // meets the newest failure's own total.
    const auto found = s.failureCounts.find(AgentTextRules::failureKey(tool, s.lastFailureMessage));
    const int keyCount = found == s.failureCounts.end() ? 0 : found->second;
    // Two equal failures of a document write already stop the run, other tools get three. The
    // streak rule beside it catches a tool that fails three times in a row with differing
    // messages.
    const int keyLimit = AgentToolSets::documentWriteTools().contains(tool) ? 2 : kRepeatsThatStop;
    if (s.consecutiveFailures >= kRepeatsThatStop || keyCount >= keyLimit) {
      return Stop{concat({"I'm stuck on one step — ", AgentTextRules::plainToolName(tool), " keeps failing with: ",
                          text::prefix(s.lastFailureMessage, kQuotedFailure), ". Tell me how you'd like to proceed."}),
                  "tool_failed"};
    }
  }
  if (s.unchangedRepeats >= kRepeatsThatStop && s.unchangedTool) {
    return Stop{concat({"I stopped — repeating ", AgentTextRules::plainToolName(*s.unchangedTool), " isn't changing ",
                        "anything on screen. Tell me how you'd like to proceed."}),
                "loop_detected"};
  }
  return std::nullopt;
}

bool grantContinuation(AgentRunState& s) {
  // Needs progress since the last grant, so a run that only repeats itself is not prolonged even
  // with allowance left.
  if (s.continuationsUsed >= s.continuationAllowance || s.progressSinceContinuation < 1) return false;
  // Adds the base cap and not the current one: with a base of 20 and a cap raised to 23 by waits,
  // the new cap is 43. Resetting the progress makes the next grant depend on new work.
  s.stepCap += s.baseStepCap;
  ++s.continuationsUsed;
  s.progressSinceContinuation = 0;
  return true;
}

BudgetCheck checkBudget(AgentRunState& s) {
  BudgetCheck check;
  // A budget of zero or less means no limit. Reaching the budget exactly already counts as spent.
  if (s.budgetUSD <= 0 || s.totals.costUSD < s.budgetUSD) return check;
  // The grace is given once, to a run that has achieved something and is not stuck in failures.
  if (s.succeededCalls >= 1 && !s.budgetGraceUsed && s.consecutiveFailures < kRepeatsThatStop) {
    s.budgetUSD = std::min(s.budgetUSD * kGraceFactor, kMostBudgetUSD);
    check.graceAnnounced = true;
    // With a budget of $2 and $2.50 spent, the limit becomes $3 and the run goes on. With $3.20
    // spent it stops at once, and the text names the raised $3.00.
    if (s.totals.costUSD < s.budgetUSD) {
      s.budgetGraceUsed = true;
      return check;
    }
  }
  check.stop = Stop{concat({"I paused before finishing — this task reached its $", text::fixedDecimals(s.budgetUSD, 2),
                            " budget. Say continue and I'll pick up where I left off."}),
                    "budget_capped"};
  return check;
}

std::string stoppedAfterSummary(int steps) {
  return "I stopped after " + std::to_string(steps) +
         " steps without finishing — say continue and I'll pick up where I left off.";
}

bool pendingConnectionDue(const AgentRunState& s, int steps) {
  // A link shown at stepIndex 4 is stored as 5: it is due when the run ends after 6 steps, but not
  // after 7, when the run has moved on from it.
  return s.connectLinkStep && *s.connectLinkStep >= steps - 1;
}

const std::string_view pendingSuffix =
    " To be clear, that task is NOT done yet — it needs that account connected first. Finish the sign-in in your "
    "browser and I'll pick the task back up on my own — or just say \"done\".";

void applyVerdict(AgentRunState& s, int steps) {
  // The checks below run from the first that fits, and each leaves with its own label, so their
  // order decides which reason a run with several problems gets.
  if (s.outcomeLabel || !s.runSucceeded) return;
  if (s.executedCalls >= 1) {
    const int counted = s.actionCalls >= 1 ? s.succeededActions : s.succeededCalls;
    if (counted == 0 && FinalTextRules::claimsCompletedAction(s.summary)) {
      // Added directly, since a summary that makes a claim cannot be empty.
      s.summary += kToolsFailedSuffix;
      fail(s, "tools_failed");
      return;
    }
  }
  // Applies also when typing was asked for and no write was even tried; one successful write is
  // enough to pass.
  if ((s.documentWriteAttempts >= 1 || s.flags.typing) && s.documentWritesSucceeded == 0) {
    fail(s, "write_failed");
    // A summary that already admits the failure is left as it is, so the user does not hear it
    // twice.
    if (!FinalTextRules::admitsFailure(s.summary)) appendSuffix(s, kNotTypedSuffix, steps);
    return;
  }
  // Asking the user to act is a failure only where an action did not go through.
  if (DelegationIntent::needsUserAction(s.summary) && (s.actionCalls == 0 || s.succeededActions < s.actionCalls)) {
    fail(s, "needs_user");
    return;
  }
  if (pendingConnectionDue(s, steps)) {
    appendSuffix(s, pendingSuffix, steps);
    fail(s, "pending_connection");
    return;
  }
  // documentsCreated rises through a successful document call or a reply holding the saved marker,
  // so either one satisfies this check.
  if (s.flags.artifact && s.documentsCreated == 0) {
    fail(s, "artifact_failed");
    if (!FinalTextRules::admitsFailure(s.summary)) appendSuffix(s, kNoDocumentSuffix, steps);
    return;
  }
  // The last resort for a run that said nothing: it fails with the stopped text but without a
  // label.
  if (s.summary.empty()) {
    s.summary = stoppedAfterSummary(steps);
    s.runSucceeded = false;
  }
}

}  // namespace kestro::RunLoopRules
