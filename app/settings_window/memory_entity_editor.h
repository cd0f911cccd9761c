#pragma once
// The sheet that corrects one stated fact: its name and its attributes as raw JSON. Save is
// refused while the name is blank, the attributes are not a JSON object, or either looks like a
// password or key (it would reach every prompt). It hands the edited copy back and changes no
// other field. Main thread.

#include <QDialog>

#include <functional>

#include "core/memory/memory_records.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestro {

class MemoryEntityEditor final : public QDialog {
  Q_OBJECT
 public:
  MemoryEntityEditor(MemoryEntity original, std::function<void(const MemoryEntity&)> onSave, QWidget* parent = nullptr);
  bool attributesValid() const;
  bool looksSecret() const;
  bool canSave() const;
  void save();

  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* attributesField() const { return attributes_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* secretLine() const { return secret_; }

 private:
  void refresh();
  MemoryEntity original_;
  std::function<void(const MemoryEntity&)> onSave_;
  QLineEdit* name_;
  QPlainTextEdit* attributes_;
  QLabel* secret_;
  QPushButton* save_;
};

}  // namespace kestro
