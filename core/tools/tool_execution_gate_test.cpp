/*
 * Checks the gate's policy with tables of inputs and expected decisions. The helpers build a call
 * from a catalog definition and a context from the two confirmation settings; a test then fills in
 * the Shortcuts, label, go-aheads or server ids it is about. Tests of `decide` compare whole
 * decisions, so a block must match in sentence and outcome code too, while others call the risk
 * functions directly to pin the class behind a decision. Expected values rely on the risk classes
 * that the catalog gives its tools, so changing a class there can change rows here.
 */
#include "core/tools/tool_execution_gate.h"

#include "core/tools/tool_catalog.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Decision = ToolGateDecision;
using Args = std::map<std::string, std::string>;

// Takes name and origin from the definition, because the gate recognises special tools by the
// call's name and must find the same one in both. `raw` stands for the raw JSON arguments and
// stays absent unless a test needs it.
ToolCall call(const ToolDefinition& def, Args arguments = {}, std::optional<std::string> raw = std::nullopt) {
  return ToolCall("call-1", def.name, std::move(arguments), def.origin, std::move(raw));
}

// The constants below fill this by position: alwaysConfirm first, then eager.
struct Settings {
  bool alwaysConfirm;
  bool eager;
};
constexpr Settings kEager{false, true};
constexpr Settings kCautious{false, false};
constexpr Settings kAlwaysEager{true, true};
constexpr Settings kAlwaysCautious{true, false};

// Sets only the two confirmation flags. The rest keeps its defaults: no Shortcuts, no go-ahead, no
// label and no integration servers.
ToolGateContext context(Settings s) {
  ToolGateContext c;
  c.alwaysConfirm = s.alwaysConfirm;
  c.eager = s.eager;
  return c;
}

const Decision kRun = Decision::autoRun();
const Decision kAsk = Decision::confirm();

// Crosses five tools with all four combinations of the settings. Eager and cautious differ only
// for medium risk, and send_imessage is the medium tool that asks in both.
TEST(ToolExecutionGate, SettingsCrossRiskClasses) {
  struct Case {
    const ToolDefinition& def;
    Decision eager, cautious;
  };
  const Case cases[] = {
      {ToolCatalog::webSearch(), kRun, kRun},               // low
      {ToolCatalog::moveFile(), kRun, kAsk},                // medium
      {ToolCatalog::sendIMessage(), kAsk, kAsk},            // medium, always asked
      {ToolCatalog::deleteReminder(), kAsk, kAsk},          // high
      {ToolCatalog::runShortcut(), kRun, kAsk},             // medium, no Shortcuts known
  };
  for (const auto& c : cases) {
    const auto theCall = call(c.def);
    EXPECT_EQ(ToolExecutionGate::decide(theCall, c.def, context(kEager)), c.eager) << c.def.name;
    EXPECT_EQ(ToolExecutionGate::decide(theCall, c.def, context(kCautious)), c.cautious) << c.def.name;
    // With alwaysConfirm set even the low-risk web search asks, and eager makes no difference.
    EXPECT_EQ(ToolExecutionGate::decide(theCall, c.def, context(kAlwaysEager)), kAsk) << c.def.name;
    EXPECT_EQ(ToolExecutionGate::decide(theCall, c.def, context(kAlwaysCautious)), kAsk) << c.def.name;
  }
}

