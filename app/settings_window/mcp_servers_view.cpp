/*
 * Shows the configured MCP servers in a settings section, with sheets for adding, editing,
 * importing and browsing them, and a block of buttons for Composio apps. Data flows one way: a
 * click or a sheet's callback starts a coroutine on the model through start(), and the model's
 * changed signal leads to rebuild(), which reads the model again and redraws. Nothing is written
 * to the widgets by the operations themselves. The model and its backend sit behind a shared
 * owner, so an operation under way can outlast the view. Rows are built empty by serverRow() and
 * filled by updateRow(), which also refreshes them later.
 */
#include "app/settings_window/mcp_servers_view.h"

#include <QCheckBox>
#include <QDir>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mcp/mcp_builtin_catalog.h"
#include "app/settings_window/composio_connect_sheet.h"
#include "app/settings_window/composio_toolkits_sheet.h"
#include "app/settings_window/mcp_browse_catalog_sheet.h"
#include "app/settings_window/mcp_import_sheet.h"
#include "app/settings_window/mcp_server_form_sheet.h"
#include "app/settings_window/mcp_servers_model.h"
#include "app/settings_window/settings_controls.h"
#include "core/mcp/mcp_client_error.h"
#include "core/mcp/mcp_server_form.h"
#include "platform/file_manager.h"
#include "platform/workspace.h"

#include <QUrl>

