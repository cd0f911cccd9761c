#pragma once
// The allow-list behind run_app_action: the only application scripts a model can ask for. The
// model names an application and an action; nothing outside this list runs. Pure data and text:
// running a script is the script runner's job (a named error where the platform has none).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_risk_class.h"

namespace kestro {

// Whether an operation only reads or changes something; sets the effective risk of the call.
enum class AppleScriptOpScope { read, mutating };

// "read" and "mutating" only.
std::optional<AppleScriptOpScope> appleScriptOpScopeFromRaw(std::string_view raw);
std::string_view rawValue(AppleScriptOpScope scope);
// low for read, medium for mutating.
ToolRiskClass riskClass(AppleScriptOpScope scope);

struct AppleScriptOperation {
  std::string app;             // lower case, as the model passes it ("notes", "music")
  std::string action;          // lower-case snake case ("next_track")
  std::string appDisplayName;  // as shown to the user and addressed by the script ("Music")
  AppleScriptOpScope scope = AppleScriptOpScope::read;
  // Tool arguments passed to the script in order: the first is "item 1 of argv".
  std::vector<std::string> argvParams;
  std::set<std::string> optionalParams;  // members of argvParams that may be empty
  std::string blurb;                     // lower-case phrase ("list your note titles")
  std::string script;                    // begins with "on run argv"

  // argvParams without the optional ones, in argvParams order.
  std::vector<std::string> requiredParams() const;

  friend bool operator==(const AppleScriptOperation&, const AppleScriptOperation&) = default;
};

namespace AppleScriptCatalog {

// The fifteen operations in their fixed order (description order and look-up order).
const std::vector<AppleScriptOperation>& all();

// Case and surrounding white space never matter; the application matches by identifier or
// display name, the action exactly. No synonyms: "next track" does not find "next_track".
// The pointer refers into `all()` and stays valid for the life of the process.
const AppleScriptOperation* find(std::string_view app, std::string_view action);

// The description of the run_app_action tool that models read.
const std::string& toolDescription();

// One sentence for confirmations and narration.
std::string summary(std::string_view app, std::string_view action,
                    const std::map<std::string, std::string>& arguments);

}  // namespace AppleScriptCatalog

}  // namespace kestro
