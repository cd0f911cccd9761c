#pragma once
// The Memory section at the end of the General pane: one switch for the whole memory, what is
// remembered (stated facts by kind, patterns picked up from use, patterns still forming), the
// session summaries' count, export as JSON and a wipe after a confirmation. Each fact can be
// edited or forgotten, each picked-up pattern marked wrong. Every change opens the database for
// the call and logs a "memory_write" receipt without the fact's id or name.
//
// A failed change stays on screen above the reloaded lists until the next action (a reload that
// succeeds does not hide it). Main thread.

#include <QGroupBox>

#include <optional>
#include <string>
#include <vector>

#include "app/settings_window/settings_window_services.h"
#include "core/memory/memory_records.h"

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace kestro {

class MemoryEntityEditor;

class MemorySettingsView final : public QGroupBox {
  Q_OBJECT
 public:
  static constexpr const char* kExplanation =
      "Kestro keeps a private, on-device memory of facts you tell it \u2014 preferences, people, projects. What "
      "leaves this computer: the small set of relevant facts included with each request, and each finished "
      "conversation (with passwords and keys removed), which the model reads to update this memory. You can edit or "
      "delete any fact here at any time.";
  static constexpr const char* kEmpty =
      "Nothing stored yet. Memory fills in as you use Kestro \u2014 say something like \u201calways use my work "
      "email\u201d and it'll be here right away.";

  explicit MemorySettingsView(SettingsWindowServices& services, QWidget* parent = nullptr);
  ~MemorySettingsView() override;

  bool storeEnabled() const;
  void setMemoryEnabled(bool on);
  void reload();
  void refresh();

  void save(const MemoryEntity& entity);
  void deleteEntity(const MemoryEntity& entity);
  void markObservationWrong(const MemoryEntity& entity);
  void wipeAll();
  // Asks for the file (the services' chooser), then writes the export there.
  void exportAll();
  // Writes the export to `file` (0600, atomically); false on failure (shown in red).
  bool exportTo(const std::string& file);

  // Opens the wipe confirmation / the editor of one fact (and answers it).
  QMessageBox* confirmWipe();
  MemoryEntityEditor* edit(const MemoryEntity& entity);
  QMessageBox* wipeConfirmation() const;
  MemoryEntityEditor* editor() const;

  const std::vector<MemoryEntity>& entities() const { return entities_; }
  long long episodeCount() const { return episodeCount_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  const std::optional<std::string>& actionError() const { return actionError_; }
  QCheckBox* toggle() const { return toggle_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* wipeButton() const { return wipe_; }
  QLabel* errorLine() const { return error_; }
  QLabel* countsLine() const { return counts_; }
  QWidget* lists() const { return lists_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  template <typename Action>
  void change(const char* outcome, Action action);
  void rebuildLists();
  QWidget* row(const MemoryEntity& e, bool forming, bool noticed);

  SettingsWindowServices& services_;
  std::vector<MemoryEntity> entities_;
  long long episodeCount_ = 0;
  std::optional<std::string> loadError_;
  std::optional<std::string> actionError_;
  int observer_ = 0;
  QCheckBox* toggle_;
  QWidget* body_;
  QLabel* error_;
  QLabel* empty_;
  QWidget* lists_;
  QVBoxLayout* listsLayout_;
  QLabel* counts_;
  QPushButton* export_;
  QPushButton* wipe_;
  QMessageBox* confirmation_ = nullptr;
  MemoryEntityEditor* editor_ = nullptr;
};

}  // namespace kestro
