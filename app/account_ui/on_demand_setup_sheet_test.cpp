// The own-key sheet over the real settings and language-model service, against the fake Messages
// API on 127.0.0.1 (TLS): the pasted key, the switch and the test request, the four phases, and
// what stays in force when the test fails, also when it ends after the sheet was put away.

#include "app/account_ui/on_demand_setup_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/account/account_test_support.h"
#include "app/account_ui/account_ui_test_support.h"
#include "platform/sim/sim_clipboard.h"
#include "app/llm/llm_test_support.h"
#include "app/testing/secret_canary.h"
#include "platform/clipboard.h"

namespace kestro {
namespace {

using Phase = OnDemandSetupSheet::Phase;
using testing::FakeMessagesApi;
using testing::FakeResponse;
using testing::SseScript;

// A key that must never reach a file: the temporary home fails the test if it finds it.
const std::string kBadKey = testing::canarySecret("ownkey");
const char* kBillingHint = "Double-check you copied the whole key and that your Anthropic account has billing credit.";

// The settings, the secret store (whose writes can be refused) and the model service over the
// fake Messages API.
struct SheetRig {
  SheetRig() : defaults(home.path() / "defaults.json") {
    testing::useKestroLook();
    bool loaded = settings.isKeychainLoaded();
    auto c = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return loaded; }));
    QObject::disconnect(c);
  }
  bool started = (testing::ensureCoreApplication(), true);
  testing::TempHome home;
  UserDefaults defaults;
  testing::CountingSecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  AppSettings settings{defaults, keychain, clock};
  FakeMessagesApi api;
  HttpClient http{HttpClient::Options{api.caCertificates()}};
  platform::SimOnDeviceModel onDevice;
  testing::ScriptedSessionTokens session;
  LLMCompletionService llm{{.settings = settings,
                            .keychain = keychain,
                            .http = http,
                            .session = session,
                            .onDeviceModel = onDevice,
                            .scheduler = scheduler,
                            .clock = clock,
                            .anthropicBaseURL = api.baseURL(),
                            .documents = nullptr,
                            .onQuotaFallback = {}}};
  platform::SimClipboard clipboard;
  std::vector<std::string> opened;
  int closes = 0;

  std::unique_ptr<OnDemandSetupSheet> sheet() {
    OnDemandSetupServices services{settings, [this] { return llm.sendTestPrompt(); }, clipboard,
                                   [this](const std::string& url) { opened.push_back(url); }};
    auto s = std::make_unique<OnDemandSetupSheet>(std::move(services), [this] { ++closes; });
    s->show();
    return s;
  }
  std::optional<std::string> storedKey() { return keychain.load(KeychainStore::Slot::claudeBrain); }
  std::optional<std::string> month() { return defaults.stringValue(AppSettings::Keys::onDemandActivatedMonth); }
};

QPushButton* primaryOf(OnDemandSetupSheet& sheet) { return sheet.findChild<QPushButton*>("primary"); }
QString failureOf(OnDemandSetupSheet& sheet) { return sheet.findChild<QLabel*>("failure")->text(); }

TEST(OnDemandSetupSheet, APastedKeyIsStoredSwitchedOnAndProvedByOneRequest) {
  SheetRig rig;
  auto sheet = rig.sheet();
  EXPECT_EQ(sheet->size(), QSize(460, 660));
  EXPECT_EQ(sheet->phase(), Phase::entry);
  EXPECT_FALSE(sheet->canTurnOn());  // nothing typed, nothing stored
  EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
  testing::saveSnapshot(sheet.get(), "own-key-entry");

  // Clipboard without text: nothing changes; with a key and white space around it: the bare key.
  sheet->pasteFromClipboard();
  EXPECT_EQ(rig.settings.claudeKeyInput(), "");
  rig.clipboard.preset("  sk-test\n");
  sheet->pasteFromClipboard();
  EXPECT_EQ(rig.settings.claudeKeyInput(), "sk-test");
  EXPECT_EQ(sheet->keyField()->text(), "sk-test");
  EXPECT_TRUE(sheet->canTurnOn());

  rig.api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"pong"}).end()));
  QTest::keyClick(sheet->keyField(), Qt::Key_Return);  // the turn-on button is the default
  EXPECT_EQ(sheet->phase(), Phase::testing);
  EXPECT_EQ(primaryOf(*sheet)->text(), "Turning on\u2026");
  EXPECT_FALSE(primaryOf(*sheet)->isEnabled());
  EXPECT_FALSE(sheet->keyField()->isEnabled());
  EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::bringYourOwnKey);  // switched before the test
  testing::saveSnapshot(sheet.get(), "own-key-testing");
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->phase() == Phase::success; }));
  EXPECT_EQ(rig.storedKey(), std::optional<std::string>("sk-test"));
  EXPECT_EQ(rig.settings.claudeKeyInput(), "");
  ASSERT_EQ(rig.api.messageRequests().size(), 1u);
  EXPECT_EQ(rig.api.messageRequests()[0].header("x-api-key"), std::optional<std::string>("sk-test"));
  EXPECT_TRUE(rig.settings.isOnDemandActive());
  EXPECT_TRUE(rig.month().has_value());
  EXPECT_EQ(primaryOf(*sheet)->text(), "Done");
  testing::saveSnapshot(sheet.get(), "own-key-success");
  QTest::keyClick(sheet->keyField(), Qt::Key_Return);  // "Done"
  EXPECT_EQ(rig.closes, 1);

  // The console links.
  sheet->findChild<QPushButton*>("openConsole")->click();
  sheet->findChild<QPushButton*>("openBilling")->click();
  EXPECT_EQ(rig.opened,
            (std::vector<std::string>{OnDemandSetupSheet::kConsoleKeysURL, OnDemandSetupSheet::kConsoleBillingURL}));
}

