#include "app/settings_window/memory_settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "app/base/user_defaults.h"
#include "app/settings_window/memory_entity_editor.h"
#include "app/settings_window/settings_window_test_support.h"
#include "core/fs/atomic_file.h"
#include "core/memory/memory_pane_rules.h"
#include "core/memory/memory_test_support.h"
#include "core/memory/memory_store.h"

namespace kestro {
namespace {

using Json = nlohmann::json;

// A fact made `minute` minutes into the memory's base day.
MemoryEntity fact(std::string id, MemoryEntityKind kind, std::string name, std::string attributes, int minute,
                  MemoryProvenance provenance = MemoryProvenance::Stated, double confidence = 1.0) {
  MemoryEntity e = memory_testing::entity(std::move(id), kind, std::move(name),
                                          memory_testing::kBase + std::chrono::minutes(minute), std::move(attributes));
  e.provenance = provenance;
  e.confidence = confidence;
  if (provenance == MemoryProvenance::Observed) e.evidenceJSON = R"({"examples":[],"sessions":3})";
  return e;
}

class MemorySettingsTest : public ::testing::Test {
 protected:
  testing::SettingsWindowRig rig;
  SettingsWindowServices services = rig.services();
  void SetUp() override {
    auto store = MemoryStore::open(services.memoryDatabase);
    ASSERT_TRUE(store.ok());
    for (const MemoryEntity& e :
         {fact("p1", MemoryEntityKind::Project, "Atlas", R"({"summary":"Launch in May"})", 0),
          fact("a1", MemoryEntityKind::Person, "Ann", R"({"role":"manager","team":"web"})", 1),
          fact("o1", MemoryEntityKind::Habit, "Short replies", "{}", 2, MemoryProvenance::Observed, 0.7),
          fact("o2", MemoryEntityKind::Habit, "Tea at four", "{}", 3, MemoryProvenance::Observed, 0.69)})
      ASSERT_FALSE(store->insert(e));
    MemoryEpisode ep;
    ep.id = "ep1";
    ep.summary = "Talked about Atlas";
    ASSERT_FALSE(store->insert(ep));
  }
  std::vector<std::string> receiptOutcomes() {
    std::vector<std::string> out;
    for (const auto& r : rig.receipts) {
      EXPECT_EQ(r.kind, "memory_write");
      for (const auto& [k, v] : r.detail) {
        EXPECT_EQ(v.find("Ann"), std::string::npos);
        EXPECT_EQ(v.find("a1"), std::string::npos);
      }
      out.push_back(r.detail.at("outcome"));
    }
    return out;
  }
};

TEST_F(MemorySettingsTest, ListsActionsAndReceipts) {
  MemorySettingsView view(services);
  view.show();
  testing::drainEvents();
  EXPECT_EQ(rig.defaults.boolValue("memory.injectionEnabled"), true);
  ASSERT_EQ(view.entities().size(), 4u);
  EXPECT_EQ(view.countsLine()->text(), "1 session summary kept (auto-deleted after 90 days)");
  // Person before Project, summaries, the picked-up and forming lists.
  QStringList labels;
  for (QWidget* w : view.lists()->findChildren<QWidget*>())
    if (auto* b = qobject_cast<QAbstractButton*>(w)) labels << b->text();
  EXPECT_LT(labels.indexOf("Person (1)"), labels.indexOf("Project (1)"));
  EXPECT_TRUE(labels.contains(QString::fromUtf8("Still forming (1) \u2014 not used yet")));
  // The groups start collapsed; their rows are made on opening.
  for (QToolButton* b : view.lists()->findChildren<QToolButton*>())
    if (b->isCheckable()) b->setChecked(true);
  QStringList texts;
  for (QLabel* l : view.lists()->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("role=manager, team=web"));
  EXPECT_TRUE(texts.contains("Launch in May"));
  EXPECT_TRUE(texts.contains("Picked up from use"));
  EXPECT_TRUE(texts.contains("Based on 3 sessions"));

  view.markObservationWrong(view.entities()[2]);
  EXPECT_EQ(view.entities().size(), 3u);  // suppressed: no longer active
  view.deleteEntity(view.entities()[2]);  // the forming one
  MemoryEntity ann = view.entities()[1];
  ann.name = "Ann Lee";
  view.save(ann);
  EXPECT_EQ(view.entities()[1].name, "Ann Lee");
  EXPECT_EQ(receiptOutcomes(),
            (std::vector<std::string>{"user_marked_observation_wrong", "user_deleted_entity", "user_edited_entity"}));

  // Wipe only through its confirmation.
  view.confirmWipe();
  ASSERT_NE(view.wipeConfirmation(), nullptr);
  for (QAbstractButton* b : view.wipeConfirmation()->buttons())
    if (b->text() == "Cancel") b->click();
  testing::drainEvents();
  EXPECT_EQ(view.entities().size(), 2u);
  view.confirmWipe();
  for (QAbstractButton* b : view.wipeConfirmation()->buttons())
    if (b->text() == "Wipe everything") b->click();
  testing::drainEvents();
  EXPECT_TRUE(view.entities().empty());
  EXPECT_EQ(receiptOutcomes().back(), "user_wiped_all");
  EXPECT_FALSE(view.exportButton()->isEnabled());
  EXPECT_FALSE(view.wipeButton()->isEnabled());
}

TEST_F(MemorySettingsTest, TheSwitchWritesAllThreeAndAWriteElsewhereShows) {
  MemorySettingsView view(services);
  view.show();
  view.toggle()->click();
  for (const char* key : AppSettings::kMemorySwitches) EXPECT_EQ(rig.defaults.boolValue(key), false) << key;
  EXPECT_FALSE(view.lists()->isVisibleTo(&view));
  rig.defaults.setBool("memory.storeEnabled", true);  // another part of the program
  ASSERT_TRUE(testing::waitUntil([&] { return view.toggle()->isChecked(); }));
}

TEST_F(MemorySettingsTest, AFailedChangeStaysAboveTheReloadedLists) {
  MemorySettingsView view(services);
  view.show();
  MemoryEntity gone = view.entities()[0];
  gone.id = "missing";
  view.save(gone);
  EXPECT_TRUE(view.actionError().has_value());
  EXPECT_TRUE(view.errorLine()->isVisibleTo(&view));
  EXPECT_TRUE(view.errorLine()->text().startsWith("Couldn't read memory: "));
  EXPECT_TRUE(view.lists()->isVisibleTo(&view));
  EXPECT_TRUE(rig.receipts.empty());
  view.deleteEntity(view.entities()[0]);  // the next action clears it
  EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
}

TEST_F(MemorySettingsTest, ExportWritesAPrivateFileWithMatchingCounts) {
  MemorySettingsView view(services);
  const auto file = rig.home.path() / "out" / "memory.json";
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(view.exportTo(file.string()));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Json doc = Json::parse(fs::readFile(file).value());
  EXPECT_EQ(doc["entities"].size(), 4u);
  EXPECT_EQ(doc["episodes"].size(), 1u);
  ASSERT_EQ(rig.receipts.size(), 1u);
  EXPECT_EQ(rig.receipts[0].detail,
            (std::map<std::string, std::string>{{"outcome", "user_exported"}, {"entities", "4"}, {"relations", "0"},
                                                {"episodes", "1"}}));
  // A file that cannot be written: the red line, no receipt.
  EXPECT_FALSE(view.exportTo((rig.home.path() / "no-such-dir" / "x" / "\0").string() + "/"));
  EXPECT_TRUE(view.errorLine()->isVisibleTo(&view) || view.loadError().has_value());
  EXPECT_EQ(rig.receipts.size(), 1u);
}

TEST_F(MemorySettingsTest, TheEditorRefusesBlankNamesBadJsonAndSecrets) {
  MemoryEntity saved;
  int saves = 0;
  MemoryEntity original = fact("a1", MemoryEntityKind::Person, "Ann", R"({"b":1,"a":2})", 0);
  MemoryEntityEditor editor(original, [&](const MemoryEntity& e) {
    saved = e;
    ++saves;
  });
  EXPECT_TRUE(editor.canSave());
  editor.attributesField()->setPlainText("");
  EXPECT_FALSE(editor.saveButton()->isEnabled());
  editor.attributesField()->setPlainText("[1]");
  EXPECT_FALSE(editor.saveButton()->isEnabled());
  editor.attributesField()->setPlainText(" {\"b\":1, \"a\":2} ");
  editor.nameField()->setText(" \n ");
  EXPECT_FALSE(editor.saveButton()->isEnabled());
  editor.nameField()->setText("sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_FALSE(editor.saveButton()->isEnabled());
  EXPECT_FALSE(editor.secretLine()->isHidden());
  EXPECT_EQ(editor.secretLine()->text().toStdString(),
            "That looks like a password or key \u2014 Kestro doesn't keep those in memory.");
  editor.nameField()->setText("  Ann Lee ");
  EXPECT_TRUE(editor.secretLine()->isHidden());
  editor.saveButton()->click();
  ASSERT_EQ(saves, 1);
  EXPECT_EQ(saved.name, "Ann Lee");
  EXPECT_EQ(saved.attributesJSON, " {\"b\":1, \"a\":2} ");
  EXPECT_EQ(saved.id, "a1");
  EXPECT_EQ(saved.createdAt, original.createdAt);
}

}  // namespace
}  // namespace kestro
