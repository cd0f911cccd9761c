// The settings window for real on the private desktop (the settings_window_x11 CTest entry): the
// real settings over preferences in a temporary home and keys in a throwaway gnome-keyring, the
// window under Xvfb with openbox, XTest at one control of each kind; what each change stored is
// read back from the preferences file on disk, and the saved key with secret-tool. Pictures of
// the panes are saved for a look ($KESTRO_SETTINGS_SNAPSHOT_DIR).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStandardPaths>
#include <QWindow>
#include <QFileDialog>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <QToolButton>

#include <thread>

#include "app/base/clock.h"
#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/general_pane.h"
#include "app/settings_window/memory_entity_editor.h"
#include "app/settings_window/memory_settings_view.h"
#include "app/settings_window/proactive_settings_view.h"
#include "app/settings_window/integrations_pane.h"
#include "app/settings_window/settings_controls.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/settings_window/spending_pane.h"
#include "app/settings_window/voice_pane.h"
#include "app/system/update_controller.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/testing/x11_session.h"
#include "core/fs/atomic_file.h"
#include "core/memory/memory_store.h"
#include "platform/clipboard.h"
#include "platform/secret_store.h"

#include "app/testing/x11_input.h"
// Xlib (through the input helper) comes last: it defines macros such as Status.
#include "app/settings_window/settings_desktop_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// What a fresh reader of the preferences file sees.
std::optional<bool> storedBool(const std::filesystem::path& file, const std::string& key) {
  return UserDefaults(file).boolValue(key);
}
std::optional<double> storedDouble(const std::filesystem::path& file, const std::string& key) {
  return UserDefaults(file).doubleValue(key);
}
std::optional<std::string> storedString(const std::filesystem::path& file, const std::string& key) {
  return UserDefaults(file).stringValue(key);
}

std::string secretToolLookup(const std::string& account) {
  return testing::secretToolLookup(QStringLiteral("com.kestro.app.brain"), account);
}

class SettingsWindowOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION_AND_BUS();
    testing::ensureCoreApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
      GTEST_SKIP() << "secret-tool (libsecret-tools) is not installed";
    secrets_ = platform::makeSecretServiceStore();
    keychain_ = std::make_unique<KeychainStore>(*secrets_);
    defaults_ = std::make_unique<UserDefaults>(prefs());
    settings_ = std::make_unique<AppSettings>(*defaults_, *keychain_, clock_);
    ASSERT_TRUE(waitUntil([&] { return settings_->isKeychainLoaded(); }, 20s));
    ledger_ = std::make_unique<SpendLedgerStore>(home_.path() / "spend-ledger.json", clock_);
    clipboard_ = platform::makeQtClipboard();
    SettingsWindowServices s{.settings = *settings_,
                             .spendLedger = *ledger_,
                             .updateStatus = updates_,
                             .defaults = *defaults_,
                             .clock = clock_,
                             .clipboard = *clipboard_};
    s.memoryDatabase = home_.path() / "memory.sqlite";
    s.receipt = [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool) {
      receipts_.push_back(std::string(kind) + " " + detail.at("outcome"));
    };
    window_ = std::make_unique<SettingsWindowController>(std::move(s), SettingsPane::voice);
    window_->present();
    ASSERT_TRUE(waitUntil([&] {
      return window_->isVisible() && window_->windowHandle()->isExposed() && window_->isActiveWindow();
    }, 20s));
    // Placed by the window manager: clicks go where the window now is.
    QPoint at = window_->mapToGlobal(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] {
      testing::processEventsFor(150ms);
      const QPoint now = window_->mapToGlobal(QPoint(0, 0));
      return std::exchange(at, now) == now;
    }, 10s));
  }
  void TearDown() override { window_.reset(); }

  std::filesystem::path prefs() const { return home_.path() / "defaults.json"; }
  SettingsView& view() { return window_->view(); }

  void click(QWidget* w, std::optional<QPoint> at = std::nullopt) { testing::clickWidget(input_, w, at); }
  void selectPane(SettingsPane pane) {
    QListWidget* list = view().sidebar();
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole + 1).toInt() == static_cast<int>(pane)) {
        click(list->viewport(), list->visualItemRect(list->item(i)).center());
        ASSERT_TRUE(waitUntil([&] { return view().selection() == pane; }, 10s)) << std::string(rawValue(pane));
        testing::processEventsFor(150ms);
        return;
      }
  }
  void tap(KeySym key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      input_.tap(key);
      testing::processEventsFor(40ms);
    }
  }
  void snapshot(const char* name) { EXPECT_TRUE(testing::saveSnapshot(name)) << name; }

  testing::TempHome home_;
  SystemClock clock_;
  std::unique_ptr<platform::SecretStore> secrets_;
  std::unique_ptr<KeychainStore> keychain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<SpendLedgerStore> ledger_;
  UpdateStatus updates_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::vector<std::string> receipts_;
  std::unique_ptr<SettingsWindowController> window_;
  testing::XTestInput input_;
};