TEST(OnDemandSetupSheet, AKeyThatFailsItsTestDoesNotStayInForce) {
  SheetRig rig;
  for (bool closedFirst : {false, true}) {
    SCOPED_TRACE(closedFirst ? "the sheet put away before the answer" : "the sheet open");
    rig.settings.switchBackToManaged();
    auto sheet = rig.sheet();
    rig.settings.setClaudeKeyInput(kBadKey);
    FakeResponse refused = FakeMessagesApi::errorResponse(401, "authentication_error", "invalid x-api-key");
    if (closedFirst) refused.delay = std::chrono::milliseconds(300);
    rig.api.queueMessages(refused);
    sheet->turnOn();
    ASSERT_EQ(sheet->phase(), Phase::testing);
    if (closedFirst) {
      for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->text() == "Not now") b->click();
      EXPECT_EQ(rig.closes, 1);
      sheet.reset();  // the pane drops it
      ASSERT_TRUE(testing::waitUntil([&] { return rig.settings.llmAccessMode() == LLMAccessMode::kestroManaged; }));
    } else {
      ASSERT_TRUE(testing::waitUntil([&] { return sheet->phase() == Phase::failed; }));
      // A sentence, not the server's answer.
      EXPECT_EQ(sheet->failureMessage().rfind("The model service didn\u2019t accept Kestro\u2019s credentials (HTTP 401).", 0),
                0u)
          << sheet->failureMessage();
      EXPECT_EQ(failureOf(*sheet).toStdString(), sheet->failureMessage());
      QStringList lines;
      for (QLabel* l : sheet->findChildren<QLabel*>())
        if (l->isVisibleTo(sheet.get())) lines << l->text();
      EXPECT_TRUE(lines.contains("That key didn't work"));
      EXPECT_TRUE(lines.contains(kBillingHint));
      EXPECT_EQ(primaryOf(*sheet)->text(), "Turn on on-demand");
      testing::saveSnapshot(sheet.get(), "own-key-failed");
    }
    // Managed mode and no month, as before; the key stays stored.
    EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::kestroManaged);
    EXPECT_EQ(rig.defaults.stringValue(AppSettings::Keys::llmAccessMode), std::optional<std::string>("kestro_managed"));
    EXPECT_EQ(rig.month(), std::nullopt);
    EXPECT_EQ(rig.storedKey(), std::optional<std::string>(kBadKey));
    rig.closes = 0;
  }
  // A month from an earlier turn-on comes back too.
  rig.defaults.setString(AppSettings::Keys::llmAccessMode, "byok");
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  rig.defaults.setString(AppSettings::Keys::onDemandActivatedMonth, "2020-01");
  auto sheet = rig.sheet();
  EXPECT_TRUE(sheet->canTurnOn());  // the stored key, with an empty field
  rig.api.queueMessages(FakeMessagesApi::errorResponse(401, "authentication_error", "invalid x-api-key"));
  sheet->turnOn();
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->phase() == Phase::failed; }));
  EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::bringYourOwnKey);
  EXPECT_EQ(rig.month(), std::optional<std::string>("2020-01"));
}

TEST(OnDemandSetupSheet, ASaveThatStoredNothingSaysWhyAndNoKeySaysPasteOne) {
  SheetRig rig;
  auto sheet = rig.sheet();
  // White space only, nothing stored: disabled; pressed anyway, the sheet's own sentence.
  rig.settings.setClaudeKeyInput("  \n");
  EXPECT_FALSE(sheet->canTurnOn());
  EXPECT_FALSE(primaryOf(*sheet)->isEnabled());
  sheet->turnOn();
  EXPECT_EQ(sheet->phase(), Phase::failed);
  EXPECT_EQ(sheet->failureMessage(), "No key was saved. Paste your Anthropic key above, then try again.");

  // The keyring refuses the key: the save's own sentence, nothing switched, nothing sent.
  rig.settings.setClaudeKeyInput("sk-new");
  rig.secrets.failNextWrites(1);
  sheet->turnOn();
  EXPECT_EQ(sheet->phase(), Phase::failed);
  EXPECT_EQ(sheet->failureMessage(), "Could not save the Claude (brain) key to the keyring.");
  EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::kestroManaged);
  EXPECT_TRUE(rig.api.messageRequests().empty());
  // Also when an earlier key is stored: the typed key is the one the user asked for.
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-old");
  rig.settings.save();
  ASSERT_TRUE(rig.settings.hasClaudeKeySaved());
  rig.settings.setClaudeKeyInput("sk-new");
  rig.secrets.failNextWrites(1);
  sheet->turnOn();
  EXPECT_EQ(sheet->phase(), Phase::failed);
  EXPECT_EQ(rig.settings.llmAccessMode(), LLMAccessMode::kestroManaged);
  EXPECT_TRUE(rig.api.messageRequests().empty());

  // Reopened: a fresh sheet starts at the entry.
  auto again = rig.sheet();
  EXPECT_EQ(again->phase(), Phase::entry);
}

}  // namespace
}  // namespace kestro
