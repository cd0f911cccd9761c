/*
 * Shows a placeholder first, fills the list from a scan started by a zero-delay timer, and ends by
 * passing the checked entries to a callback. The scan keeps its findings in discovered_ and adds
 * one checkbox per finding to checks_ in the same order, because addSelected pairs the two by
 * index. The Add button follows the checkboxes, so it stays disabled until the scan has produced a
 * row and the user checks it.
 */
#include "app/settings_window/mcp_import_sheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"

namespace kestro {

MCPImportSheet::MCPImportSheet(MCPServerConfig existing, std::filesystem::path home,
                               std::filesystem::path xdgConfigHome, OnImport onImport, QWidget* parent)
    : QDialog(parent),
      existing_(std::move(existing)),
      home_(std::move(home)),
      xdgConfigHome_(std::move(xdgConfigHome)),
      onImport_(std::move(onImport)) {
  QVBoxLayout* layout = beginSheet(this, QStringLiteral("Import MCP Servers"));
  resize(440, 420);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  list_ = new QVBoxLayout(content);
  list_->addWidget(settingsFootnote(QStringLiteral("Scanning Cursor and Claude configs…"), content));
  list_->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  add_ = new QPushButton(QStringLiteral("Add Selected"), this);
  add_->setObjectName(QStringLiteral("addSelected"));
  add_->setEnabled(false);
  layout->addWidget(sheetButtons({cancel, add_}, this));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, &MCPImportSheet::addSelected);
  // Scanned once the sheet is up.
  QTimer::singleShot(0, this, &MCPImportSheet::scan);
}

void MCPImportSheet::scan() {
  MCPConfigImporter::Discovery discovery = MCPConfigImporter::discoverFromDisk(existing_, home_, xdgConfigHome_);
  discovered_ = std::move(discovery.found);
  skipped_ = std::move(discovery.skipped);
  QWidget* content = list_->parentWidget();
  // takeAt hands over the layout item but not its widget, so both are disposed of here: the item
  // at once, the widget through the event loop. The trailing stretch has no widget, hence the
  // test.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  if (discovered_.empty()) {
    list_->addWidget(settingsFootnote(
        QStringLiteral("Nothing new to import — either none found, or everything is already added."), content));
  }
  for (const auto& found : discovered_) {
    const char* kind = found.entry.url ? "remote" : "local";
    auto* check = new QCheckBox(qs(found.serverID + "\n" + found.sourceLabel + " \u00B7 " + kind), content);
    check->setObjectName(qs(found.serverID));
    // Recomputed from all rows rather than from the toggled one: with two rows checked, clearing
    // one must leave Add enabled.
    connect(check, &QCheckBox::toggled, this, [this] {
      bool any = false;
      for (QCheckBox* c : checks_) any = any || c->isChecked();
      add_->setEnabled(any);
    });
    checks_.push_back(check);
    list_->addWidget(check);
  }
  // Servers refused, each said on its own line under the ones that can be added.
  for (const std::string& line : skipped_) {
    QLabel* note = settingsFootnote(qs(line), content);
    note->setObjectName(QStringLiteral("skipped"));
    // Keeps anything in the line that looks like markup from being rendered as rich text.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    list_->addWidget(note);
  }
  list_->addStretch();
  scanned_ = true;
}

void MCPImportSheet::addSelected() {
  if (!onImport_) return;
  MCPConfigImporter::Entries chosen;
  for (std::size_t i = 0; i < discovered_.size(); ++i) {
    if (checks_[i]->isChecked()) chosen[discovered_[i].serverID] = discovered_[i].entry;
  }
  if (chosen.empty()) return;
  // Emptying onImport_ before closing makes a second call return at the top, so the hand-over
  // happens once. The callback and the chosen entries are locals, so nothing after accept() reads
  // the sheet's members.
  const OnImport onImport = std::exchange(onImport_, nullptr);
  accept();
  onImport(chosen);
}

}  // namespace kestro
