#pragma once
// The "MCP Servers" section of the Integrations pane: a header with Add and the status refresh,
// one row per configured server (id, local/remote, live status, scope, switch, edit, remove), the
// error line, the connected-apps block (set-up through the account or an own key, the app limit,
// the session refresh), the button that shows the configuration file, and the trust caption. It only reads
// its model and starts the model's operations; it never waits for one.

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QWidget>

#include "core/mcp/mcp_catalog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kestro {

class MCPServersBackend;
class MCPServersModel;

namespace platform {
class FileManager;
class Workspace;
}  // namespace platform

class MCPServersView final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // The gate's confirmation settings as they are now (eager, always confirm).
    std::function<std::pair<bool, bool>()> confirmation = [] { return std::make_pair(true, false); };
    // Shows the configuration file in the file manager.
    std::function<void()> showConfigFile;
    // Where Cursor's and Claude Desktop's files are looked for (empty: the user's home, and
    // ~/.config or $XDG_CONFIG_HOME).
    std::filesystem::path home;
    // The catalog the catalog sheet lists (none: the built-in one).
    std::function<MCPCatalog()> catalog;
    std::filesystem::path xdgConfigHome;
    // Chooses the connected-apps block's offer while no connected-apps server exists.
    bool isSignedInToKestro = false;
    // The clipboard's plain text (the key sheet's paste button), and the browser.
    std::function<std::optional<std::string>()> clipboardText;
    std::function<void(const std::string& url)> openURL;
  };

  MCPServersView(std::unique_ptr<MCPServersBackend> backend, std::function<void()> onConfigChanged, Options options,
                 QWidget* parent = nullptr);
  ~MCPServersView() override;

  MCPServersModel& model() { return *model_; }
  QPushButton* addButton() const { return add_; }
  // Opens the add form (also what "Add" does); answers the sheet.
  QWidget* openAddSheet();
  // Opens the catalog sheet (also "Browse catalog").
  QWidget* openCatalogSheet();
  // Opens the import sheet over the other applications' files under `home` (also "Import").
  QWidget* openImportSheet();
  // The own-key sheet ("Connect apps" or "Use your own Composio API key").
  QWidget* openConnectSheet();
  // The app limit of the first connected-apps server ("Limit Composio apps"), or the notice that
  // there is none.
  QWidget* openToolkitsSheet();
  QWidget* connectedAppsBlock() const { return apps_; }

  // "Show config in file manager": the file selected in the desktop's file manager, else its
  // folder opened.
  static QCoro::Task<> revealFile(std::filesystem::path file, std::unique_ptr<platform::FileManager> manager,
                                  platform::Workspace& workspace);

 private:
  // The widgets of one server's row that change.
  struct Row {
    QWidget* widget = nullptr;
    QLabel* badge = nullptr;
    QLabel* status = nullptr;
    QLabel* scope = nullptr;
    QLabel* reason = nullptr;
    QCheckBox* enabled = nullptr;
    QToolButton* edit = nullptr;
    QToolButton* remove = nullptr;
  };
  enum class Listing { checking, none, rows };

  void rebuild();
  void rebuildConnectedApps();
  Row serverRow(const std::string& id);
  void updateRow(const std::string& id, Row& row);
  void openEditSheet(const std::string& id);

  struct Owned {
    std::unique_ptr<MCPServersBackend> backend;
    std::unique_ptr<MCPServersModel> model;
  };
  // Runs an operation of the model without waiting for it.
  void start(QCoro::Task<> operation);

  std::shared_ptr<Owned> owner_;
  MCPServersModel* model_ = nullptr;
  Options options_;
  QPushButton* add_;
  QPushButton* import_;
  QPushButton* browse_;
  QProgressBar* spinner_;
  QToolButton* refresh_;
  QIcon editIcon_;
  QIcon trashIcon_;
  QWidget* rowsHost_;
  QVBoxLayout* rows_;
  std::optional<Listing> listing_;
  std::vector<std::pair<std::string, Row>> shownRows_;
  QLabel* error_;
  QWidget* apps_;
  QLabel* caption_;
};

}  // namespace kestro