namespace kestro {
namespace {

// One tool gives "1 tool", while zero or three give "0 tools" and "3 tools". The switch has no
// default, so a compiler that checks enum switches can point out a newly added kind; the empty
// return only serves a value outside the listed ones.
QString statusText(const MCPRegistry::ServerStatus& status) {
  switch (status.kind) {
    case MCPRegistry::ServerStatus::Kind::connected:
      return QStringLiteral("%1 tool%2").arg(status.toolCount).arg(status.toolCount == 1 ? "" : "s");
    case MCPRegistry::ServerStatus::Kind::unavailable: return QStringLiteral("Unavailable");
    case MCPRegistry::ServerStatus::Kind::connecting: return QStringLiteral("Connecting…");
  }
  return {};
}

// The words returned must match the tone selectors in the style sheet set on rowsHost_.
// "secondary" has no selector of its own there, so a connecting server keeps the base colour of
// QLabel#status.
const char* statusTone(const MCPRegistry::ServerStatus& status) {
  switch (status.kind) {
    case MCPRegistry::ServerStatus::Kind::connected: return "green";
    case MCPRegistry::ServerStatus::Kind::unavailable: return "red";
    case MCPRegistry::ServerStatus::Kind::connecting: break;
  }
  return "secondary";
}

// Holds the model and its backend until the operation ends, also when the view goes first.
QCoro::Task<> keepingAlive(std::shared_ptr<void> owner, QCoro::Task<> task) { co_await std::move(task); }

// Takes every widget out of the layout. One may be going from its own button's signal: it leaves
// the view now and is deleted later.
void emptyLayout(QLayout* layout) {
  // takeAt() hands over the layout item but not its widget, which belongs to its parent widget, so
  // the two are disposed of separately. Callers must add widgets only: for a nested layout,
  // deleting the item would leave that layout's widgets on screen. Clearing the parent at once
  // also keeps lookups by object name from finding an old button beside its replacement.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

// Coroutine parameters are held in the coroutine's own frame, so owner, though never read, keeps
// the raw model pointer valid until the listing has been delivered. Returning the model's task
// directly would lose that hold once the caller's closure was gone.
QCoro::Task<std::vector<ComposioToolkit>> listingKeepingAlive(std::shared_ptr<void> owner, MCPServersModel* model,
                                                             std::string serverID) {
  std::vector<ComposioToolkit> listed = co_await model->toolkitCatalog(std::move(serverID));
  co_return listed;
}


}  // namespace

MCPServersView::MCPServersView(std::unique_ptr<MCPServersBackend> backend, std::function<void()> onConfigChanged,
                               Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)) {
  // The model takes a reference to the backend, so the backend is stored first and both live in
  // one shared object. model_ is a plain pointer into it and is valid only as long as someone
  // holds owner_ or a copy of it.
  auto owned = std::make_shared<Owned>();
  owned->backend = std::move(backend);
  owned->model = std::make_unique<MCPServersModel>(*owned->backend, std::move(onConfigChanged));
  model_ = owned->model.get();
  owner_ = owned;
  setObjectName(QStringLiteral("mcpServers"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = settingsSection(QStringLiteral("MCP Servers"), this);
  outer->addWidget(section);
  QVBoxLayout* layout = sectionLayout(section);

  add_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Add"), section);
  add_->setObjectName(QStringLiteral("addServer"));
  spinner_ = new QProgressBar(section);
  spinner_->setObjectName(QStringLiteral("busy"));
  // An equal minimum and maximum of zero turns a QProgressBar into an endless busy indicator;
  // rebuild() merely shows or hides it.
  spinner_->setRange(0, 0);
  spinner_->setMaximumWidth(48);
  spinner_->setTextVisible(false);
  refresh_ = new QToolButton(section);
  refresh_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh_->setAccessibleName(QStringLiteral("Refresh MCP server status"));
  refresh_->setToolTip(refresh_->accessibleName());
  refresh_->setAutoRaise(true);
  import_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Import"), section);
  import_->setObjectName(QStringLiteral("importServers"));
  browse_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Browse catalog"),
                            section);
  browse_->setObjectName(QStringLiteral("browseCatalog"));
  auto* header = new QHBoxLayout;
  header->addWidget(add_);
  header->addWidget(browse_);
  header->addWidget(import_);
  header->addStretch();
  header->addWidget(spinner_);
  header->addWidget(refresh_);
  layout->addLayout(header);

  // The rows' colours come from one style sheet here: a sheet per label costs more than the
  // rest of a row.
  // Made once: each one is a picture decoded, and there is a pair on every row.
  editIcon_ = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  trashIcon_ = style()->standardIcon(QStyle::SP_TrashIcon);
  rowsHost_ = new QWidget(section);
  // The selectors rely on object names that serverRow() gives its labels and on the tone property
  // that updateRow() sets. Renaming either there silently drops the colour here. The arguments
  // fill in order: %1 secondary, %2 green, %3 red, the last shared by a red status and the reason
  // line.
  rowsHost_->setStyleSheet(QStringLiteral(
      "QLabel#transport { background: rgba(128,128,128,40); border-radius: 6px; padding: 0 6px; font-size: 10px; }"
      "QLabel#scope, QLabel#status { color: %1; }"
      "QLabel#status[tone=\"green\"] { color: %2; }"
      "QLabel#status[tone=\"red\"], QLabel#reason { color: %3; }")
                               .arg(SettingsColors::secondary().name(), SettingsColors::green().name(),
                                    SettingsColors::red().name()));
  rows_ = new QVBoxLayout(rowsHost_);
  rows_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rowsHost_);
  error_ = colouredLine(SettingsColors::red(), {}, section);
  error_->setObjectName(QStringLiteral("serversError"));
  layout->addWidget(error_);
  apps_ = new QWidget(section);
  apps_->setObjectName(QStringLiteral("connectedApps"));
  // A layout constructed with a widget installs itself on it, so no pointer is kept;
  // rebuildConnectedApps() gets it back through apps_->layout().
  new QVBoxLayout(apps_);
  apps_->layout()->setContentsMargins(0, 6, 0, 6);
  layout->addWidget(apps_);
  auto* reveal = new QPushButton(QStringLiteral("Show config in file manager"), section);
  reveal->setObjectName(QStringLiteral("showConfig"));
  layout->addWidget(buttonRow({reveal}, section));
  caption_ = settingsFootnote({}, section);
  caption_->setTextFormat(Qt::MarkdownText);
  layout->addWidget(caption_);

  connect(add_, &QPushButton::clicked, this, [this] { openAddSheet(); });
  connect(browse_, &QPushButton::clicked, this, [this] { openCatalogSheet(); });
  connect(import_, &QPushButton::clicked, this, [this] { openImportSheet(); });
  connect(refresh_, &QToolButton::clicked, this, [this] { start(model_->refreshStatuses()); });
  // The host may leave this callback out, in which case the button does nothing.
  connect(reveal, &QPushButton::clicked, this, [this] {
    if (options_.showConfigFile) options_.showConfigFile();
  });
  connect(model_, &MCPServersModel::changed, this, &MCPServersView::rebuild);
  // Draws the model's present state once, without waiting for a first changed signal. It already
  // calls options_.confirmation(), so the host must have supplied that callback before
  // constructing the view.
  rebuild();
  // After the host has placed the section: the first load reports to the host when it ends.
  QTimer::singleShot(0, this, [this] { start(model_->loadIfNeeded()); });
}

// An operation still running holds its own copy of owner_, so the model may live on after this. It
// is told here that the host is going, while owner_ still guarantees that model_ is valid.
MCPServersView::~MCPServersView() { model_->forgetHost(); }

QCoro::Task<> MCPServersView::revealFile(std::filesystem::path file, std::unique_ptr<platform::FileManager> manager,
                                         platform::Workspace& workspace) {
  const platform::FileManagerAnswer answer = co_await manager->showItem(file.string());
  if (answer.status == platform::FileManagerAnswer::Status::shown) co_return;
  const std::string folder =
      QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())).toString().toStdString();
  co_await workspace.openURL(folder);
}

