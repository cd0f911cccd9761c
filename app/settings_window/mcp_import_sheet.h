#pragma once
// The window-modal sheet that finds the MCP servers set up in Cursor and Claude Desktop and not
// configured here yet, lets the user check some and hands the checked ones on ("Add Selected"),
// once, closing first. Servers the importer refuses are named on a line each, not offered.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/mcp/mcp_config_importer.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace kestro {

class MCPImportSheet final : public QDialog {
  Q_OBJECT
 public:
  using OnImport = std::function<void(const MCPConfigImporter::Entries& entries)>;

  // `home` and `xdgConfigHome` say where the other applications' files are (empty XDG: ~/.config).
  MCPImportSheet(MCPServerConfig existing, std::filesystem::path home, std::filesystem::path xdgConfigHome,
                 OnImport onImport, QWidget* parent = nullptr);

  bool scanned() const { return scanned_; }
  const std::vector<QCheckBox*>& rows() const { return checks_; }
  // The lines that name the servers refused ("Not imported from Cursor: …").
  const std::vector<std::string>& skipped() const { return skipped_; }
  QPushButton* addButton() const { return add_; }

 private:
  void scan();
  void addSelected();

  MCPServerConfig existing_;
  std::filesystem::path home_;
  std::filesystem::path xdgConfigHome_;
  OnImport onImport_;
  std::vector<MCPConfigImporter::Discovered> discovered_;
  std::vector<std::string> skipped_;
  std::vector<QCheckBox*> checks_;
  bool scanned_ = false;
  QVBoxLayout* list_;
  QPushButton* add_;
};

}  // namespace kestro
