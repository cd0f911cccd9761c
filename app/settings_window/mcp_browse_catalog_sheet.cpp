/*
 * Lays out the whole catalog in the constructor and afterwards only reacts to clicks. Rows for
 * servers not yet configured register their button, and their token field if they need one, in
 * maps keyed by server id. A click goes to install(), which looks the field up by that id, closes
 * the dialog and hands server and token to the callback. The callback is taken out of its member
 * on first use, so one sheet installs at most one server.
 */
#include "app/settings_window/mcp_browse_catalog_sheet.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"

namespace kestro {

MCPBrowseCatalogSheet::MCPBrowseCatalogSheet(std::set<std::string> existingIDs, const MCPCatalog& catalog,
                                             OnInstall onInstall, QWidget* parent)
    : QDialog(parent), onInstall_(std::move(onInstall)) {
  QVBoxLayout* layout = beginSheet(this, QStringLiteral("Browse MCP Catalog"));
  resize(520, 560);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* sections = new QVBoxLayout(content);
  for (const MCPPack& pack : catalog.packs) {
    // A title is read for a shortcut letter: "Web & Docs" keeps its ampersand.
    QGroupBox* section = settingsSection(qs(pack.name).replace(QLatin1Char('&'), QStringLiteral("&&")), content);
    QVBoxLayout* rows = sectionLayout(section);
    rows->addWidget(settingsFootnote(qs(pack.description), section));
    for (const MCPCatalogServer& server : pack.servers) {
      // Decided once from the ids passed in; a row does not change while the sheet is open.
      const bool added = existingIDs.contains(server.id);
      auto* line = new QHBoxLayout;
      auto* name = new QLabel(qs(server.name), section);
      QFont medium = name->font();
      medium.setWeight(QFont::Medium);
      name->setFont(medium);
      line->addWidget(name);
      line->addStretch();
      if (added) {
        line->addWidget(settingsFootnote(QStringLiteral("Added"), section));
      } else {
        auto* install = new QPushButton(QStringLiteral("Install"), section);
        install->setObjectName(qs("install:" + server.id));
        installs_[server.id] = install;
        line->addWidget(install);
        // The server is captured by copy, so a click does not depend on the catalog still
        // existing.
        connect(install, &QPushButton::clicked, this, [this, server] { this->install(server); });
      }
      rows->addLayout(line);
      rows->addWidget(settingsFootnote(qs(server.description), section));
      // An absent flag counts as false. Servers already added get no field, since nothing on this
      // sheet would read it.
      if (server.requiresSecret.value_or(false) && !added) {
        auto* token = new QLineEdit(section);
        token->setEchoMode(QLineEdit::Password);
        token->setPlaceholderText(QStringLiteral("Auth token (stored in your desktop\u2019s keyring)"));
        // The placeholder disappears once text is typed; the accessible name keeps the field
        // identifiable to screen readers.
        token->setAccessibleName(token->placeholderText());
        tokens_[server.id] = token;
        rows->addWidget(token);
      }
    }
    sections->addWidget(section);
  }
  sections->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  layout->addWidget(sheetButtons({done}, this));
  // Done closes without touching the callback, so nothing is installed.
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

// Null for an unknown id and also for a server shown as "Added", which has no button.
QPushButton* MCPBrowseCatalogSheet::installButton(const std::string& id) const {
  auto it = installs_.find(id);
  return it == installs_.end() ? nullptr : it->second;
}

QLineEdit* MCPBrowseCatalogSheet::tokenField(const std::string& id) const {
  auto it = tokens_.find(id);
  return it == tokens_.end() ? nullptr : it->second;
}

void MCPBrowseCatalogSheet::install(const MCPCatalogServer& server) {
  if (!onInstall_) return;
  std::optional<std::string> token;
  // A field never edited hands on no token; one typed and erased hands on an empty text.
  if (QLineEdit* field = tokenField(server.id); field && field->isModified()) token = field->text().toStdString();
  // Emptying the member first makes a second click return at the top. The callback runs from a
  // local, so it no longer depends on the member.
  const OnInstall onInstall = std::exchange(onInstall_, nullptr);
  accept();
  onInstall(server, token);
}

}  // namespace kestro
