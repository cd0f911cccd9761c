#pragma once
// What to do with a tool call before it runs: block it (with a sentence for the user and an
// outcome code for the records), ask the user first, or run it at once. Pure policy: the
// answer depends only on the call, its definition, the user's two confirmation settings and
// what the caller knows about the user's go-ahead for on-screen presses.
//
// The risk comes from the definition and is refined from the arguments for five kinds of
// call: an app action, a document whose content is a script, a press on the screen, a key
// press, and the connected-app service's meta-tools.

#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"
#include "core/tools/tool_risk_class.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro {

struct ToolGateDecision {
  enum class Kind { blocked, confirm, autoRun };

  Kind kind = Kind::confirm;
  std::string message;  // blocked only: the sentence to report
  std::string outcome;  // blocked only: the code to record

  static ToolGateDecision blocked(std::string message, std::string outcome) {
    return {Kind::blocked, std::move(message), std::move(outcome)};
  }
  static ToolGateDecision confirm() { return {Kind::confirm, {}, {}}; }
  static ToolGateDecision autoRun() { return {Kind::autoRun, {}, {}}; }

  friend bool operator==(const ToolGateDecision&, const ToolGateDecision&) = default;
};

// What the caller knows besides the call itself. A caller without such knowledge leaves the
// defaults: no Shortcuts known, every flag off, no label.
struct ToolGateContext {
  // The user's installed Shortcuts as far as known; empty means unknown and turns the check off.
  std::vector<std::string> availableShortcuts;
  // Whether the caller tracks the Shortcuts listing: absent keeps the rule above; false (no
  // listing has succeeded yet) makes run_shortcut wait for a yes, since any name could run;
  // true makes the list authoritative, so an empty listing blocks every name.
  std::optional<bool> shortcutsListed;
  bool alwaysConfirm = false;  // every call that is not blocked waits for a yes
  bool eager = false;          // medium-risk calls run without asking
  // The caller holds the user's go-ahead for presses: a press whose target is not irreversible
  // runs at once, also when the target is unknown.
  bool screenActAuthorized = false;
  // The caller carries out a task handed over as a whole: a press on a known, non-blank target
  // that is not irreversible runs at once.
  bool missionAuthorized = false;
  // The accessible label of the element a press would hit; absent when unknown or no press.
  std::optional<std::string> screenTargetLabel;
  // The MCP server ids provisioned as the connected-app (integration) service. Only their
  // tools are read as its meta-tools: any other server could name a tool "COMPOSIO_…" and
  // would otherwise have it run unasked.
  std::unordered_set<std::string> integrationServerIDs;
};

namespace ToolExecutionGate {

inline constexpr std::string_view shortcutNotInAllowlistOutcome = "shortcut_not_in_allowlist";
inline constexpr std::string_view appActionNotInAllowlistOutcome = "app_action_not_in_allowlist";

// send_imessage: asked about even in eager mode.
const std::unordered_set<std::string>& alwaysConfirmEvenInEager();
// screen_act, screen_click_at.
const std::unordered_set<std::string>& screenPressTools();
// The 17 tools that act on what the user sees or on the user's own applications: an
// unattended background worker never runs them. `decide` does not read this set.
const std::unordered_set<std::string>& attendedOnlyTools();

ToolGateDecision decide(const ToolCall& call, const ToolDefinition& def, const ToolGateContext& context);

bool shouldConfirm(const ToolCall& call, ToolRiskClass risk, bool alwaysConfirm, bool eager);

const std::unordered_set<std::string>& noIntegrationServers();
ToolRiskClass effectiveRiskClass(const ToolCall& call, const ToolDefinition& def,
                                 std::optional<std::string_view> screenTargetLabel,
                                 const std::unordered_set<std::string>& integrationServerIDs = noIntegrationServers());

// The press risk from the target's label; a label never lowers the definition's class.
ToolRiskClass screenActRiskClass(std::optional<std::string_view> targetLabel, const ToolDefinition& def);
// Whether a press on this target would be irreversible (send, pay, delete, sign, …).
bool screenActIsHardConsequential(std::optional<std::string_view> targetLabel);

// A create_document call whose content is a script for its (pptx, docx, xlsx) format.
bool createDocumentRunsCode(const ToolCall& call);

// The action names ("tool_slug") inside a connected-app batch call: from the raw arguments
// when they hold a "tools" array, else from the "tools" argument's text.
std::vector<std::string> composioExecuteSlugs(const ToolCall& call);
ToolRiskClass slugRiskClass(std::string_view slug);
bool slugIsMutating(std::string_view slug);

}  // namespace ToolExecutionGate
}  // namespace kestro
