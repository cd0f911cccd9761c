#pragma once
// What each pane of the settings window gets from the window: the services, the window's own
// usage model, and the window-wide actions a pane may only ask for (a confirmation, the own-key
// sheet, another pane).

#include <functional>

#include "app/settings_window/settings_window_services.h"
#include "core/settings/settings_pane.h"

class QScrollArea;
class QWidget;
class QVBoxLayout;

namespace kestro {

enum class SettingsConfirmation { removeKestroSession, removeAPIKey, removeClaudeKey, removeSearchAPIKey, removeHumanizerAPIKey };

struct SettingsPaneContext {
  SettingsWindowServices& services;
  ManagedUsageModel* managedUsage = nullptr;
  std::function<void(SettingsConfirmation)> confirm;
  std::function<void()> showOnDemandSheet;
  std::function<void(SettingsPane)> select;
  // Recounts the enabled MCP servers (the Integrations pane and the sidebar follow).
  std::function<void()> refreshMCPStats;
  std::function<int()> enabledMCPServerCount;
};

// A pane's content column inside a scroll area; `column` receives the sections.
QScrollArea* paneScroller(QWidget* owner, QVBoxLayout** column);

}  // namespace kestro
