#pragma once
// The Skills pane: what skills are, the user's own skills with "New skill…" and "Open skills
// folder", and the built-in skills. A plain widget, so the settings window can drop it in as its
// Skills pane. It refreshes its lists every time it is shown.

#include <QWidget>

#include "app/skills/skill_settings_model.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestro {

class SkillSettingsView : public QWidget {
  Q_OBJECT

 public:
  // Over the shared catalog, opening files and folders through the desktop services.
  explicit SkillSettingsView(QWidget* parent = nullptr);
  SkillSettingsView(SkillCatalog& catalog, SkillSettingsModel::Opener opener, QWidget* parent = nullptr);

  SkillSettingsModel& model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void render();
  QWidget* skillRow(const Skill& skill, bool isCustom);

  SkillSettingsModel model_;
  QVBoxLayout* userRows_ = nullptr;
  QVBoxLayout* bundledRows_ = nullptr;
  QLabel* intro_ = nullptr;
  QLabel* noneYet_ = nullptr;
  QLabel* createError_ = nullptr;
  QGroupBox* bundledSection_ = nullptr;
};

}  // namespace kestro