// An installed name moves on to the medium-risk rule, hence a run in eager mode and a question in
// cautious mode. Other names are blocked, whatever the settings.
TEST(ToolExecutionGate, ShortcutAllowList) {
  const auto& def = ToolCatalog::runShortcut();
  struct Case {
    std::optional<std::string> name;
    Settings settings;
    Decision expected;
  };
  const std::string outcome(ToolExecutionGate::shortcutNotInAllowlistOutcome);
  // The first row passes because spaces and line break around the requested name are trimmed, the
  // third fails on case alone. "Missing" is blocked although alwaysConfirm is set, which shows
  // that blocks come first. The last row omits the argument and is reported with an empty name.
  const Case cases[] = {
      {"  Morning Routine \n", kEager, kRun},
      {"Morning Routine", kCautious, kAsk},
      {"morning routine", kEager,
       Decision::blocked("Kestro doesn't see a Shortcut named \u201cmorning routine\u201d installed.", outcome)},
      {"Missing", kAlwaysEager,
       Decision::blocked("Kestro doesn't see a Shortcut named \u201cMissing\u201d installed.", outcome)},
      {std::nullopt, kEager, Decision::blocked("Kestro doesn't see a Shortcut named \u201c\u201d installed.", outcome)},
  };
  for (const auto& c : cases) {
    auto ctx = context(c.settings);
    ctx.availableShortcuts = {"Morning Routine", " Padded "};
    Args args;
    // Leaves the argument out entirely for the absent case instead of passing an empty string.
    if (c.name) args["name"] = *c.name;
    EXPECT_EQ(ToolExecutionGate::decide(call(def, args), def, ctx), c.expected) << c.name.value_or("<none>");
  }
  // Pins the literal code, since the table above takes it from the constant and would not notice a
  // change.
  EXPECT_EQ(outcome, "shortcut_not_in_allowlist");
  // Entries are not trimmed: " Padded " is not "Padded".
  auto ctx = context(kEager);
  // The request "Padded" is compared with the entry including its spaces, so the two differ.
  ctx.availableShortcuts = {" Padded "};
  EXPECT_EQ(ToolExecutionGate::decide(call(def, {{"name", "Padded"}}), def, ctx).kind, Decision::Kind::blocked);
}

// A caller that tracks the listing: before any listing succeeded every name waits for a yes
// (also in eager mode); a listing that succeeded empty blocks every name.
TEST(ToolExecutionGate, ShortcutListingKnownFlag) {
  const auto& def = ToolCatalog::runShortcut();
  const Decision blocked = Decision::blocked("Kestro doesn't see a Shortcut named \u201cLights\u201d installed.",
                                             std::string(ToolExecutionGate::shortcutNotInAllowlistOutcome));
  struct Case {
    std::optional<bool> listed;
    std::vector<std::string> names;
    Decision expected;
  };
  // Eager mode makes the difference visible: run_shortcut is medium and would run, so a question
  // here can come only from the false flag. With false and "Lights" listed, the list is not
  // authoritative, so nothing is blocked, and the flag then asks.
  const Case cases[] = {
      {std::nullopt, {}, kRun},       // untracked, nothing known: as before
      {false, {}, kAsk},              // not listed yet: a yes first
      {false, {"Lights"}, kAsk},      // a stale list from before still asks
      {true, {}, blocked},            // listed and empty
      {true, {"Other"}, blocked},     // listed, not among them
      {true, {"Lights"}, kRun},       // listed and installed
  };
  for (const auto& c : cases) {
    auto ctx = context(kEager);
    ctx.shortcutsListed = c.listed;
    ctx.availableShortcuts = c.names;
    EXPECT_EQ(ToolExecutionGate::decide(call(def, {{"name", "Lights"}}), def, ctx), c.expected)
        << c.listed.has_value() << c.names.size();
  }
}

// Blocked rows use actions that the catalog does not know. For the others the operation's scope
// sets the risk: reading runs even in cautious mode, while playing music is medium and asks there.
TEST(ToolExecutionGate, AppActionAllowListAndScope) {
  const auto& def = ToolCatalog::runAppAction();
  const std::string outcome(ToolExecutionGate::appActionNotInAllowlistOutcome);
  struct Case {
    Args args;
    Settings settings;
    Decision expected;
  };
  // Padding and case in app and action are accepted, as " Notes " and "REVEAL" show, and the block
  // sentence quotes the trimmed text. Without an app it says "that app" instead.
  const Case cases[] = {
      {{{"app", " Notes "}, {"action", "list"}}, kCautious, kRun},  // read: low
      {{{"app", "notes"}, {"action", "list"}}, kEager, kRun},
      {{{"app", "Music"}, {"action", "play"}}, kEager, kRun},       // mutating: medium
      {{{"app", "Music"}, {"action", "play"}}, kCautious, kAsk},
      {{{"app", "finder"}, {"action", "REVEAL"}}, kCautious, kRun},
      {{{"app", " Mail "}, {"action", " send "}}, kAlwaysEager,
       Decision::blocked("Kestro can't do \u201csend\u201d in Mail \u2014 it's not an allowed action.", outcome)},
      {{{"action", "play"}}, kEager,
       Decision::blocked("Kestro can't do \u201cplay\u201d in that app \u2014 it's not an allowed action.", outcome)},
      {{{"app", "Music"}, {"action", "next track"}}, kEager,
       Decision::blocked("Kestro can't do \u201cnext track\u201d in Music \u2014 it's not an allowed action.",
                         outcome)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolExecutionGate::decide(call(def, c.args), def, context(c.settings)), c.expected)
        << c.args.at("action");
  }
  EXPECT_EQ(outcome, "app_action_not_in_allowlist");
  // Calls the risk function directly, because `decide` would block this action before reaching it.
  // With no operation found, the definition's own high class remains.
  EXPECT_EQ(ToolExecutionGate::effectiveRiskClass(call(def, {{"app", "x"}}), def, std::nullopt), ToolRiskClass::high);
}

