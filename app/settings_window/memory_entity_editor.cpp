#include "app/settings_window/memory_entity_editor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"
#include "core/memory/memory_pane_rules.h"
#include "core/text/text.h"

namespace kestro {

MemoryEntityEditor::MemoryEntityEditor(MemoryEntity original, std::function<void(const MemoryEntity&)> onSave,
                                       QWidget* parent)
    : QDialog(parent), original_(std::move(original)), onSave_(std::move(onSave)) {
  setWindowTitle(QStringLiteral("Edit fact"));
  setObjectName(QStringLiteral("memoryEntityEditor"));
  setFixedWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* title = new QLabel(QStringLiteral("Edit fact"));
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  layout->addWidget(title);
  name_ = new QLineEdit(qs(original_.name));
  name_->setPlaceholderText(QStringLiteral("Name"));
  layout->addWidget(name_);
  layout->addWidget(settingsFootnote(QStringLiteral("Attributes (JSON object)")));
  attributes_ = new QPlainTextEdit(qs(original_.attributesJSON));
  attributes_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  attributes_->setMinimumHeight(80);
  layout->addWidget(attributes_);
  secret_ = colouredLine(SettingsColors::red(), QString::fromUtf8(MemoryPaneRules::kSecretRefusal));
  layout->addWidget(secret_);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(save_);
  layout->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &MemoryEntityEditor::save);
  connect(name_, &QLineEdit::textChanged, this, &MemoryEntityEditor::refresh);
  connect(attributes_, &QPlainTextEdit::textChanged, this, &MemoryEntityEditor::refresh);
  refresh();
}

bool MemoryEntityEditor::attributesValid() const {
  return MemoryPaneRules::attributesValid(attributes_->toPlainText().toStdString());
}

bool MemoryEntityEditor::looksSecret() const {
  return MemoryPaneRules::looksSecret(name_->text().toStdString(), attributes_->toPlainText().toStdString());
}

bool MemoryEntityEditor::canSave() const {
  return !text::trimmed(name_->text().toStdString()).empty() && attributesValid() && !looksSecret();
}

void MemoryEntityEditor::save() {
  if (!canSave()) return;
  MemoryEntity edited = original_;
  edited.name = text::trimmed(name_->text().toStdString());
  edited.attributesJSON = attributes_->toPlainText().toStdString();
  if (onSave_) onSave_(edited);
  accept();
}

void MemoryEntityEditor::refresh() {
  const bool valid = attributesValid();
  attributes_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; }")
                                 .arg(valid ? QStringLiteral("rgba(110,110,115,77)") : SettingsColors::red().name()));
  secret_->setVisible(looksSecret());
  save_->setEnabled(canSave());
}

}  // namespace kestro