// A QCoro task runs up to its first suspension as soon as it is created, so the operation has
// already begun when it arrives here. The context is qApp rather than the view, so closing the
// view does not detach it. The completion callback is empty because results reach the screen
// through the model's changed signal.
void MCPServersView::start(QCoro::Task<> operation) {
  QCoro::connect(keepingAlive(owner_, std::move(operation)), qApp, [] {});
}

// The confirmation settings are read at the moment the sheet opens. show() returns immediately,
// and the sheet is a child of the view, so the callbacks capturing this cannot be called by a
// sheet that has outlived it. The returned pointer is for callers that want to reach the sheet;
// the click handler ignores it.
QWidget* MCPServersView::openAddSheet() {
  const auto [eager, always] = options_.confirmation();
  auto* sheet = new MCPServerFormSheet(
      std::nullopt,
      [this](const std::string& id, const MCPServerEntry& entry, const std::optional<std::string>& token) {
        start(model_->addServer(id, entry, token));
      },
      [this](const MCPServerEntry& entry) { return model_->refusalReason(entry); }, eager, always, this);
  sheet->setObjectName(QStringLiteral("serverForm"));
  sheet->show();
  return sheet;
}

QWidget* MCPServersView::openCatalogSheet() {
  // The sheet receives the ids configured at this moment; servers added while it is open are not
  // in the set.
  std::set<std::string> existing;
  for (const auto& [id, entry] : model_->config().mcpServers) existing.insert(id);
  const MCPCatalog catalog = options_.catalog ? options_.catalog() : MCPBuiltinCatalog::builtIn();
  auto* sheet = new MCPBrowseCatalogSheet(
      std::move(existing), catalog,
      [this](const MCPCatalogServer& server, const std::optional<std::string>& token) {
        start(model_->installCatalogServer(server, token));
      },
      this);
  sheet->setObjectName(QStringLiteral("catalogSheet"));
  sheet->show();
  return sheet;
}

