#pragma once
// What the Skills pane shows and does, without a widget: the user's skills (file-name order), the
// built-in skills no user skill replaces (by name), the last error of creating a skill file or the
// skills folder, and the two actions. Main thread only.

#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "core/skills/skill.h"
#include "core/skills/skill_catalog.h"

namespace kestro {

class SkillSettingsModel : public QObject {
  Q_OBJECT

 public:
  // Opens a file with the user's default application, or a folder in the file manager.
  using Opener = std::function<void(const QUrl&)>;
  // An error's description, as the system words it.
  using Error = QString;

  // The catalog must outlive the model. An empty opener opens through the desktop services.
  explicit SkillSettingsModel(SkillCatalog& catalog = SkillCatalog::shared(), Opener opener = {},
                              QObject* parent = nullptr);

  // The text of a new skill file.
  static const QString& templateText();
  // "Triggers on: " and the first six keywords, ", …" when there are more.
  static QString triggersText(const Skill& skill);

  const std::vector<Skill>& userSkills() const { return userSkills_; }
  const std::vector<Skill>& bundledSkills() const { return bundledSkills_; }
  const std::optional<QString>& createError() const { return createError_; }
  // "Built-in skills (" + count + ")".
  QString bundledHeader() const;
  // A user skill that hides a built-in one of the same id.
  bool overridesBuiltIn(const Skill& userSkill) const;

  // Reloads both lists.
  void refresh();
  // "New skill…": writes the template to the next free name, opens it and refreshes.
  void createSkillTemplate();
  // "Open skills folder".
  void openSkillsFolder();

  // Creates the user's skills folder with its parents; the error when that fails.
  std::optional<Error> ensureSkillsFolder() const;
  // "my-skill.md", else "my-skill-2.md" … "my-skill-99.md", the first that does not exist.
  std::variant<std::filesystem::path, Error> nextTemplateURL() const;

 signals:
  void changed();

 private:
  void setCreateError(std::optional<QString> error);

  SkillCatalog& catalog_;
  Opener opener_;
  std::vector<Skill> userSkills_;
  std::vector<Skill> bundledSkills_;
  std::optional<QString> createError_;
};

}  // namespace kestro