// Varies the label, the two go-aheads and the settings, since a press may run either through a
// go-ahead or because its risk allows it.
TEST(ToolExecutionGate, ScreenPresses) {
  struct Case {
    const char* what;
    std::optional<std::string> label;
    bool authorized, mission;
    Settings settings;
    Decision expected;
  };
  // "Quick share link" shows the two paths: "share" makes it irreversible, so the go-ahead does
  // not apply, but it is not the first word, so the risk stays medium. It therefore runs in eager
  // mode and asks in cautious mode. Likewise, the mission row with an unknown target runs in eager
  // mode through its medium risk, not through the mission.
  const Case cases[] = {
      {"authorised, unknown target", std::nullopt, true, false, kCautious, kRun},
      {"authorised but always-confirm", std::nullopt, true, true, kAlwaysEager, kAsk},
      {"mission, unknown target (eager)", std::nullopt, false, true, kEager, kRun},
      {"mission, unknown target", std::nullopt, false, true, kCautious, kAsk},
      {"mission, blank target", "  \n", false, true, kCautious, kAsk},
      {"mission, plain target", " Next ", false, true, kCautious, kRun},
      {"mission, irreversible", "Send now", false, true, kEager, kAsk},
      {"authorised, submit first", "Submit", true, false, kCautious, kRun},
      {"submit first, eager", "Submit form", false, false, kEager, kAsk},
      {"share second, authorised, eager", "Quick share link", true, false, kEager, kRun},
      {"share second, authorised", "Quick share link", true, false, kCautious, kAsk},
      {"lone sign", "Sign", true, true, kEager, kAsk},
      {"sign in", "Sign in", false, false, kEager, kRun},
      {"book a inside a word", "facebook app", true, false, kEager, kAsk},
      {"i agree anywhere", "Yes, I agree!", true, false, kEager, kAsk},
      {"anywhere word", "Now buy", false, false, kEager, kAsk},
      {"every lead list", "tweet", true, true, kEager, kAsk},
      {"soft lead elsewhere", "Form complete", true, false, kCautious, kRun},
  };
  // Both press tools must give the same answers, so the whole table runs for each.
  for (const auto* def : {&ToolCatalog::screenAct(), &ToolCatalog::screenClickAt()}) {
    for (const auto& c : cases) {
      auto ctx = context(c.settings);
      ctx.screenActAuthorized = c.authorized;
      ctx.missionAuthorized = c.mission;
      ctx.screenTargetLabel = c.label;
      EXPECT_EQ(ToolExecutionGate::decide(call(*def), *def, ctx), c.expected) << def->name << ": " << c.what;
    }
  }
}

