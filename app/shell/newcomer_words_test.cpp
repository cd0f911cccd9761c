// The sentences a newcomer meets where something failed, is missing or must be done (a tool step
// that failed, the spent budget, the Smart Reader without the browser's port, Integrations' trust
// words, a refused address, the tray and its alerts, the settings' status lines): none shows the
// program's insides. Each is taken from the code that says it, and read by rules of this test's
// own: no name joined by underscores, preference key, command-line option, address, code or word
// of the program's. And the spent budget stands whole in the panel's error caption.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/account/settings_account_operations.h"
#include "app/automation/browser_bridge.h"
#include "app/hud/dovori_caption.h"
#include "app/hud/kestro_palette.h"
#include "app/settings/app_settings.h"
#include "app/settings/preference_rules.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/general_pane.h"
#include "app/shell/app_delegate.h"
#include "app/shell/status_menu.h"
#include "app/testing/event_loop.h"
#include "core/mcp/mcp_server_form.h"
#include "core/reader/window_summary.h"
#include "core/session/session_texts.h"
#include "core/text/regex.h"
#include "core/tools/tool_failure_wording.h"
#include "platform/messages_store.h"

namespace kestro {
namespace {

struct Sentence {
  std::string where;
  std::string text;
};

std::vector<Sentence> sentences() {
  std::vector<Sentence> out = {
      {"the model picks a tool Kestro lacks", std::string(ToolFailureWording::unknownTool)},
      {"a tool's message written for the model",
       ToolFailureWording::forUser(ToolCall("c", "screen_act", {}, ToolOrigin::builtin(), std::nullopt),
                                   "screen_act needs a numeric 'snapshot_id' from a recent screen_snapshot.")},
      {"a tool's message naming a preference",
       ToolFailureWording::forUser(ToolCall("c", "highlight_article", {}, ToolOrigin::builtin(), std::nullopt),
                                   "Set Kestro.browserDevToolsPort first.")},
      {"the spent budget", SessionTexts::budgetRefusal(3)},
      {"the Smart Reader without the browser's port", BrowserBridge::unavailableMessage()},
      {"the summary without readable text",
       ScreenSummarizerError{ScreenSummarizerError::Kind::managedNeedsReadableText}.description()},
      {"General: the browser's port off", GeneralPane::kBrowserPortOff},
      {"General: the step above the browser's command", GeneralPane::kBrowserCommandStep},
      {"Messages without a database", platform::MessagesStore::notConfiguredMessage()},
      {"a refused Kestro API URL", preference::accountAddressRefusal()},
      {"the connection test answered", AppDelegate::kAssistantAnswered},
      {"the connection test failed", AppDelegate::kAssistantUnreachable},
      {"the receipts folder without a file manager", AppDelegate::kReceiptsFolderUnopened},
      {"a key section's Save with no key typed", AppSettings::kNothingToSave},
      {"the plan's voice used up", BrainPane::kPlanVoiceUsedUp},
      {"signed out", SettingsAccountOperations::kSignedOut},
  };
  for (bool eager : {false, true})
    for (bool always : {false, true}) {
      out.push_back({"Integrations' caption", MCPServerForm::scopeCaption(eager, always)});
      for (std::optional<MCPServerScope> scope :
           {std::optional<MCPServerScope>(), std::optional(MCPServerScope::readOnly),
            std::optional(MCPServerScope::mutatesUser), std::optional(MCPServerScope::network)})
        out.push_back({"Integrations' trust line", MCPServerForm::scopeText(scope, eager, always)});
      for (auto choice : {MCPServerForm::ScopeChoice::unspecified, MCPServerForm::ScopeChoice::readOnly,
                          MCPServerForm::ScopeChoice::mutatesUser, MCPServerForm::ScopeChoice::network})
        out.push_back({"the server form's trust choice", MCPServerForm::scopeChoiceLabel(choice, eager, always)});
    }
  StatusMenu menu({}, "");
  for (QAction* entry : menu.menu()->actions())
    if (!entry->isSeparator()) out.push_back({"the tray", entry->text().toStdString()});
  return out;
}

// What gives a sentence away as the program's, by this test's own reading.
struct Tell {
  const char* what;
  const char* pattern;
};
constexpr Tell kTells[] = {
    {"a name joined by underscores", R"(\b[A-Za-z0-9]+_[A-Za-z0-9_]+\b)"},
    {"a preference key", R"(\bKestro\.[a-z])"},
    {"a command-line option", R"((?:^|\s)--?[a-z])"},
    {"an address", R"((?:https?|wss?)://[A-Za-z0-9\[]|localhost|\b127\.0\.0\.1\b)"},
    {"code", R"(`)"},
    {"an argument's name in quotes", R"((?<![A-Za-z])'[a-z_]+')"},
    {"a word of the program's", R"(\b(?:LLM|HUD|JSON|MCP|DevTools|stdio|read_only|mutates_user)\b)"},
};

TEST(NewcomerWords, NoSentenceShowsTheProgramsInsides) {
  testing::ensureCoreApplication();
  const std::vector<Sentence> all = sentences();
  ASSERT_GT(all.size(), 40u);
  for (const Sentence& s : all) {
    EXPECT_FALSE(s.text.empty()) << s.where;
    for (const Tell& tell : kTells)
      EXPECT_FALSE(text::Regex(tell.pattern).search(s.text)) << s.where << " shows " << tell.what << ": " << s.text;
  }
}

// The caption beside its "ERROR" tag takes three lines: the spent budget, whatever the cap, is read
// to its end there, its way out included.
TEST(NewcomerWords, TheSpentBudgetStandsWholeInThePanelsCaption) {
  testing::ensureCoreApplication();
  for (double cap : {0.5, 3.0, 12.25, 50.0}) {
    const QString sentence = QString::fromStdString(SessionTexts::budgetRefusal(cap));
    DovoriCaption caption(sentence, QStringLiteral("ERROR"), KestroPalette::fault(), 270);
    const QStringList lines = caption.visibleLines(270);
    EXPECT_LE(lines.size(), DovoriCaption::kMaxLines) << cap;
    EXPECT_EQ(lines.join(QLatin1Char(' ')), sentence.simplified()) << "cut at " << cap << ": "
                                                                    << lines.join(QStringLiteral(" | ")).toStdString();
  }
}

}  // namespace
}  // namespace kestro