QWidget* MCPServersView::openImportSheet() {
  std::filesystem::path home = options_.home;
  if (home.empty()) home = QDir::homePath().toStdString();
  std::filesystem::path xdg = options_.xdgConfigHome;
  // The environment is consulted only if the host overrode neither path. With home set to /tmp/h
  // and no XDG path, xdg stays empty, so a substitute home is not mixed with the real user's
  // configuration directory. An unset variable gives an empty path as well.
  if (xdg.empty() && options_.home.empty()) xdg = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  auto* sheet = new MCPImportSheet(
      model_->config(), home, xdg,
      [this](const MCPConfigImporter::Entries& entries) { start(model_->importEntries(entries)); }, this);
  sheet->setObjectName(QStringLiteral("importSheet"));
  sheet->show();
  return sheet;
}

void MCPServersView::openEditSheet(const std::string& id) {
  const auto found = model_->config().mcpServers.find(id);
  // The server may no longer be in the configuration by the time its button is handled; then no
  // sheet opens.
  if (found == model_->config().mcpServers.end()) return;
  const auto [eager, always] = options_.confirmation();
  auto* sheet = new MCPServerFormSheet(
      MCPServerFormSheet::Edit{id, found->second},
      [this, id](const std::string&, const MCPServerEntry& entry, const std::optional<std::string>& token) {
        start(model_->updateServer(id, entry, token));
      },
      [this](const MCPServerEntry& entry) { return model_->refusalReason(entry); }, eager, always, this);
  sheet->setObjectName(QStringLiteral("serverForm"));
  sheet->show();
}

// Runs on every change of the model and brings the whole section up to date. Rows are recreated
// only if the list of servers differs from what is shown, so a status refresh or a toggled switch
// leaves the existing widgets in place.
void MCPServersView::rebuild() {
  spinner_->setVisible(model_->busy());
  const auto& servers = model_->config().mcpServers;
  // The loaded check comes first, because an empty configuration means "No servers yet" only after
  // loading; before that it says nothing.
  const Listing listing = !model_->loaded() ? Listing::checking : servers.empty() ? Listing::none : Listing::rows;
  std::vector<std::string> ids;
  if (listing == Listing::rows)
    for (const auto& [id, entry] : servers) ids.push_back(id);  // std::map: byte order, capitals first
  // The listing kind must be compared too: checking and none both have zero ids and would
  // otherwise look alike. Going from ids a, b to a, b, c is caught by the size, while going from
  // a, b to a, c is caught by the loop.
  bool same = listing == listing_ && ids.size() == shownRows_.size();
  for (std::size_t i = 0; same && i < ids.size(); ++i) same = shownRows_[i].first == ids[i];
  if (same) {
    // The same servers: their rows are brought up to date in place (a status refresh, a switch).
    for (auto& [id, row] : shownRows_) updateRow(id, row);
  } else {
    // The rows hold bare pointers to widgets that emptyLayout() is about to discard, so they are
    // forgotten first.
    shownRows_.clear();
    emptyLayout(rows_);
    listing_ = listing;
    if (listing == Listing::checking) {
      rows_->addWidget(settingsFootnote(QStringLiteral("Checking servers…"), this));
    } else if (listing == Listing::none) {
      auto* none = new QLabel(QStringLiteral("No servers yet"), this);
      QFont headline = none->font();
      headline.setBold(true);
      none->setFont(headline);
      rows_->addWidget(none);
      rows_->addWidget(settingsFootnote(
          QStringLiteral("Use Connect apps for Gmail, Google Docs, and more — or Add / Import for other MCP servers."),
          this));
    } else {
      for (const std::string& id : ids) {
        shownRows_.emplace_back(id, serverRow(id));
        rows_->addWidget(shownRows_.back().second.widget);
        updateRow(id, shownRows_.back().second);
      }
    }
  }
  error_->setText(model_->errorText() ? qs(*model_->errorText()) : QString());
  error_->setVisible(model_->errorText().has_value());
  // Unlike the server rows, this block is rebuilt from scratch on every change.
  rebuildConnectedApps();
  // Read anew each time, so a change in the host's confirmation settings appears here, and in the
  // rows' scope text, at the next rebuild.
  const auto [eager, always] = options_.confirmation();
  caption_->setText(qs(MCPServerForm::scopeCaption(eager, always)));
}

