#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "app/account_ui/on_demand_setup_sheet.h"
#include "app/account_ui/on_demand_usage_card.h"
#include "app/base/app_events.h"
#include "app/base/user_defaults.h"
#include "app/onboarding/permission_step_view.h"
#include "app/settings/preference_rules.h"
#include "app/windows/wheel_guard.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/general_pane.h"
#include "app/settings_window/integrations_pane.h"
#include "app/settings_window/memory_entity_editor.h"
#include "app/settings_window/memory_settings_view.h"
#include "app/settings_window/proactive_settings_view.h"
#include "app/settings_window/settings_controls.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_test_support.h"
#include "app/settings_window/spend_meter_view.h"
#include "app/settings_window/spending_pane.h"
#include "app/settings_window/voice_pane.h"
#include "core/fs/atomic_file.h"
#include "core/memory/memory_store.h"
#include "platform/updater.h"

namespace kestro {
namespace {

using testing::SettingsWindowRig;
using Json = nlohmann::json;

std::string text(QLabel* label) { return label->text().toStdString(); }

// Answers the open confirmation with the button titled `title`.
void answer(QMessageBox* box, const char* title) {
  ASSERT_NE(box, nullptr);
  for (QAbstractButton* b : box->buttons())
    if (b->text() == QString::fromUtf8(title)) {
      b->click();
      testing::drainEvents();
      return;
    }
  FAIL() << "no button " << title;
}

void type(QLineEdit* field, const char* typed) {
  field->setText(QString::fromUtf8(typed));
  emit field->textEdited(field->text());
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowRig rig;
  std::unique_ptr<SettingsWindowController> window;
  SettingsView& view() { return window->view(); }
  void open(SettingsPane pane = SettingsPane::mcp) {
    window = std::make_unique<SettingsWindowController>(rig.services(), pane);
    window->present();
    testing::drainEvents();
  }
};

TEST_F(SettingsWindowTest, TheWindowItsSidebarAndItsFrame) {
  open();
  EXPECT_EQ(window->windowTitle(), "Kestro Settings");
  EXPECT_EQ(window->minimumSize(), QSize(720, 640));
  EXPECT_EQ(view().selection(), SettingsPane::mcp);
  EXPECT_EQ(view().navigationTitle()->text(), "Integrations");
  EXPECT_EQ(view().subtitleText(SettingsPane::mcp), "Connect apps to start");
  EXPECT_EQ(view().subtitleText(SettingsPane::brain), "Sign in");
  EXPECT_EQ(view().subtitleText(SettingsPane::voice), "Replies on");
  EXPECT_EQ(view().subtitleText(SettingsPane::skills), "Expert briefs");
  EXPECT_EQ(view().subtitleText(SettingsPane::general), "");

  // Live: a switch elsewhere, an update found, MCP servers recounted on selection.
  rig.settings.setVoiceEnabled(false);
  EXPECT_EQ(view().subtitleText(SettingsPane::voice), "Replies off");
  rig.updates.setAvailableVersion("2.4");
  EXPECT_EQ(view().subtitleText(SettingsPane::general), "Update available");
  EXPECT_TRUE(view().subtitleHighlighted(SettingsPane::general));
  view().select(SettingsPane::voice);
  rig.mcpEnabled = 2;
  view().select(SettingsPane::mcp);
  EXPECT_EQ(view().subtitleText(SettingsPane::mcp), "2 servers");
  EXPECT_FALSE(view().integrationsPane()->emptyState()->isVisibleTo(view().integrationsPane()));

  // Closing hides; the frame is kept as data and restored by the next run's window.
  view().select(SettingsPane::brain);
  window->move(40, 50);
  window->resize(800, 700);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(view().selection(), SettingsPane::brain);
  ASSERT_TRUE(rig.defaults.dataValue(SettingsWindowController::kFrameKey).has_value());
  auto again = std::make_unique<SettingsWindowController>(rig.services(), SettingsPane::mcp);
  EXPECT_EQ(again->size(), QSize(800, 700));
}

// The badge is drawn in its level's colour: green on track (the bar keeps the accent colour
// there), orange when nearing, red when reached, and absent without a budget.
TEST_F(SettingsWindowTest, TheSpendMeterBadgeTakesItsLevelsColour) {
  struct Case {
    double spent;
    double cap;
    const char* badge;  // none: no badge shown
    QColor colour;
  };
  const Case cases[] = {
      {0, 3, "On track", SettingsColors::green()},
      {2, 3, "On track", SettingsColors::green()},
      {2.5, 3, "Nearing budget", SettingsColors::orange()},
      {3, 3, "Budget reached", SettingsColors::red()},
      {4.1, 3, "Budget reached", SettingsColors::red()},
      {1.25, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SpendMeterView meter;
    meter.setMeter(SpendMeter{.spent = c.spent, .brain = c.spent, .cap = c.cap});
    meter.badge()->ensurePolished();
    const std::string label = std::to_string(c.spent) + " of " + std::to_string(c.cap);
    EXPECT_EQ(meter.badge()->isVisibleTo(&meter), c.badge != nullptr) << label;
    if (!c.badge) continue;
    EXPECT_EQ(text(meter.badge()), c.badge) << label;
    EXPECT_EQ(meter.badge()->palette().color(meter.badge()->foregroundRole()).name(), c.colour.name()) << label;
  }
  EXPECT_NE(levelTint(SpendMeter::Level::onTrack).name(), SettingsColors::green().name()) << "the bar stays accent-coloured";
}

TEST_F(SettingsWindowTest, SpendCardMeterBudgetsAndTheCappedNotice) {
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  open(SettingsPane::spending);
  SpendingPane* pane = view().spendingPane();
  EXPECT_TRUE(view().spendCard()->isVisibleTo(window.get()));
  EXPECT_EQ(text(view().spendCard()->amount()), "$0.00");
  EXPECT_EQ(text(view().spendCard()->budgetLine()), "of $3.00 daily budget");

  // A ledger add while shown redraws the card and the meter.
  rig.ledger.add(0.5, SpendLedger::Category::voice);
  rig.ledger.add(0.7, SpendLedger::Category::brain);
  EXPECT_EQ(text(view().spendCard()->amount()), "$1.20");
  EXPECT_EQ(pane->meter()->accessibleName().toStdString(),
            "Spent $1.20 today of a $3.00 daily budget Voice (OpenAI) $0.50, Brain (Anthropic) $0.70.");
  EXPECT_EQ(text(pane->meter()->badge()), "On track");
  EXPECT_FALSE(pane->cappedNotice()->isVisibleTo(pane));

  rig.ledger.add(1.79, SpendLedger::Category::brain);  // $2.99 of $3.00
  EXPECT_EQ(text(pane->meter()->badge()), "Nearing budget");
  EXPECT_FALSE(pane->cappedNotice()->isVisibleTo(pane));
  rig.ledger.add(0.01, SpendLedger::Category::brain);
  EXPECT_EQ(text(pane->meter()->badge()), "Budget reached");
  EXPECT_TRUE(pane->cappedNotice()->isVisibleTo(pane));
  EXPECT_TRUE(pane->documentsSection()->isVisibleTo(pane));  // own-key mode in force, no key

  // Steppers: one step, the ceiling, "no limit", the per-build floor.
  pane->daily()->increment()->click();
  EXPECT_EQ(rig.settings.dailyBudgetUSD(), 3.5);
  EXPECT_EQ(pane->daily()->label()->text(), "Daily budget: $3.50");
  EXPECT_FALSE(pane->cappedNotice()->isVisibleTo(pane));
  rig.settings.setDailyBudgetUSD(50);
  EXPECT_FALSE(pane->daily()->increment()->isEnabled());
  rig.settings.setRunBudgetUSD(0);
  EXPECT_EQ(pane->perTask()->label()->text(), "Per-task budget: no limit");
  rig.settings.setCodingBuildBudgetUSD(0.5);
  EXPECT_EQ(pane->perBuild()->label()->text(), "Per-build budget: $0.50");
  EXPECT_FALSE(pane->perBuild()->decrement()->isEnabled());
  EXPECT_EQ(rig.defaults.doubleValue(AppSettings::Keys::dailyBudgetUSD), 50.0);
}

TEST_F(SettingsWindowTest, TheCappedNoticeSaysTheBudgetStopsWorkInBothModes) {
  for (LLMAccessMode mode : kAllLLMAccessModes) {
    rig.settings.setLlmAccessMode(mode);
    SettingsWindowServices services = rig.services();
    SpendingPane pane(SettingsPaneContext{.services = services});
    rig.settings.setDailyBudgetUSD(1);
    rig.ledger.add(1, SpendLedger::Category::brain);
    EXPECT_TRUE(pane.cappedNotice()->isVisibleTo(&pane));
    const auto labels = pane.cappedNotice()->findChildren<QLabel*>();
    bool found = false;
    for (QLabel* l : labels) found |= l->text() == QString::fromUtf8(SpendingPane::kCappedNotice);
    EXPECT_TRUE(found);
    EXPECT_TRUE(pane.cappedNotice()->findChildren<QPushButton*>().empty());  // no "Go to Brain & Search"
  }
}

TEST_F(SettingsWindowTest, OwnKeysAreSavedTrimmedNeverShownAndRemovedOnlyOnConfirm) {
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  open(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  EXPECT_TRUE(brain->ownKeySections()->isVisibleTo(brain));
  EXPECT_TRUE(brain->warning()->isVisibleTo(brain));
  EXPECT_EQ(brain->claudeKeyField()->echoMode(), QLineEdit::Password);

  type(brain->claudeKeyField(), " sk-ant-test \n");
  brain->claudeSave()->click();
  EXPECT_EQ(rig.keychain.load(KeychainStore::Slot::claudeBrain), std::optional<std::string>("sk-ant-test"));
  EXPECT_EQ(brain->claudeKeyField()->text(), "");
  EXPECT_EQ(text(brain->messageRow()), "Saved preferences and Claude (brain) key.");
  EXPECT_TRUE(brain->claudeSaved()->isVisibleTo(brain));
  EXPECT_FALSE(brain->howTo()->isVisibleTo(brain));
  EXPECT_FALSE(brain->warning()->isVisibleTo(brain));
  EXPECT_EQ(view().subtitleText(SettingsPane::brain), "Claude");
  for (QLineEdit* field : window->findChildren<QLineEdit*>())
    EXPECT_FALSE(field->text().contains(QStringLiteral("sk-ant-test")));

  type(brain->voiceKeyField(), "sk-voice-1");
  type(brain->claudeKeyField(), "sk-ant-two");
  brain->claudeSave()->click();
  EXPECT_EQ(text(brain->messageRow()), "Saved preferences, OpenAI (voice) key, and Claude (brain) key.");

  // A failed write: the error, the typed text kept.
  rig.secrets.failNextWrites(1);
  type(brain->claudeKeyField(), "sk-ant-three");
  brain->claudeSave()->click();
  EXPECT_EQ(text(brain->errorRow()), "Could not save the Claude (brain) key to the keyring.");
  EXPECT_FALSE(brain->messageRow()->isVisibleTo(brain));
  EXPECT_EQ(brain->claudeKeyField()->text(), "sk-ant-three");

  // Paste trims; an empty clipboard changes nothing.
  rig.clipboard.preset(std::nullopt);
  brain->pasteClaudeKey()->click();
  EXPECT_EQ(brain->claudeKeyField()->text(), "sk-ant-three");
  rig.clipboard.preset("  sk-pasted\n");
  brain->pasteClaudeKey()->click();
  EXPECT_EQ(brain->claudeKeyField()->text(), "sk-pasted");

  // Removal only on confirm.
  brain->removeClaudeKey()->click();
  EXPECT_EQ(view().confirmation()->text().toStdString(),
            "Remove the saved CLAUDE (brain) key from this computer\u2019s keyring?");
  answer(view().confirmation(), "Cancel");
  EXPECT_TRUE(rig.keychain.load(KeychainStore::Slot::claudeBrain).has_value());
  brain->removeClaudeKey()->click();
  answer(view().confirmation(), "Remove Key");
  EXPECT_FALSE(rig.keychain.load(KeychainStore::Slot::claudeBrain).has_value());
  EXPECT_EQ(text(brain->messageRow()), "Claude (brain) key removed from the keyring.");
  EXPECT_FALSE(brain->removeClaudeKey()->isVisibleTo(brain));
}

TEST_F(SettingsWindowTest, AHalfTypedAccountAddressIsNeverStored) {
  open(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  const std::string before = rig.settings.kestroAPIBaseURL();
  type(brain->addressField(), "htp:/x");
  EXPECT_EQ(rig.settings.kestroAPIBaseURL(), before);
  rig.settings.setBrainModel(BrainModel::opus);  // a redraw for another reason keeps the draft
  EXPECT_EQ(brain->addressField()->text(), "htp:/x");
  brain->saveURL()->click();
  EXPECT_EQ(rig.settings.kestroAPIBaseURL(), before);
  EXPECT_EQ(rig.defaults.stringValue(AppSettings::Keys::kestroAPIBaseURL).value_or(before), before);
  EXPECT_EQ(text(brain->accountStatus()), preference::accountAddressRefusal());  // beside the field
  EXPECT_EQ(brain->addressField()->text(), "htp:/x");  // the draft stays for correcting
  type(brain->addressField(), (before + "/").c_str());
  brain->saveURL()->click();
  EXPECT_FALSE(brain->errorRow()->isVisibleTo(brain));
  EXPECT_EQ(rig.settings.kestroAPIBaseURL(), before);
  EXPECT_EQ(brain->addressField()->text().toStdString(), before);
}

// A refused address is never stored: not by the Save that refused it, not by any Save of the own
// keys after a switch (one with nothing typed included), not back on the account. The refusal
// goes with the address field and never stands on the own-key view, which has none.
TEST_F(SettingsWindowTest, ARefusedAccountAddressStaysUnsavedThroughAModeSwitchAndEverySave) {
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  open(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  const std::string before = rig.settings.kestroAPIBaseURL();
  auto stored = [&] { return rig.defaults.stringValue(AppSettings::Keys::kestroAPIBaseURL).value_or(before); };
  type(brain->addressField(), "ftp://127.0.0.1/x");
  brain->saveURL()->click();
  EXPECT_EQ(text(brain->accountStatus()), preference::accountAddressRefusal());
  EXPECT_TRUE(brain->accountStatus()->isVisibleTo(brain));
  EXPECT_FALSE(brain->errorRow()->isVisibleTo(brain));
  EXPECT_EQ(stored(), before);

  // The own keys: the address field goes out of view, and its draft and refusal with it.
  emit brain->access()->chosen(0);
  testing::drainEvents();
  ASSERT_TRUE(brain->ownKeySections()->isVisibleTo(brain));
  EXPECT_FALSE(brain->errorRow()->isVisibleTo(brain));
  EXPECT_EQ(rig.settings.saveError(), std::nullopt);
  std::vector<QPushButton*> saves;
  for (QPushButton* b : brain->ownKeySections()->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Save")) saves.push_back(b);
  ASSERT_EQ(saves.size(), 4u);  // voice, brain, web search, humanizer
  for (QPushButton* save : saves) {
    save->click();
    EXPECT_EQ(text(brain->messageRow()), AppSettings::kNothingToSave) << "no key was typed";
    EXPECT_EQ(rig.settings.kestroAPIBaseURL(), before);
    EXPECT_EQ(stored(), before);
  }
  emit brain->searchKeyField()->returnPressed();
  EXPECT_EQ(stored(), before);

  // Back on the account: its stored address, no refusal, and its Save keeps it.
  emit brain->access()->chosen(1);
  testing::drainEvents();
  EXPECT_EQ(brain->addressField()->text().toStdString(), before);
  EXPECT_FALSE(brain->errorRow()->isVisibleTo(brain));
  for (QPushButton* b : brain->managedSections()->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Save URL")) b->click();
  EXPECT_EQ(rig.settings.saveError(), std::nullopt);
  EXPECT_EQ(rig.settings.kestroAPIBaseURL(), before);
  EXPECT_EQ(stored(), before);
}

TEST_F(SettingsWindowTest, SignOutAsksThenSignsOutThenAsksForTheSignInWindowOnce) {
  rig.storeSlot(rig.issued("u1", 3600));
  rig.settings.save();
  ASSERT_TRUE(rig.settings.hasKestroSessionSaved());
  open(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  EXPECT_TRUE(brain->managedSections()->isVisibleTo(brain));
  EXPECT_EQ(view().subtitleText(SettingsPane::brain), "Signed in");
  EXPECT_TRUE(view().planCard()->isVisibleTo(window.get()));
  int signInRequests = 0;
  auto c = QObject::connect(&AppEvents::instance(), &AppEvents::presentSignInRequested, [&] { ++signInRequests; });
  brain->signOut()->click();
  EXPECT_EQ(view().confirmation()->text(), "Sign out of Kestro on this computer?");
  answer(view().confirmation(), "Cancel");
  EXPECT_TRUE(rig.settings.hasKestroSessionSaved());
  brain->signOut()->click();
  answer(view().confirmation(), "Sign out");
  ASSERT_TRUE(testing::waitUntil([&] { return signInRequests == 1; }));
  QObject::disconnect(c);
  EXPECT_FALSE(rig.settings.hasKestroSessionSaved());
  bool revoked = false;
  for (const auto& r : rig.service.requests()) revoked |= r.path.find("signout") != std::string::npos;
  EXPECT_TRUE(revoked);
  EXPECT_TRUE(view().spendCard()->isVisibleTo(window.get()));
  EXPECT_EQ(signInRequests, 1);
}

TEST_F(SettingsWindowTest, AnExpiredSessionOnAppearanceIsSaidAndTheSignedOutFormShown) {
  rig.storeSlot(ManagedSession{"at", "rt-unknown", "u1", "a@example.com", rig.clock.now() - std::chrono::seconds(1)});
  rig.operations.syncManagedSessionFromKeychain();
  ASSERT_TRUE(rig.settings.hasKestroSessionSaved());
  open(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  ASSERT_TRUE(testing::waitUntil([&] { return !rig.settings.hasKestroSessionSaved(); }));
  EXPECT_EQ(text(brain->errorRow()), "Your Kestro session expired. Sign in again.");
  EXPECT_EQ(text(brain->accountStatus()), "Your Kestro session expired. Sign in again.");
  EXPECT_TRUE(brain->signIn()->isVisibleTo(brain));
  EXPECT_FALSE(brain->signOut()->isVisibleTo(brain));
}

TEST_F(SettingsWindowTest, TheManagedPlanCardComesFromTheUsageServiceAndTheOwnKeyTurnsItIntoTheSpendCard) {
  rig.storeSlot(rig.issued("u1", 3600));
  rig.settings.save();
  open(SettingsPane::spending);
  ASSERT_TRUE(view().planCard()->isVisibleTo(window.get()));
  ASSERT_TRUE(testing::waitUntil([&] { return view().planCard()->amount()->isVisibleTo(window.get()); }));
  EXPECT_EQ(text(view().planCard()->amount()), "$1.25 of $10.00");
  bool asked = false;
  for (const auto& r : rig.service.requests()) asked |= r.path == "/api/usage";
  EXPECT_TRUE(asked);
  EXPECT_TRUE(view().spendingPane()->monthSection()->isVisibleTo(view().spendingPane()));
  EXPECT_EQ(view().spendingPane()->todaySection()->title(), "Today on this computer");

  // The own key saved in own-key mode: the spend card and the local wording.
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  rig.settings.setClaudeKeyInput("sk-ant-own");
  rig.settings.save();
  EXPECT_TRUE(view().spendCard()->isVisibleTo(window.get()));
  EXPECT_FALSE(view().planCard()->isVisibleTo(window.get()));
  EXPECT_FALSE(view().spendingPane()->monthSection()->isVisibleTo(view().spendingPane()));
  EXPECT_EQ(view().spendingPane()->todaySection()->title(), "Today");
}

TEST_F(SettingsWindowTest, TheBrainPanesFourLayouts) {
  struct Case {
    const char* name;
    LLMAccessMode mode;
    bool signedIn;
    std::optional<std::string> email;
    bool warning, managed, signInButton;
    const char* signedInLabel;
  };
  const Case cases[] = {
      {"managed, signed out", LLMAccessMode::kestroManaged, false, std::nullopt, true, true, true, ""},
      {"managed, signed in", LLMAccessMode::kestroManaged, true, "ann@example.com", false, true, false,
       "\u2714  Signed in as ann@example.com"},
      {"managed, no e-mail known", LLMAccessMode::kestroManaged, true, std::nullopt, false, true, false,
       "\u2714  Signed in to Kestro (session saved in the keyring)."},
      {"own key, none saved", LLMAccessMode::bringYourOwnKey, true, "ann@example.com", true, false, false, ""},
  };
  SettingsWindowServices services = rig.services();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.settings.setLlmAccessMode(c.mode);
    rig.settings.setHasKestroSessionSaved(c.signedIn);
    rig.settings.setKestroSignedInEmail(c.email);
    BrainPane pane(SettingsPaneContext{.services = services});
    EXPECT_EQ(pane.warning()->isVisibleTo(&pane), c.warning);
    EXPECT_EQ(pane.managedSections()->isVisibleTo(&pane), c.managed);
    EXPECT_EQ(pane.ownKeySections()->isVisibleTo(&pane), !c.managed);
    EXPECT_EQ(pane.signIn()->isVisibleTo(&pane), c.signInButton);
    EXPECT_EQ(pane.signOut()->isVisibleTo(&pane), c.managed && c.signedIn);
    if (c.managed && c.signedIn) EXPECT_EQ(text(pane.signedInLabel()), c.signedInLabel);
    EXPECT_EQ(pane.access()->selected(), c.mode == LLMAccessMode::bringYourOwnKey ? 0 : 1);
    rig.settings.setKestroAuthBusy(true);
    EXPECT_FALSE(pane.signOut()->isEnabled());
    rig.settings.setKestroAuthBusy(false);
  }
}

// The voice key's status line follows the plan's voice: used up, it says so (and how live voice
// goes on) until the pause lifts, whatever lifted it.
TEST_F(SettingsWindowTest, TheVoiceLineFollowsThePlansUsedUpVoice) {
  bool usedUp = true;
  SettingsWindowServices services = rig.services();
  services.planVoiceUsedUp = [&] { return usedUp; };
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  rig.settings.setHasKestroSessionSaved(true);
  BrainPane pane(SettingsPaneContext{.services = services});
  EXPECT_EQ(text(pane.voiceStatus()), BrainPane::kPlanVoiceUsedUp);
  usedUp = false;
  pane.refresh();
  EXPECT_EQ(text(pane.voiceStatus()), "\u2714  Voice is running on your Kestro plan.");
  // An own key, or no account, say what they always say.
  usedUp = true;
  rig.settings.setHasAPIKeySaved(true);
  EXPECT_EQ(text(pane.voiceStatus()),
            "Key saved in the keyring \u2713 \u2014 voice runs on your own OpenAI account.");
  rig.settings.setHasAPIKeySaved(false);
  rig.settings.setHasKestroSessionSaved(false);
  EXPECT_EQ(text(pane.voiceStatus()), "\u26A0  No OpenAI key saved yet \u2014 voice needs this.");
}

// General → Browser pages: the port the Smart Reader reads the browser through is set here (the
// preference itself), and the command that starts the browser with it stands below, copyable.
TEST_F(SettingsWindowTest, TheBrowsersPortIsSetInGeneralWithTheCommandThatStartsTheBrowser) {
  std::vector<int> asked;
  SettingsWindowServices services = rig.services();
  services.browserLaunchCommand = [&](int port) {
    asked.push_back(port);
    return "chromium --remote-debugging-port=" + std::to_string(port) + " --user-data-dir=/p";
  };
  window = std::make_unique<SettingsWindowController>(std::move(services), SettingsPane::general);
  window->present();
  testing::drainEvents();
  GeneralPane* general = view().generalPane();
  EXPECT_EQ(general->browserPort()->value(), 0);
  EXPECT_EQ(general->browserPort()->text(), "Off");
  EXPECT_EQ(text(general->browserCaption()), GeneralPane::kBrowserPortOff);
  EXPECT_EQ(general->browserCommandCard(), nullptr);

  general->browserPort()->setValue(9222);
  testing::drainEvents();
  EXPECT_EQ(rig.settings.browserDevToolsPort(), 9222);
  EXPECT_EQ(rig.defaults.integerValue("Kestro.browserDevToolsPort"), 9222);
  EXPECT_FALSE(general->browserCaption()->isVisibleTo(general));
  ASSERT_NE(general->browserCommandCard(), nullptr);
  QPushButton* copy = nullptr;
  for (QPushButton* b : general->browserCommandCard()->findChildren<QPushButton*>())
    if (b->text() == PermissionStepsCard::kCopyTitle) copy = b;
  ASSERT_NE(copy, nullptr);
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "chromium --remote-debugging-port=9222 --user-data-dir=/p");
  testing::drainEvents();
  EXPECT_GE(copy->width(), copy->sizeHint().width()) << "\u201cCopied\u201d is cut";
  if (const QByteArray dir = qgetenv("KESTRO_SETTINGS_SNAPSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(QString::fromUtf8(dir));
    general->browserPort()->parentWidget()->parentWidget()->grab().save(QString::fromUtf8(dir) +
                                                                         QStringLiteral("/general-browser-pages.png"));
  }

  // Set elsewhere (the preference): the field and the command follow; off again, no command.
  rig.settings.setBrowserDevToolsPort(9333);
  testing::drainEvents();
  EXPECT_EQ(general->browserPort()->value(), 9333);
  ASSERT_NE(general->browserCommandCard(), nullptr);
  EXPECT_EQ(asked.back(), 9333);
  general->browserPort()->setValue(0);
  testing::drainEvents();
  EXPECT_EQ(rig.settings.browserDevToolsPort(), 0);
  EXPECT_EQ(general->browserCommandCard(), nullptr);
}

// At the window's smallest, no button of any pane (either access mode) is narrower than its words.
TEST_F(SettingsWindowTest, NoButtonIsCutAtTheWindowsSmallestSize) {
  open(SettingsPane::brain);
  window->resize(SettingsWindowController::kMinimumWidth, SettingsWindowController::kMinimumHeight);
  for (LLMAccessMode mode : {LLMAccessMode::kestroManaged, LLMAccessMode::bringYourOwnKey}) {
    rig.settings.setLlmAccessMode(mode);
    for (SettingsPane pane : kAllSettingsPanes) {
      view().select(pane);
      testing::drainEvents();
      QWidget* shown = view().pane(pane);
      for (QPushButton* b : shown->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(shown) || b->text().isEmpty()) continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << title(pane) << ": " << b->text().toStdString();
      }
      // A picture of each, for a look.
      if (const QByteArray dir = qgetenv("KESTRO_SETTINGS_SNAPSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        window->grab().save(QString::fromUtf8(dir) + QStringLiteral("/smallest-%1-%2.png")
                                                          .arg(QString::fromStdString(std::string(title(pane))))
                                                          .arg(mode == LLMAccessMode::kestroManaged ? "plan" : "own-key"));
      }
    }
  }
}

TEST_F(SettingsWindowTest, TheOwnKeyCardOpensTheSetupSheetAndTheLocationSwitchSaysWhatTheProviderAnswers) {
  SettingsWindowServices services = rig.services();
  services.onDemandSetup = [this] {
    return std::make_unique<OnDemandSetupServices>(OnDemandSetupServices{
        rig.settings, []() -> QCoro::Task<LLMResult<LLMReply>> { co_return LLMReply{}; }, rig.clipboard,
        [](const std::string&) {}});
  };
  services.locationAnswer = [] { return std::optional<std::string>("Kestro places you in Lisbon, Portugal."); };
  window = std::make_unique<SettingsWindowController>(std::move(services), SettingsPane::brain);
  window->present();
  for (QPushButton* b : view().brainPane()->usageCard()->findChildren<QPushButton*>())
    if (b->text().startsWith(QStringLiteral("Set up your own key"))) b->click();
  ASSERT_NE(view().onDemandSheet(), nullptr);
  EXPECT_TRUE(view().onDemandSheet()->isVisible());
  static_cast<QDialog*>(view().onDemandSheet())->reject();  // Escape: the presenter's onClose
  testing::drainEvents();
  EXPECT_EQ(view().onDemandSheet(), nullptr);
  EXPECT_EQ(text(view().integrationsPane()->locationAnswer()), "Kestro places you in Lisbon, Portugal.");
}

TEST_F(SettingsWindowTest, VoiceSlidersAreWholeSteps) {
  open(SettingsPane::voice);
  VoicePane* voice = view().voicePane();
  EXPECT_EQ(voice->volumeLabel()->text(), "80%");
  EXPECT_EQ(voice->speedLabel()->text(), "1.00x");
  for (int i = 0; i < 7; ++i) voice->volume()->triggerAction(QSlider::SliderSingleStepSub);
  EXPECT_EQ(rig.settings.ttsVolume(), 0.45);
  EXPECT_EQ(voice->volumeLabel()->text(), "45%");
  voice->speed()->triggerAction(QSlider::SliderSingleStepAdd);
  EXPECT_EQ(rig.settings.speechSpeed(), 1.05);
  EXPECT_EQ(voice->speedLabel()->text(), "1.05x");
  for (int k = 0; k <= 20; ++k) EXPECT_EQ(VoicePane::volumeText(k / 20.0), QString::number(k * 5) + "%");
  rig.settings.setMicMuted(true);  // written elsewhere: shown here
  EXPECT_TRUE(voice->micMuted()->isChecked());
}

TEST_F(SettingsWindowTest, GeneralUpdatesAndIntegrationsSuggestions) {
  rig.updateAnswer = "Checking for updates isn't available on Linux.";
  open(SettingsPane::general);
  GeneralPane* general = view().generalPane();
  general->checkNow()->click();
  EXPECT_EQ(text(general->checkAnswer()), "Checking for updates isn't available on Linux.");
  EXPECT_FALSE(general->updateNotice()->isVisibleTo(general));
  rig.updates.setAvailableVersion("2.4");
  EXPECT_TRUE(general->updateNotice()->isVisibleTo(general));
  EXPECT_EQ(text(general->noticeTitle()), "Update available \u2014 Kestro 2.4");
  EXPECT_FALSE(general->checkNow()->isVisibleTo(general));
  general->automaticUpdates()->click();
  EXPECT_EQ(text(general->noticeText()), "This notice stays until you're on the new version. Install now, or flip the "
                                         "switch below and Kestro will handle future ones itself.");
  general->answerStyle()->segment(2)->click();
  EXPECT_EQ(rig.defaults.stringValue(AppSettings::Keys::answerStyle), "detailed");
  EXPECT_EQ(text(general->answerCaption()), "Walks through reasoning when useful.");

  IntegrationsPane* integrations = view().integrationsPane();
  rig.settings.suppressSuggestion("a");
  rig.settings.suppressSuggestion("b");
  EXPECT_EQ(integrations->resetSuggestions()->text(), "Reset dismissed suggestions (2)");
  integrations->resetSuggestions()->click();
  EXPECT_FALSE(integrations->resetSuggestions()->isVisibleTo(integrations));
}

// On Linux nothing updates Kestro by itself: neither the automatic-updates switch nor "Check for
// updates now" is shown, only the sentence that names who does, instead of controls that do
// nothing.
TEST_F(SettingsWindowTest, TheAutomaticUpdatesSwitchIsUnavailableWhereTheUpdaterIs) {
  std::unique_ptr<platform::Updater> updater = platform::makeSystemUpdater();
  UpdateController controller(*updater, rig.defaults, rig.updates, nullptr);
  controller.wireStatus();
  SettingsWindowServices services = rig.services();
  services.checkForUpdates = [&controller] { return controller.checkForUpdates(); };
  window = std::make_unique<SettingsWindowController>(std::move(services), SettingsPane::general);
  window->present();
  testing::drainEvents();
  GeneralPane* general = view().generalPane();
  const std::string sentence = platform::kUpdatesUnavailableOnLinux;
  EXPECT_NE(sentence.find("package manager"), std::string::npos);
  EXPECT_FALSE(general->automaticUpdates()->isVisibleTo(general));
  EXPECT_FALSE(general->checkNow()->isVisibleTo(general));
  EXPECT_TRUE(general->automaticCaption()->isVisibleTo(general));
  EXPECT_EQ(text(general->automaticCaption()), sentence);
  EXPECT_EQ(controller.checkForUpdates(), std::optional<std::string>(sentence));

  // Where an updater works, the switch and the button are back, with their own caption.
  rig.updates.setUnavailableReason(std::nullopt);
  EXPECT_TRUE(general->automaticUpdates()->isVisibleTo(general));
  EXPECT_TRUE(general->checkNow()->isVisibleTo(general));
  EXPECT_EQ(general->automaticUpdates()->isChecked(), rig.updates.automaticUpdatesEnabled());
  EXPECT_NE(text(general->automaticCaption()), sentence);
}

TEST_F(SettingsWindowTest, ProactiveHoursModesAndCap) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  for (int h = 4; h <= 11; ++h)
    EXPECT_EQ(ProactiveSettingsView::hourLabel(h, us).replace(QChar(0x202F), QChar(' ')), QStringLiteral("%1:00 AM").arg(h));
  // Hours and minutes only, also where the short format carries seconds.
  EXPECT_EQ(ProactiveSettingsView::hourLabel(7, QLocale::c()), QStringLiteral("07:00"));
  EXPECT_EQ(ProactiveSettingsView::hourLabel(7, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("07:00"));
  rig.settings.setProactiveMode(ProactiveMode::actWithinCaps);
  rig.settings.setNightShiftBudgetUSD(0.05);
  ProactiveSettingsView view(rig.settings);
  EXPECT_EQ(view.mode()->selected(), -1);
  EXPECT_EQ(text(view.modeText()), "Kestro continues stalled work itself within your limits, then tells you what it "
                                   "did. Arrives with Overnight mode.");
  EXPECT_TRUE(text(view.cap()).find("Capped at $0.05 a night.") != std::string::npos);
  view.hour()->activated(5);
  EXPECT_EQ(rig.settings.morningDraftHour(), 9);
  view.mode()->segment(1)->click();
  EXPECT_EQ(rig.settings.proactiveMode(), ProactiveMode::suggestOnly);
  EXPECT_EQ(view.maxItems()->label()->text(), "Up to 3 ideas a morning");
  view.morningDrafts()->click();
  EXPECT_FALSE(view.morningRows()->isVisibleTo(&view));
}

// With the account's card in the pane (the application places it while signed in), its "Sign out"
// is the only one: the subscription section's own button goes, and comes back without the card.
TEST_F(SettingsWindowTest, SignedInTheBrainPaneOffersOneSignOut) {
  SettingsWindowServices services = rig.services();
  services.accountSection = [](QWidget* parent) -> QWidget* {
    auto* card = new QWidget(parent);
    new QPushButton(QStringLiteral("Sign out"), card);
    return card;
  };
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.settings.setHasKestroSessionSaved(true);
  BrainPane pane(SettingsPaneContext{.services = services});
  auto signOuts = [&] {
    int n = 0;
    for (QPushButton* b : pane.findChildren<QPushButton*>())
      n += b->text().startsWith(QStringLiteral("Sign out")) && b->isVisibleTo(&pane);
    return n;
  };
  ASSERT_NE(pane.accountCard(), nullptr);
  EXPECT_EQ(signOuts(), 1);
  EXPECT_FALSE(pane.signOut()->isVisibleTo(&pane));

  services.accountSection = nullptr;
  BrainPane withoutCard(SettingsPaneContext{.services = services});
  EXPECT_TRUE(withoutCard.signOut()->isVisibleTo(&withoutCard));
}

// The selected spend card stays readable on the selection's colour: no grey line, no blue fill on
// the blue.
TEST_F(SettingsWindowTest, TheSelectedSidebarCardTakesTheSelectionsColours) {
  rig.settings.setDailyBudgetUSD(10);
  open(SettingsPane::spending);
  SidebarSpendCard* card = view().spendCard();
  ASSERT_TRUE(card->isVisibleTo(window.get()));
  EXPECT_TRUE(card->isSelected());
  const QString onSelection = card->palette().color(QPalette::HighlightedText).name();
  EXPECT_TRUE(card->budgetLine()->styleSheet().contains(onSelection)) << card->budgetLine()->styleSheet().toStdString();
  EXPECT_FALSE(card->bar()->styleSheet().contains(QColor(0x0A, 0x84, 0xFF).name()))
      << card->bar()->styleSheet().toStdString();
  view().select(SettingsPane::general);
  EXPECT_FALSE(card->isSelected());
  EXPECT_TRUE(card->budgetLine()->styleSheet().contains(SettingsColors::secondary().name()));
  EXPECT_TRUE(card->bar()->styleSheet().contains(QColor(0x0A, 0x84, 0xFF).name()));
}

// A wheel passing over a value box, list box or slider on its way down a pane scrolls the pane and
// changes no setting (the morning drafts' hour was changed and saved that way); a control the user
// clicked into still takes the wheel.
TEST_F(SettingsWindowTest, AWheelOverAControlWithoutTheKeyboardScrollsThePaneAndChangesNothing) {
  WheelGuard::install();
  rig.settings.setMorningDraftsEnabled(true);  // "Show them from" shows
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);  // the brain model's list box shows
  open(SettingsPane::mcp);
  const int hourBefore = rig.settings.morningDraftHour();
  auto wheel = [](QWidget* control, int delta) {
    const QPointF at = QRectF(control->rect()).center();
    QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(control, &event);
  };
  auto preferences = [&] { return fs::readFile(rig.defaults.path()).value_or(""); };
  std::vector<std::string> wheeled;
  int scrolledPanes = 0;
  for (SettingsPane pane : kAllSettingsPanes) {
    view().select(pane);
    testing::drainEvents();
    QWidget* page = view().currentPane();
    auto* area = page->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr) << title(pane);
    bool scrolled = false;
    for (QWidget* control : page->findChildren<QWidget*>()) {
      if (!WheelGuard::guards(control) || !control->isVisibleTo(page)) continue;
      EXPECT_NE(control->focusPolicy(), Qt::WheelFocus) << "a wheel would give it the keyboard";
      area->verticalScrollBar()->setValue(0);
      const std::string before = preferences();
      wheel(control, -120);  // down
      wheel(control, -120);
      EXPECT_EQ(preferences(), before) << title(pane) << ": " << control->accessibleName().toStdString();
      scrolled |= area->verticalScrollBar()->value() > 0;
      wheeled.push_back(control->accessibleName().toStdString());
    }
    scrolledPanes += scrolled;
  }
  // The hour, the brain model and the two sliders at least.
  EXPECT_GE(wheeled.size(), 4u);
  for (const char* name : {"Show them from", "Brain model"})
    EXPECT_NE(std::find(wheeled.begin(), wheeled.end(), name), wheeled.end()) << name;
  EXPECT_GE(scrolledPanes, 2) << "the panes under the controls scrolled";
  EXPECT_EQ(rig.settings.morningDraftHour(), hourBefore);

  // Clicked into, the hour takes the wheel.
  view().select(SettingsPane::mcp);
  testing::drainEvents();
  auto* hour = view().integrationsPane()->findChild<QComboBox*>();
  ASSERT_NE(hour, nullptr);
  QApplication::setActiveWindow(window.get());
  hour->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(testing::waitUntil([&] { return hour->hasFocus(); }));
  wheel(hour, -120);
  EXPECT_NE(rig.settings.morningDraftHour(), hourBefore);
}

}  // namespace
}  // namespace kestro
