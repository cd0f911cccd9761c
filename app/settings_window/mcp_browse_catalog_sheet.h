#pragma once
// The window-modal sheet of the built-in MCP catalog: one section per pack, one row per server
// with "Install" (or "Added" when its id is configured) and, for a server that needs one, a
// masked token field. Installing calls `onInstall` once and closes first.

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/mcp/mcp_catalog.h"

class QLineEdit;
class QPushButton;

namespace kestro {

class MCPBrowseCatalogSheet final : public QDialog {
  Q_OBJECT
 public:
  using OnInstall = std::function<void(const MCPCatalogServer& server, const std::optional<std::string>& token)>;

  MCPBrowseCatalogSheet(std::set<std::string> existingIDs, const MCPCatalog& catalog, OnInstall onInstall,
                        QWidget* parent = nullptr);

  // The row's install button and token field by server id (none when absent).
  QPushButton* installButton(const std::string& id) const;
  QLineEdit* tokenField(const std::string& id) const;

 private:
  void install(const MCPCatalogServer& server);

  OnInstall onInstall_;
  std::map<std::string, QPushButton*> installs_;
  std::map<std::string, QLineEdit*> tokens_;
};

}  // namespace kestro
