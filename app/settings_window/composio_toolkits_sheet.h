#pragma once
// The window-modal sheet that limits the connected-apps server to chosen apps: "All apps" or
// "Only selected apps" over the service's toolkit catalog (loaded once per opening, in either
// mode), a search, and slugs added by hand. Save hands the choice on, once, closing first; Cancel
// and any other close hand nothing on. The sheet writes nothing itself.
//
// Also the small panel shown instead when no connected-apps server exists.

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/mcp/composio_toolkits_choice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kestro {

class SegmentedControl;

class ComposioToolkitsSheet final : public QDialog {
  Q_OBJECT
 public:
  using OnSave = std::function<void(const std::vector<std::string>& slugs)>;
  // The catalog: empty when none could be had.
  using Loader = std::function<QCoro::Task<std::vector<ComposioToolkit>>()>;

  ComposioToolkitsSheet(std::string serverID, std::set<std::string> initialSelected, Loader loader, OnSave onSave,
                        QWidget* parent = nullptr);

  const std::string& serverID() const { return serverID_; }
  const ComposioToolkitsChoice& choice() const { return choice_; }
  bool loading() const { return loading_; }
  SegmentedControl* modePicker() const { return mode_; }
  QLineEdit* searchField() const { return search_; }
  QLineEdit* manualField() const { return manual_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* countLabel() const { return count_; }
  QLabel* errorLabel() const { return error_; }
  // The check box of a listed row (name, then slug and description beside and under it).
  QWidget* row(const std::string& slug) const;
  std::vector<std::string> rowSlugs() const { return shownSlugs_; }

 private:
  void loaded(std::vector<ComposioToolkit> catalog);
  void addManualSlug();
  void rebuildRows();
  void refresh();
  void submit();

  std::string serverID_;
  ComposioToolkitsChoice choice_;
  OnSave onSave_;
  bool loading_ = true;
  std::optional<std::string> loadError_;
  std::vector<std::string> shownSlugs_;
  SegmentedControl* mode_;
  QLabel* caption_;
  QStackedWidget* middle_;
  QLabel* error_;
  QLineEdit* search_;
  QVBoxLayout* rows_;
  QLineEdit* manual_;
  QPushButton* add_;
  QLabel* count_;
  QPushButton* save_;
};

// "No Composio server found." with a Close button.
class NoComposioServerPanel final : public QDialog {
  Q_OBJECT
 public:
  explicit NoComposioServerPanel(QWidget* parent = nullptr);
};

}  // namespace kestro