TEST_F(SettingsWindowOnX11, EachKindOfControlStoresWhatItShows) {
  const auto file = prefs();
  // A switch.
  VoicePane* voice = view().voicePane();
  click(voice->voiceReplies());
  ASSERT_TRUE(waitUntil([&] { return storedBool(file, "Kestro.voiceEnabled") == false; }, 10s));
  EXPECT_EQ(view().subtitleText(SettingsPane::voice), "Replies off");
  // Sliders: speed one step up, volume seven steps down from 80 %.
  auto handle = [](QSlider* s) {
    QStyleOptionSlider option;
    option.initFrom(s);
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = option.sliderValue = s->value();
    return s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s).center();
  };
  // Keys go to whatever holds the focus: they are sent once the click has given it to the slider,
  // which a busy desktop delivers late.
  click(voice->speed(), handle(voice->speed()));
  ASSERT_TRUE(waitUntil([&] { return voice->speed()->hasFocus(); }, 10s));
  tap(XK_Right);
  ASSERT_TRUE(waitUntil([&] { return storedDouble(file, "Kestro.speechSpeed") == 1.05; }, 10s));
  EXPECT_EQ(voice->speedLabel()->text(), "1.05x");
  click(voice->volume(), handle(voice->volume()));
  ASSERT_TRUE(waitUntil([&] { return voice->volume()->hasFocus(); }, 10s));
  tap(XK_Left, 7);
  ASSERT_TRUE(waitUntil([&] { return storedDouble(file, "Kestro.ttsVolume") == 0.45; }, 10s));
  EXPECT_EQ(voice->volumeLabel()->text(), "45%");
  // Written elsewhere, shown here.
  settings_->setMicMuted(true);
  EXPECT_TRUE(voice->micMuted()->isChecked());
  snapshot("voice");

  // A segment; the memory switch.
  selectPane(SettingsPane::general);
  GeneralPane* general = view().generalPane();
  click(general->answerStyle()->segment(2));
  ASSERT_TRUE(waitUntil([&] { return storedString(file, "Kestro.answerStyle") == "detailed"; }, 10s));
  EXPECT_EQ(general->answerCaption()->text(), "Walks through reasoning when useful.");
  click(general->memory()->toggle());
  ASSERT_TRUE(waitUntil([&] {
    return storedBool(file, "memory.storeEnabled") == false && storedBool(file, "memory.extractionEnabled") == false &&
           storedBool(file, "memory.injectionEnabled") == false;
  }, 10s));
  // A preferences write from another thread shows in the pane.
  std::thread([&] { defaults_->setBool("memory.storeEnabled", true); }).join();
  ASSERT_TRUE(waitUntil([&] { return general->memory()->toggle()->isChecked(); }, 10s));

  // The hour picker.
  selectPane(SettingsPane::mcp);
  ProactiveSettingsView* proactive = view().integrationsPane()->proactive();
  click(proactive->hour());
  ASSERT_TRUE(waitUntil([&] { return proactive->hour()->view()->isVisible(); }, 10s));
  testing::processEventsFor(300ms);
  tap(XK_Down, 2);
  tap(XK_Return);
  ASSERT_TRUE(waitUntil([&] { return UserDefaults(file).integerValue("Kestro.morningDraftHour") == 9; }, 10s));

  // Steppers.
  selectPane(SettingsPane::spending);
  SpendingPane* spending = view().spendingPane();
  click(spending->daily()->increment());
  ASSERT_TRUE(waitUntil([&] { return storedDouble(file, "Kestro.dailyBudgetUSD") == 3.5; }, 10s));
  EXPECT_EQ(spending->daily()->label()->text(), "Daily budget: $3.50");
  for (int i = 0; i < 4; ++i) click(spending->perTask()->decrement());
  ASSERT_TRUE(waitUntil([&] { return storedDouble(file, "Kestro.runBudgetUSD") == 0.0; }, 10s));
  EXPECT_EQ(spending->perTask()->label()->text(), "Per-task budget: no limit");
  for (int i = 0; i < 12; ++i) click(spending->perBuild()->decrement());
  ASSERT_TRUE(waitUntil([&] { return storedDouble(file, "Kestro.codingBuildBudgetUSD") == 0.5; }, 10s));
  EXPECT_EQ(spending->perBuild()->label()->text(), "Per-build budget: $0.50");
  settings_->setDailyBudgetUSD(3);
  ledger_->add(3, SpendLedger::Category::brain);
  snapshot("spending-capped");
}