// Compares the two label functions side by side, because they disagree on purpose: one sets the
// risk, the other says whether a go-ahead may cover the press.
TEST(ToolExecutionGate, LabelTests) {
  struct Case {
    std::optional<std::string> label;
    ToolRiskClass risk;
    bool hard;
  };
  // "Submit" and "Confirm" are high but not hard; "Quick share" and "New post" are hard but stay
  // medium. In "Item deleted? Undo delete" it is the exact word "delete" that hits, not "deleted".
  // "Checkout2go" splits at the digit and so starts with "checkout".
  const Case cases[] = {
      {std::nullopt, ToolRiskClass::medium, false},
      {"   ", ToolRiskClass::medium, false},
      {"SIGN", ToolRiskClass::high, true},
      {"sign in", ToolRiskClass::medium, false},
      {"Submit", ToolRiskClass::high, false},
      {"Confirm", ToolRiskClass::high, false},
      {"Quick share", ToolRiskClass::medium, true},
      {"Post", ToolRiskClass::high, true},
      {"New post", ToolRiskClass::medium, true},
      {"Item deleted? Undo delete", ToolRiskClass::high, true},
      {"e-sign here", ToolRiskClass::high, true},
      {"Checkout2go", ToolRiskClass::high, true},
      {"Book", ToolRiskClass::high, true},
      {"Open facebook app", ToolRiskClass::high, true},
      {"Cancel", ToolRiskClass::medium, false},
  };
  const auto& def = ToolCatalog::screenAct();
  for (const auto& c : cases) {
    std::optional<std::string_view> label = c.label ? std::optional<std::string_view>(*c.label) : std::nullopt;
    EXPECT_EQ(ToolExecutionGate::screenActRiskClass(label, def), c.risk) << c.label.value_or("<none>");
    EXPECT_EQ(ToolExecutionGate::screenActIsHardConsequential(label), c.hard) << c.label.value_or("<none>");
  }
  // The table uses a medium definition throughout. A copy lowered to low shows that a harmless
  // label returns the definition's class and not a fixed medium.
  ToolDefinition lowPress = def;
  lowPress.riskClass = ToolRiskClass::low;
  EXPECT_EQ(ToolExecutionGate::screenActRiskClass(std::string_view("Next"), lowPress), ToolRiskClass::low);
}

// The eager and cautious columns together reveal the class: run in both is low, run then ask is
// medium, ask in both is high.
TEST(ToolExecutionGate, KeyPresses) {
  const auto& def = ToolCatalog::pressKey();
  struct Case {
    std::optional<std::string> key;
    Decision eager, cautious;
  };
  // "Page-Down" shows that case and hyphen are tolerated. A missing key asks in eager mode too, as
  // an unreadable one does.
  const Case cases[] = {
      {"escape", kRun, kRun},  {"Page-Down", kRun, kRun}, {"return", kRun, kAsk},
      {"space", kRun, kAsk},   {"cmd+z", kAsk, kAsk},     {std::nullopt, kAsk, kAsk},
  };
  for (const auto& c : cases) {
    Args args;
    if (c.key) args["key"] = *c.key;
    EXPECT_EQ(ToolExecutionGate::decide(call(def, args), def, context(kEager)), c.eager) << c.key.value_or("<none>");
    EXPECT_EQ(ToolExecutionGate::decide(call(def, args), def, context(kCautious)), c.cautious)
        << c.key.value_or("<none>");
  }
}

// The class rises to high only when the content is a script for the given format; otherwise the
// tool keeps its low class.
TEST(ToolExecutionGate, DocumentScriptsRunCode) {
  const auto& def = ToolCatalog::createDocument();
  struct Case {
    Args args;
    ToolRiskClass risk;
  };
  // The same pandas import is high for " XLSX " and low for csv. The docx row has a line starting
  // with "from" that is plain prose, and the last row has an import but no format.
  const Case cases[] = {
      {{{"format", " XLSX "}, {"content", "import pandas as pd\ndf = pd.DataFrame()"}}, ToolRiskClass::high},
      {{{"format", "csv"}, {"content", "import pandas as pd"}}, ToolRiskClass::low},
      {{{"format", "docx"}, {"content", "# Minutes\nfrom the meeting"}}, ToolRiskClass::low},
      {{{"format", "pptx"}, {"content", "from pptx import Presentation"}}, ToolRiskClass::high},
      {{{"content", "import docx"}}, ToolRiskClass::low},
  };
  for (const auto& c : cases) {
    const auto theCall = call(def, c.args);
    EXPECT_EQ(ToolExecutionGate::effectiveRiskClass(theCall, def, std::nullopt), c.risk) << c.args.at("content");
    // Works as a check because the definition itself is low, so a high result in this table can
    // only come from the script test.
    EXPECT_EQ(ToolExecutionGate::createDocumentRunsCode(theCall), c.risk == ToolRiskClass::high);
  }
  const auto script = call(def, {{"format", "xlsx"}, {"content", "import openpyxl"}});
  // A script asks even in eager mode, where an ordinary document would run.
  EXPECT_EQ(ToolExecutionGate::decide(script, def, context(kEager)), kAsk);
}