// Offers a way to connect when the model has no managed entries, and otherwise the controls for
// the existing connection. A click can lead back here while its button is still emitting the
// signal, which is why the old buttons go through emptyLayout() and its delayed deletion.
void MCPServersView::rebuildConnectedApps() {
  QLayout* layout = apps_->layout();
  emptyLayout(layout);
  const bool busy = model_->busy();
  const auto button = [&](const char* name, const QString& title, QStyle::StandardPixmap icon) {
    // "&" would mark a keyboard shortcut and vanish from "Notion & more".
    auto* b = new QPushButton(style()->standardIcon(icon), QString(title).replace('&', QStringLiteral("&&")), apps_);
    b->setObjectName(QString::fromLatin1(name));
    // Inside a dialog a push button is an automatic default and could be pressed by the Enter key;
    // these start operations, so they need an explicit click.
    b->setAutoDefault(false);
    // The state is fixed when the button is made. It follows the model because the next rebuild
    // replaces the button.
    b->setEnabled(!busy);
    return b;
  };
  const auto caption = [&](const QString& text) { layout->addWidget(settingsFootnote(text, apps_)); };
  // The signed-in case needs no input and starts the setup directly; the other needs a key and so
  // goes through the connect sheet. Both end here, since the controls below apply only to managed
  // entries.
  if (!model_->hasManagedEntries()) {
    if (options_.isSignedInToKestro) {
      auto* setUp = button("setUpApps", QStringLiteral("Set up app connections (Gmail, Slack, Notion & more)"),
                           QStyle::SP_DialogApplyButton);
      connect(setUp, &QPushButton::clicked, this, [this] { start(model_->setUpManagedComposio()); });
      layout->addWidget(buttonRow({setUp}, apps_));
      caption(QStringLiteral("Your Kestro subscription covers this — no API key needed. You sign in to each app the "
                             "first time you use it."));
    } else {
      auto* connectApps = button("connectApps", QStringLiteral("Connect apps (Gmail, Slack, Notion & more)"),
                                 QStyle::SP_DialogApplyButton);
      connect(connectApps, &QPushButton::clicked, this, [this] { openConnectSheet(); });
      layout->addWidget(buttonRow({connectApps}, apps_));
      caption(QStringLiteral("Sign in to Kestro to reach hundreds of apps, or connect your own Composio API key "
                             "here. You sign in to each app the first time you use it — no per-app setup."));
    }
    return;
  }
  auto* limit = button("limitApps", QStringLiteral("Limit Composio apps"), QStyle::SP_FileDialogListView);
  auto* refresh = button("refreshSession", QStringLiteral("Refresh Composio session"), QStyle::SP_BrowserReload);
  connect(limit, &QPushButton::clicked, this, [this] { openToolkitsSheet(); });
  connect(refresh, &QPushButton::clicked, this, [this] { start(model_->refreshComposioSession()); });
  layout->addWidget(buttonRow({limit, refresh}, apps_));
  caption(QStringLiteral("Every Composio app is available by default — you sign in to each one the first time you "
                         "use it. Use \u201cLimit Composio apps\u201d only if you want to restrict Kestro to a "
                         "specific set. Refresh if a connected app stops working; you may need to reconnect it once "
                         "afterward."));
  // Opens the same sheet as the first connection and is offered whether or not a key is stored.
  // The removal button below depends on a stored key.
  auto* ownKey = button("ownKey", QStringLiteral("Use your own Composio API key"), QStyle::SP_DialogOpenButton);
  connect(ownKey, &QPushButton::clicked, this, [this] { openConnectSheet(); });
  layout->addWidget(buttonRow({ownKey}, apps_));
  caption(QStringLiteral("Optional. Kestro uses your key to keep connected apps working whenever your Kestro plan "
                         "can't cover them."));
  if (model_->hasOwnComposioKey()) {
    auto* remove = button("removeKey", QStringLiteral("Remove your Composio API key"), QStyle::SP_DialogDiscardButton);
    // Limiting the red to the enabled state lets the button look greyed out while the model is
    // busy.
    remove->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }").arg(SettingsColors::red().name()));
    connect(remove, &QPushButton::clicked, this, [this] { start(model_->removeOwnComposioKey()); });
    layout->addWidget(buttonRow({remove}, apps_));
    caption(QStringLiteral("Forgets the key you pasted and puts connected apps back on your Kestro plan. You can "
                           "paste a key again any time."));
  }
}

