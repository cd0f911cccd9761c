/*
 * Splits the catalog's skills into the user's own and the built-in ones they don't replace, and
 * creates new skill files from a template. refresh() fills both lists, and the header and the
 * override check read what it left, so it has to run before they mean anything. Creating a skill
 * goes from folder to free name to written file, then opens the file and refreshes. Failures end
 * up as text in createError_, and listeners learn of new lists or a changed error through
 * changed().
 */
#include "app/skills/skill_settings_model.h"

#include <QCollator>
#include <QDesktopServices>
#include <QFile>

#include <algorithm>

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr int kShownKeywords = 6;
constexpr int kLastTemplateNumber = 99;

QUrl localUrl(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

SkillSettingsModel::SkillSettingsModel(SkillCatalog& catalog, Opener opener, QObject* parent)
    : QObject(parent), catalog_(catalog), opener_(std::move(opener)) {
  // An empty opener gets the desktop's default handler, so the methods below can call opener_
  // without checking it.
  if (!opener_) opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

const QString& SkillSettingsModel::templateText() {
  static const QString text = QStringLiteral(
      "---\n"
      "id: my-skill\n"
      "name: My skill\n"
      "keywords: replace, these, with words or phrases, that should trigger this skill\n"
      "---\n"
      "\n"
      "# What this skill is for\n"
      "\n"
      "Write the guidance Kestro should follow when your ask matches the keywords\n"
      "above. Short, concrete bullet points work best:\n"
      "\n"
      "- The standards the result must meet.\n"
      "- The steps or structure to follow.\n"
      "- What to avoid.");
  return text;
}

// Six keywords are listed in full; with seven, the first six are followed by an ellipsis.
QString SkillSettingsModel::triggersText(const Skill& skill) {
  QStringList shown;
  const int count = std::min<int>(kShownKeywords, static_cast<int>(skill.keywords.size()));
  for (int i = 0; i < count; ++i) shown << QString::fromStdString(skill.keywords[static_cast<std::size_t>(i)]);
  QString text = QStringLiteral("Triggers on: ") + shown.join(QStringLiteral(", "));
  if (static_cast<int>(skill.keywords.size()) > kShownKeywords) text += QStringLiteral(", \u2026");
  return text;
}

// Counts the filtered list: with ten built-in skills of which two are replaced, it shows 8.
QString SkillSettingsModel::bundledHeader() const {
  return QStringLiteral("Built-in skills (%1)").arg(bundledSkills_.size());
}

// True when the id belongs to a built-in skill that the last refresh() left out of bundledSkills_.
// A built-in still listed there is not replaced, hence the early false.
bool SkillSettingsModel::overridesBuiltIn(const Skill& userSkill) const {
  const auto sameId = [&](const Skill& s) { return s.id == userSkill.id; };
  if (std::any_of(bundledSkills_.begin(), bundledSkills_.end(), sameId)) return false;
  const auto& bundled = catalog_.bundled();
  return std::any_of(bundled.begin(), bundled.end(), sameId);
}

void SkillSettingsModel::refresh() {
  // Must come first, because the filter below compares against this list.
  userSkills_ = catalog_.userSkills();
  std::vector<Skill> bundled;
  for (const auto& skill : catalog_.bundled()) {
    const bool replaced = std::any_of(userSkills_.begin(), userSkills_.end(),
                                      [&](const Skill& user) { return user.id == skill.id; });
    if (!replaced) bundled.push_back(skill);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stable, so names that compare equal, such as two differing only in case, keep the catalog's
  // order.
  std::stable_sort(bundled.begin(), bundled.end(), [&](const Skill& a, const Skill& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  bundledSkills_ = std::move(bundled);
  emit changed();
}

std::optional<SkillSettingsModel::Error> SkillSettingsModel::ensureSkillsFolder() const {
  std::error_code ec;
  const fs::path folder = catalog_.userSkillsDirectory();
  fs::create_directories(folder, ec);
  // Runs only if creation reported no error, which keeps the first failure's message.
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return QString::fromStdString(ec.message());
  return std::nullopt;
}

// The name is free only at the time of the check; createSkillTemplate() settles it when it opens
// the file.
std::variant<fs::path, SkillSettingsModel::Error> SkillSettingsModel::nextTemplateURL() const {
  const fs::path folder = catalog_.userSkillsDirectory();
  std::error_code ec;
  const fs::path first = folder / "my-skill.md";
  if (!fs::exists(first, ec)) return first;
  for (int n = 2; n <= kLastTemplateNumber; ++n) {
    const fs::path candidate = folder / ("my-skill-" + std::to_string(n) + ".md");
    if (!fs::exists(candidate, ec)) return candidate;
  }
  return QStringLiteral("Too many unnamed skill files \u2014 rename some in the skills folder first.");
}

void SkillSettingsModel::createSkillTemplate() {
  const auto fail = [this](const QString& description) {
    setCreateError(QStringLiteral("Couldn't create the skill file: ") + description);
  };
  if (const auto error = ensureSkillsFolder()) return fail(*error);
  const auto next = nextTemplateURL();
  if (const auto* error = std::get_if<Error>(&next)) return fail(*error);
  const fs::path path = std::get<fs::path>(next);

  // NewOnly: never overwrite a file that appeared in the meantime.
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return fail(file.errorString());
  const QByteArray bytes = templateText().toUtf8();
  // QFile buffers writes, so a full disk may show only at the flush.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    // Copied before close() and remove(), which can reset the file's error. Removing the partial
    // file also frees its name for the next try.
    const QString description = file.errorString();
    file.close();
    file.remove();
    return fail(description);
  }
  file.close();

  setCreateError(std::nullopt);
  opener_(localUrl(path));
  // Brings the new file into the lists and emits changed() even if there was no earlier error to
  // clear.
  refresh();
}

void SkillSettingsModel::openSkillsFolder() {
  if (const auto error = ensureSkillsFolder()) {
    setCreateError(QStringLiteral("Couldn't create the skills folder: ") + *error);
    return;
  }
  opener_(localUrl(catalog_.userSkillsDirectory()));
}

void SkillSettingsModel::setCreateError(std::optional<QString> error) {
  // An unchanged error emits nothing, so repeating the same failure does not notify again.
  if (createError_ == error) return;
  createError_ = std::move(error);
  emit changed();
}

}  // namespace kestro