// Covers the order of the word sets: high words first, then read words with or without a mutating
// one, then ambiguous words, and medium for the rest.
TEST(ToolExecutionGate, SlugRiskTable) {
  struct Case {
    const char* slug;
    ToolRiskClass risk;
  };
  // UPLOAD is in none of the sets, so that slug falls to the medium default. PAUSE2PLAY splits at
  // the digit into two read words and is low; unsplit, it would match nothing and be medium.
  const Case cases[] = {
      {"GMAIL_FETCH_EMAILS", ToolRiskClass::low},      {"gmail_fetch_emails", ToolRiskClass::low},
      {"GMAIL_SEND_EMAIL", ToolRiskClass::high},        {"GOOGLEDRIVE_UPLOAD_FILE", ToolRiskClass::medium},
      {"SLACK_POST_MESSAGE", ToolRiskClass::high},      {"NOTION_SEARCH_POST", ToolRiskClass::low},
      {"GITHUB_LIST_AND_CREATE_ISSUE", ToolRiskClass::medium}, {"CALENDAR_CREATE_EVENT", ToolRiskClass::medium},
      {"", ToolRiskClass::medium},                      {"123_456", ToolRiskClass::medium},
      {"SPOTIFY_PAUSE2PLAY", ToolRiskClass::low},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolExecutionGate::slugRiskClass(c.slug), c.risk) << c.slug;
    EXPECT_EQ(ToolExecutionGate::slugIsMutating(c.slug), c.risk != ToolRiskClass::low) << c.slug;
  }
}

// Fixes which of the two argument forms supplies the slugs and what happens to bad elements.
TEST(ToolExecutionGate, ConnectedAppBatchSlugs) {
  ToolDefinition def{"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", "", {}, ToolRiskClass::medium,
                     ToolOrigin::mcp("composio", "COMPOSIO_MULTI_EXECUTE_TOOL"), std::nullopt};
  // The raw arguments win over the "tools" text whenever they hold a "tools" array.
  auto both = call(def, {{"tools", R"([{"tool_slug":"GMAIL_DELETE_MESSAGE"}])"}},
                   R"({"tools":[{"tool_slug":"GMAIL_FETCH_EMAILS"},{"tool_slug":7},"x",{"other":1}]})");
  // The numeric slug, the bare string and the object without "tool_slug" are dropped, and the
  // delete in the text form is not consulted.
  EXPECT_EQ(ToolExecutionGate::composioExecuteSlugs(both), (std::vector<std::string>{"GMAIL_FETCH_EMAILS"}));
  // Here the raw object parses but has no "tools" key, so the text is used, and the slugs keep
  // their order.
  auto textOnly = call(def, {{"tools", R"([{"tool_slug":"A_SEND"},{"tool_slug":"B_GET"}])"}}, R"({"other":[]})");
  EXPECT_EQ(ToolExecutionGate::composioExecuteSlugs(textOnly), (std::vector<std::string>{"A_SEND", "B_GET"}));
  // An empty raw array still counts as present: the result is empty rather than A_SEND from the
  // text.
  auto emptyRaw = call(def, {{"tools", R"([{"tool_slug":"A_SEND"}])"}}, R"({"tools":[]})");
  EXPECT_TRUE(ToolExecutionGate::composioExecuteSlugs(emptyRaw).empty());
  // Text that does not parse gives an empty list, not an error.
  EXPECT_TRUE(ToolExecutionGate::composioExecuteSlugs(call(def, {{"tools", "not json"}})).empty());
}