QWidget* MCPServersView::openConnectSheet() {
  auto* sheet = new ComposioConnectSheet(
      [this](const std::string& key) { start(model_->connectComposio(key)); },
      ComposioConnectSheet::Desktop{options_.clipboardText, options_.openURL}, this);
  sheet->setObjectName(QStringLiteral("connectSheet"));
  sheet->show();
  return sheet;
}

QWidget* MCPServersView::openToolkitsSheet() {
  // The id is looked up at the click, not when the button was drawn. If there is none, a panel
  // takes the place of the sheet, so callers get a visible widget either way.
  const std::optional<std::string> id = model_->firstManagedServerID();
  if (!id) {
    auto* panel = new NoComposioServerPanel(this);
    panel->setObjectName(QStringLiteral("noComposioServer"));
    panel->show();
    return panel;
  }
  const std::vector<std::string> current = model_->currentToolkits(*id);
  // Local copies let the listing callback work without this: each listing it starts holds the
  // owner itself and does not depend on the view. The apply callback does use this, because it
  // goes through start().
  std::shared_ptr<void> owner = owner_;
  MCPServersModel* model = model_;
  auto* sheet = new ComposioToolkitsSheet(
      *id, std::set<std::string>(current.begin(), current.end()),
      [owner, model, id = *id]() { return listingKeepingAlive(owner, model, id); },
      [this, id = *id](const std::vector<std::string>& slugs) { start(model_->applyComposioToolkits(id, slugs)); },
      this);
  sheet->setObjectName(QStringLiteral("toolkitsSheet"));
  sheet->show();
  return sheet;
}

// Creates the widgets and connections of one row but leaves anything that depends on the model's
// state blank; updateRow() must follow before the row makes sense. The parent is rowsHost_, so its
// style sheet applies to the labels.
MCPServersView::Row MCPServersView::serverRow(const std::string& id) {
  Row r;
  auto* row = new QWidget(rowsHost_);
  r.widget = row;
  row->setObjectName(qs("server:" + id));
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);

  auto* first = new QHBoxLayout;
  auto* name = new QLabel(qs(id), row);
  name->setObjectName(QStringLiteral("id"));
  name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  r.badge = new QLabel(row);
  r.badge->setObjectName(QStringLiteral("transport"));
  r.status = new QLabel(row);
  r.status->setObjectName(QStringLiteral("status"));
  r.status->setWordWrap(false);
  first->addWidget(name);
  first->addWidget(r.badge);
  first->addStretch();
  first->addWidget(r.status);
  layout->addLayout(first);

  r.scope = new QLabel(row);
  r.scope->setObjectName(QStringLiteral("scope"));
  layout->addWidget(r.scope);
  r.reason = new QLabel(row);
  r.reason->setWordWrap(true);
  // The reason is text from elsewhere, so plain format makes any markup in it appear literally
  // instead of being interpreted.
  r.reason->setTextFormat(Qt::PlainText);
  r.reason->setObjectName(QStringLiteral("reason"));
  layout->addWidget(r.reason);

  auto* controls = new QHBoxLayout;
  r.enabled = new QCheckBox(QStringLiteral("Enabled"), row);
  r.enabled->setObjectName(QStringLiteral("enabled"));
  r.edit = new QToolButton(row);
  r.edit->setIcon(editIcon_);
  r.edit->setAccessibleName(qs("Edit " + id));
  r.edit->setToolTip(r.edit->accessibleName());
  r.edit->setAutoRaise(true);
  r.remove = new QToolButton(row);
  r.remove->setIcon(trashIcon_);
  r.remove->setAccessibleName(qs("Remove " + id));
  r.remove->setToolTip(r.remove->accessibleName());
  r.remove->setAutoRaise(true);
  controls->addWidget(r.enabled);
  controls->addStretch();
  controls->addWidget(r.edit);
  controls->addWidget(r.remove);
  layout->addLayout(controls);

  // The handlers copy the id, as the reference passed in may end before the row does. toggled also
  // fires when code changes the box, which updateRow() has to guard against.
  connect(r.enabled, &QCheckBox::toggled, this, [this, id](bool on) { start(model_->setEnabled(id, on)); });
  connect(r.edit, &QToolButton::clicked, this, [this, id] { openEditSheet(id); });
  connect(r.remove, &QToolButton::clicked, this, [this, id] { start(model_->removeServer(id)); });
  return r;
}

