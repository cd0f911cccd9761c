#pragma once
// What the settings window is built over: the application's shared models, the desktop's
// clipboard and browser, the account operations, and the views other parts of the application
// bring (each a factory; an empty factory leaves its place out). The application delegate fills
// it once; tests fill it with fakes.

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace kestro {

class AppSettings;
class Clock;
class ManagedUsageModel;
class SettingsAccountOperations;
class SpendLedgerStore;
class UpdateStatus;
class UserDefaults;
struct OnDemandSetupServices;
namespace platform {
class Clipboard;
}

struct SettingsWindowServices {
  using WidgetFactory = std::function<QWidget*(QWidget* parent)>;

  AppSettings& settings;
  SpendLedgerStore& spendLedger;
  UpdateStatus& updateStatus;
  UserDefaults& defaults;
  const Clock& clock;
  platform::Clipboard& clipboard;
  // Opens an address in the browser.
  std::function<void(const std::string& url)> openURL;
  // Sign-out, the session refresh on appearance (none: the managed-account actions do nothing).
  SettingsAccountOperations* account = nullptr;
  // The window's own usage model, made once with the window.
  std::function<std::unique_ptr<ManagedUsageModel>()> makeManagedUsage;
  // The own-key setup sheet's services (none: "Set up" does nothing).
  std::function<std::unique_ptr<OnDemandSetupServices>()> onDemandSetup;
  // The number of enabled MCP servers in the configuration as it is now.
  std::function<int()> enabledMCPServerCount = [] { return 0; };
  // The number of the user's own skills.
  std::function<int()> userSkillCount = [] { return 0; };

  // "Check for updates now": the updater's own check, or the sentence saying why there is none
  // (on Linux the package manager updates Kestro). None: the status's requestInstall.
  std::function<std::optional<std::string>()> checkForUpdates;

  // Whether the plan's live voice is paused as used up for now (none: never): the voice key's
  // status line follows it.
  std::function<bool()> planVoiceUsedUp;

  // The command that starts the user's browser with its debugging port at the given port (none:
  // no command is shown).
  std::function<std::string(int port)> browserLaunchCommand;

  // What the location provider answers about location sharing (one sentence; none: nothing shown).
  std::function<std::optional<std::string>()> locationAnswer;

  // Views of other parts, placed in the panes.
  WidgetFactory accountSection;         // the signed-in account's card (Brain & Search, managed)
  WidgetFactory startupSection;         // General: "Startup"
  WidgetFactory permissionsSection;     // General: the permission list
  WidgetFactory accessibilityGrantRow;  // General: first row of "Wake shortcut"
  // General: "Wake shortcut" where no gesture is heard (the desktop's shortcuts, or how to bind
  // Kestro's commands); none where Kestro hears the Alt and Ctrl gestures.
  WidgetFactory wakeShortcutGuide;
  WidgetFactory skillsView;             // the Skills pane
  // Integrations: the MCP servers and connected apps; it calls `onConfigChanged` after every
  // change it makes so the pane and the sidebar recount.
  std::function<QWidget*(QWidget* parent, bool isSignedInToKestro, std::function<void()> onConfigChanged)> mcpServersSection;

  // Memory: the database, the receipts ("memory_write"), the export's file choice (none:
  // cancelled) and the zone of the suggested file name (empty: the system's).
  std::filesystem::path memoryDatabase;
  std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail, bool success)> receipt;
  std::function<std::optional<QString>(QWidget* parent, const QString& suggestedName)> chooseExportFile;
  std::string zoneId;
};

}  // namespace kestro