TEST_F(SettingsWindowOnX11, AKeyTypedIsSavedToTheKeyringAndNeverShown) {
  selectPane(SettingsPane::brain);
  BrainPane* brain = view().brainPane();
  snapshot("brain-managed");
  click(brain->access()->segment(0));  // Bring your own key
  ASSERT_TRUE(waitUntil([&] { return storedString(prefs(), "Kestro.llmAccessMode") == "byok"; }, 10s));
  // The own-key rows come in with the new mode, laid out late on a busy machine: click until the
  // field has the keyboard.
  ASSERT_TRUE(waitUntil([&] { return brain->claudeKeyField()->isVisible(); }, 10s));
  bool focused = false;
  for (int attempt = 0; attempt < 4 && !focused; ++attempt) {
    click(brain->claudeKeyField());
    focused = waitUntil([&] { return brain->claudeKeyField()->hasFocus(); }, 4s);
  }
  ASSERT_TRUE(focused);
  input_.typeText(" sk-ant-test ", [] { testing::processEventsFor(15ms); });
  ASSERT_TRUE(waitUntil([&] { return settings_->claudeKeyInput() == " sk-ant-test "; }, 10s));
  snapshot("brain-own-key-typed");
  click(brain->claudeSave());
  ASSERT_TRUE(waitUntil([&] { return settings_->hasClaudeKeySaved(); }, 10s));
  EXPECT_EQ(secretToolLookup("anthropic_brain_api_key"), "sk-ant-test");
  EXPECT_EQ(brain->claudeKeyField()->text(), "");
  EXPECT_EQ(brain->messageRow()->text(), "Saved preferences and Claude (brain) key.");
  for (QLineEdit* field : window_->findChildren<QLineEdit*>()) EXPECT_FALSE(field->text().contains("sk-ant"));
  for (QLabel* label : window_->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("sk-ant"));
  EXPECT_TRUE(receipts_.empty());
  snapshot("brain-own-key-saved");

  click(brain->removeClaudeKey());
  ASSERT_TRUE(waitUntil([&] { return view().confirmation() && view().confirmation()->isVisible(); }, 10s));
  snapshot("confirmation");
  for (QAbstractButton* b : view().confirmation()->buttons())
    if (b->text() == "Remove Key") click(b);
  ASSERT_TRUE(waitUntil([&] { return !settings_->hasClaudeKeySaved(); }, 10s));
  EXPECT_EQ(secretToolLookup("anthropic_brain_api_key"), "");
}

TEST_F(SettingsWindowOnX11, MemoryListsAndTheEditor) {
  {
    auto store = MemoryStore::open(home_.path() / "memory.sqlite");
    ASSERT_TRUE(store.ok());
    MemoryEntity ann;
    ann.id = "a1";
    ann.kind = MemoryEntityKind::Person;
    ann.name = "Ann";
    ann.attributesJSON = R"({"role":"manager"})";
    ASSERT_FALSE(store->insert(ann));
    MemoryEntity tea = ann;
    tea.id = "o1";
    tea.kind = MemoryEntityKind::Habit;
    tea.name = "Tea at four";
    tea.provenance = MemoryProvenance::Observed;
    tea.confidence = 0.8;
    ASSERT_FALSE(store->insert(tea));
  }
  selectPane(SettingsPane::general);
  MemorySettingsView* memory = view().generalPane()->memory();
  memory->reload();
  for (QToolButton* b : memory->lists()->findChildren<QToolButton*>())
    if (b->text() == "Person (1)") click(b);
  snapshot("general-memory");

  // "Export as JSON…": the path typed into Qt's own file dialog, then Return.
  const auto exported = home_.path() / "memory-export.json";
  bool typed = false;
  QTimer typer;
  QObject::connect(&typer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || typed || !dialog->isVisible()) return;
    typed = true;
    snapshot("export-dialog");
    tap(XK_a);  // the name field has the keyboard: select all of the suggested name, then type
    input_.press(XK_Control_L);
    tap(XK_a);
    input_.release(XK_Control_L);
    input_.typeText(exported.string(), [] { testing::processEventsFor(10ms); });
    tap(XK_Return);
  });
  typer.start(200);
  click(memory->exportButton());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(exported); }, 20s));
  typer.stop();
  EXPECT_EQ(std::filesystem::status(exported).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto doc = nlohmann::json::parse(fs::readFile(exported).value_or("{}"), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["entities"].size(), 2u);
  ASSERT_FALSE(receipts_.empty());
  EXPECT_EQ(receipts_.back(), "memory_write user_exported");
  MemoryEntityEditor* editor = memory->edit(memory->entities()[0]);
  ASSERT_TRUE(waitUntil([&] { return editor->isVisible(); }, 10s));
  snapshot("editor-valid");
  editor->attributesField()->setPlainText("[not an object");
  editor->nameField()->setText("password: hunter2hunter2");
  snapshot("editor-red");
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  editor->reject();
}

}  // namespace
}  // namespace kestro