// Copies the model's current state for one server into its existing row. An id missing from the
// configuration is tolerated: the row then reads "local", is unchecked and cannot be edited. A
// server without a status entry reads "Disabled" in the secondary tone.
void MCPServersView::updateRow(const std::string& id, Row& r) {
  const auto& servers = model_->config().mcpServers;
  const auto found = servers.find(id);
  const MCPServerEntry* entry = found == servers.end() ? nullptr : &found->second;
  const auto status = model_->statuses().find(id);
  const bool hasStatus = status != model_->statuses().end();
  const bool busy = model_->busy();
  // Skipping equal text spares the label a new layout and repaint, which matters because all rows
  // pass through here on every change.
  const auto setText = [](QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
  };
  // The tone picks the colour of the rows' style sheet; a change needs the label polished again.
  const auto setTone = [](QLabel* label, const char* tone) {
    // On a new label the property is unset and reads as an empty string, so even "secondary"
    // counts as a change the first time and is applied.
    if (label->property("tone").toString() == QLatin1String(tone)) return;
    label->setProperty("tone", QString::fromLatin1(tone));
    label->style()->unpolish(label);
    label->style()->polish(label);
  };

  setText(r.badge, entry && entry->transport() == MCPTransportKind::http ? QStringLiteral("remote")
                                                                         : QStringLiteral("local"));
  setText(r.status, hasStatus ? statusText(status->second) : QStringLiteral("Disabled"));
  setTone(r.status, hasStatus ? statusTone(status->second) : "secondary");
  const auto [eager, always] = options_.confirmation();
  setText(r.scope, qs(MCPServerForm::scopeText(entry ? entry->scope : std::nullopt, eager, always)));
  // hasStatus is tested first because status may be the end iterator, which must not be
  // dereferenced. The reason line below relies on the same test.
  const bool unavailable = hasStatus && status->second.kind == MCPRegistry::ServerStatus::Kind::unavailable;
  setText(r.reason, unavailable ? qs(asReasonSentence(status->second.reason)) : QString());
  r.reason->setVisible(unavailable);
  {
    // Without the blocker, setting the box from the model would emit toggled and start
    // setEnabled() although the user clicked nothing. The braces end the blocking straight after
    // the change, so real clicks are heard again.
    const QSignalBlocker quiet(r.enabled);
    r.enabled->setChecked(entry && entry->enabled);
  }
  // While an operation runs, the row's controls are off, so no second one can be started from
  // them; the rebuild after it ends turns them on again. Editing also needs an entry to fill the
  // form, whereas removal needs only the id.
  r.enabled->setEnabled(!busy);
  r.edit->setEnabled(!busy && entry);
  r.remove->setEnabled(!busy);
}

}  // namespace kestro