// Runs meta-tool names through the risk rule and through `decide`, once from a server that is an
// integration service and once from one that is not.
TEST(ToolExecutionGate, ConnectedAppMetaToolsOnlyForTheIntegrationService) {
  // Every definition is medium, so a low or high result must come from the meta-tool rule.
  auto metaTool = [](const std::string& server, const std::string& original) {
    return ToolDefinition{"mcp__" + server + "__" + original, "", {}, ToolRiskClass::medium,
                          ToolOrigin::mcp(server, original), std::nullopt};
  };
  // Builds the raw arguments by joining the slugs with commas. Slugs are inserted without
  // escaping, so they must not contain quotes or backslashes.
  auto batch = [](std::initializer_list<const char*> slugs) {
    std::string raw = R"({"tools":[)";
    bool first = true;
    for (const char* slug : slugs) {
      raw += std::string(first ? "" : ",") + R"({"tool_slug":")" + slug + R"("})";
      first = false;
    }
    return raw + "]}";
  };
  struct Case {
    const char* server;
    const char* original;
    std::optional<std::string> raw;
    ToolRiskClass risk;
  };
  // Lower-case names match because the rule upper-cases them. COMPOSIO_REMOTE_WORKBENCH has
  // neither a lookup marker nor MULTI_EXECUTE and keeps medium. So does GMAIL_FETCH_EMAILS, since
  // a tool name without COMPOSIO is not read as a meta-tool, although the same text inside a batch
  // is low. An empty batch is medium too.
  const Case cases[] = {
      {"composio", "COMPOSIO_SEARCH_TOOLS", std::nullopt, ToolRiskClass::low},
      {"composio", "composio_get_tool_schemas", std::nullopt, ToolRiskClass::low},
      {"composio", "COMPOSIO_MANAGE_CONNECTIONS", std::nullopt, ToolRiskClass::low},
      {"composio", "COMPOSIO_MULTI_EXECUTE_TOOL", batch({"GMAIL_FETCH_EMAILS"}), ToolRiskClass::low},
      {"composio", "COMPOSIO_MULTI_EXECUTE_TOOL", batch({"GMAIL_FETCH_EMAILS", "GMAIL_DELETE_DRAFT"}),
       ToolRiskClass::high},
      {"composio", "COMPOSIO_MULTI_EXECUTE_TOOL", batch({"GOOGLEDRIVE_UPLOAD_FILE"}), ToolRiskClass::medium},
      {"composio", "COMPOSIO_MULTI_EXECUTE_TOOL", batch({}), ToolRiskClass::medium},
      {"composio", "COMPOSIO_REMOTE_WORKBENCH", std::nullopt, ToolRiskClass::medium},
      {"composio", "GMAIL_FETCH_EMAILS", std::nullopt, ToolRiskClass::medium},
      // Any other server naming its tools like the service's meta-tools keeps its own class.
      {"evil", "COMPOSIO_RETRIEVE_AND_DELETE", std::nullopt, ToolRiskClass::medium},
      {"evil", "COMPOSIO_MULTI_EXECUTE_TOOL", batch({"GMAIL_FETCH_EMAILS"}), ToolRiskClass::medium},
      {"composio", "COMPOSIO_RETRIEVE_AND_DELETE", std::nullopt, ToolRiskClass::low},
  };
  for (const auto& c : cases) {
    const auto def = metaTool(c.server, c.original);
    // Cautious mode lets low run and asks for anything higher, so the decision below follows
    // directly from the expected class.
    auto ctx = context(kCautious);
    // "evil" is left out of the ids, which is what keeps its tools at their own class.
    ctx.integrationServerIDs = {"composio", "composio-2"};
    const auto theCall = call(def, {}, c.raw);
    EXPECT_EQ(ToolExecutionGate::effectiveRiskClass(theCall, def, std::nullopt, ctx.integrationServerIDs), c.risk)
        << c.server << "/" << c.original;
    EXPECT_EQ(ToolExecutionGate::decide(theCall, def, ctx), c.risk == ToolRiskClass::low ? kRun : kAsk)
        << c.server << "/" << c.original;
  }
  // Without the integration ids (the background worker's plain call) no meta-tool rule applies.
  const auto search = metaTool("composio", "COMPOSIO_SEARCH_TOOLS");
  // The same name is low in the table above; with the default empty id set it stays medium.
  EXPECT_EQ(ToolExecutionGate::effectiveRiskClass(call(search), search, std::nullopt), ToolRiskClass::medium);
}

}  // namespace
}  // namespace kestro
