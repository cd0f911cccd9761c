/*
 * Builds the Skills pane once and redraws its changing parts from the model. Both constructors end
 * in build(), which makes the fixed widgets, wires the buttons to the model's actions, connects
 * the model's changed() signal to render() and renders once. After that, data flows one way: a
 * button or a show event calls the model, changed() comes back, and render() rewrites the texts
 * and replaces the skill rows. The object names given to widgets are the handles by which the
 * tests find them.
 */
#include "app/skills/skill_settings_view.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kestro {

namespace {

// Type sizes relative to the default font, in the manner of the system's text styles.
constexpr qreal kCalloutScale = 0.92;
constexpr qreal kCaptionScale = 0.85;
constexpr qreal kCaption2Scale = 0.78;
const QColor kOrange(255, 149, 0);

QFont scaledFont(const QFont& base, qreal scale, bool semibold = false) {
  QFont font = base;
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
  else if (font.pixelSize() > 0) font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

QColor secondaryColor(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// Font and colour are read from the parent when the label is made, so the parent must already
// exist and carry the font to scale from.
QLabel* secondaryLabel(const QString& text, qreal scale, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(scaledFont(parent->font(), scale));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryColor(parent));
  label->setPalette(palette);
  return label;
}

// Taking an item out of a layout does not remove its widget from the parent, so the widget is
// deleted as well. Deleting at once, not later, means a search for rows right after render() finds
// the new ones alone. takeAt(0) returns null on an empty layout, which ends the loop.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) delete widget;  // rows hold only labels
    delete item;
  }
}

}  // namespace

// model_ is both a member and a QObject child of the view. Members are destroyed before the
// QWidget base deletes its children, so the model has left the child list by then and is not
// deleted twice.
SkillSettingsView::SkillSettingsView(QWidget* parent)
    : QWidget(parent), model_(SkillCatalog::shared(), {}, this) {
  build();
}

SkillSettingsView::SkillSettingsView(SkillCatalog& catalog, SkillSettingsModel::Opener opener, QWidget* parent)
    : QWidget(parent), model_(catalog, std::move(opener), this) {
  build();
}

void SkillSettingsView::build() {
  auto* root = new QVBoxLayout(this);

  auto* about = new QGroupBox(this);
  about->setObjectName(QStringLiteral("aboutSection"));
  auto* aboutLayout = new QVBoxLayout(about);
  intro_ = secondaryLabel(QString(), kCalloutScale, about);
  intro_->setObjectName(QStringLiteral("introLabel"));
  intro_->setWordWrap(true);
  aboutLayout->addWidget(intro_);
  root->addWidget(about);

  auto* yours = new QGroupBox(QStringLiteral("Your skills"), this);
  yours->setObjectName(QStringLiteral("yourSkillsSection"));
  auto* yoursLayout = new QVBoxLayout(yours);
  noneYet_ = secondaryLabel(QStringLiteral("None yet. Create one and it applies from your very next ask."),
                            kCalloutScale, yours);
  noneYet_->setObjectName(QStringLiteral("noneYetLabel"));
  yoursLayout->addWidget(noneYet_);
  // The rows get a layout of their own between the "none yet" label and the buttons, so that
  // clearLayout() can empty it without touching its neighbours.
  userRows_ = new QVBoxLayout;
  yoursLayout->addLayout(userRows_);

  auto* buttons = new QHBoxLayout;
  auto* newSkill = new QPushButton(QStringLiteral("New skill\u2026"), yours);
  newSkill->setObjectName(QStringLiteral("newSkillButton"));
  auto* openFolder = new QPushButton(QStringLiteral("Open skills folder"), yours);
  openFolder->setObjectName(QStringLiteral("openFolderButton"));
  buttons->addWidget(newSkill);
  buttons->addWidget(openFolder);
  buttons->addStretch();
  yoursLayout->addLayout(buttons);
  // The buttons sit outside the row layouts, so a redraw set off by a click does not delete the
  // button that is still handling it.
  connect(newSkill, &QPushButton::clicked, this, [this] { model_.createSkillTemplate(); });
  connect(openFolder, &QPushButton::clicked, this, [this] { model_.openSkillsFolder(); });

  createError_ = new QLabel(yours);
  createError_->setObjectName(QStringLiteral("createErrorLabel"));
  createError_->setFont(scaledFont(font(), kCalloutScale));
  createError_->setWordWrap(true);
  QPalette errorPalette = createError_->palette();
  errorPalette.setColor(QPalette::WindowText, kOrange);
  createError_->setPalette(errorPalette);
  yoursLayout->addWidget(createError_);

  auto* hint = secondaryLabel(
      QStringLiteral("Each skill is a markdown file: a few `keywords` that should trigger it, then "
                     "bullet-point guidance. Edit the file in any text editor and save \u2014 changes "
                     "are picked up automatically."),
      kCalloutScale, yours);
  hint->setObjectName(QStringLiteral("hintLabel"));
  // Markdown draws the backticked word as code, while text() still returns the source with its
  // backticks.
  hint->setTextFormat(Qt::MarkdownText);
  hint->setWordWrap(true);
  yoursLayout->addWidget(hint);
  root->addWidget(yours);

  bundledSection_ = new QGroupBox(this);
  bundledSection_->setObjectName(QStringLiteral("builtInSection"));
  auto* bundledLayout = new QVBoxLayout(bundledSection_);
  bundledRows_ = new QVBoxLayout;
  bundledLayout->addLayout(bundledRows_);
  root->addWidget(bundledSection_);
  root->addStretch();

  // This must come last: render() uses the label, layout and section pointers set above. The first
  // call also hides the error label and fills in the intro, which was made empty.
  connect(&model_, &SkillSettingsModel::changed, this, &SkillSettingsView::render);
  render();
}

void SkillSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.refresh();
}

// Rows are rebuilt from scratch on every change, so a pointer to a row or to a label in it must
// not be kept across a call.
void SkillSettingsView::render() {
  clearLayout(userRows_);
  for (const auto& skill : model_.userSkills()) userRows_->addWidget(skillRow(skill, true));
  noneYet_->setVisible(model_.userSkills().empty());

  const auto& error = model_.createError();
  createError_->setText(error.value_or(QString()));
  createError_->setVisible(error.has_value());

  // Where no skill ships with Kestro there is no built-in one to list or to replace.
  const bool builtIns = !model_.bundledSkills().empty();
  // The sentence has no full stop here because one of the two endings below completes it.
  QString intro = QStringLiteral(
      "Skills are short expert briefs \u2014 how a pro would approach a pitch deck, a budget, a workout plan "
      "\u2014 that Kestro reads automatically when your ask matches one. Add your own to teach Kestro how YOU "
      "want a kind of task done");
  intro += builtIns ? QStringLiteral("; a custom skill with the same id as a built-in replaces it.") : QStringLiteral(".");
  intro_->setText(intro);
  bundledSection_->setVisible(builtIns);
  bundledSection_->setTitle(model_.bundledHeader());
  clearLayout(bundledRows_);
  for (const auto& skill : model_.bundledSkills()) bundledRows_->addWidget(skillRow(skill, false));
}

// The row is made without a parent; addWidget() in render() hands it to the group box, which then
// owns it.
QWidget* SkillSettingsView::skillRow(const Skill& skill, bool isCustom) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("skillRow"));
  row->setProperty("skillId", QString::fromStdString(skill.id));
  auto* lines = new QVBoxLayout(row);
  lines->setSpacing(2);
  lines->setContentsMargins(0, 1, 0, 1);

  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  auto* name = new QLabel(QString::fromStdString(skill.name), row);
  name->setObjectName(QStringLiteral("skillName"));
  first->addWidget(name, 0, Qt::AlignVCenter);
  if (isCustom) {
    auto* badge = new QLabel(QStringLiteral("Custom"), row);
    badge->setObjectName(QStringLiteral("customBadge"));
    badge->setFont(scaledFont(font(), kCaption2Scale, /*semibold=*/true));
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.18);
    // Half the text height plus the 1px vertical padding gives fully rounded ends: a text 14 px
    // high makes a badge of 16 px and a radius of 14 / 2 + 1 = 8.
    const int radius = badge->fontMetrics().height() / 2 + 1;
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); padding: 1px 6px; "
                                        "border-radius: %5px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha())
                             .arg(radius));
    first->addWidget(badge, 0, Qt::AlignVCenter);
    if (model_.overridesBuiltIn(skill)) {
      auto* note = secondaryLabel(QStringLiteral("Overrides built-in"), kCaption2Scale, row);
      note->setObjectName(QStringLiteral("overridesNote"));
      first->addWidget(note, 0, Qt::AlignVCenter);
    }
  }
  first->addStretch();
  lines->addLayout(first);

  auto* triggers = secondaryLabel(SkillSettingsModel::triggersText(skill), kCaptionScale, row);
  triggers->setObjectName(QStringLiteral("skillTriggers"));
  triggers->setWordWrap(false);
  lines->addWidget(triggers);
  return row;
}

}  // namespace kestro
