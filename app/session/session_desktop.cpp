/*
 * Builds the session's desktop lookups from whichever automation services are given. Each lookup
 * captures a raw service pointer and asks it when called; for an absent service the function stays
 * empty, so callers test it first.
 */
#include "app/session/session_desktop.h"

#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/session/session_context_provider.h"
#include "app/settings/app_settings.h"
#include "app/tools/view_screen_memory.h"
#include "app/workspace/coding_agent_engine.h"

namespace kestro {

DesktopContext sessionDesktopContext(SessionDesktopServices services) {
  DesktopContext desktop;
  if (platform::Workspace* workspace = services.workspace)
    desktop.frontmostApp = [workspace] { return SessionContextProvider::currentFrontmostApp(workspace); };
  if (AXController* accessibility = services.accessibility)
    desktop.focusedWindowTitle = [accessibility] { return accessibility->focusedWindowTitle(); };
  if (BrowserBridge* browser = services.browser)
    desktop.browserTabURL = [browser](double within) { return browser->currentTabURLStringBounded(within); };
  if (ViewScreenMemory* memory = services.screenMemory) {
    desktop.takePendingImage = [memory]() -> std::optional<std::string> {
      // Asks under the session's own loop id, so an image left for another loop isn't handed over.
      std::optional<QByteArray> image = memory->takePendingImage(kSessionLoopId);
      if (!image) return std::nullopt;
      // Copies the bytes by length, so zero bytes inside the image survive.
      return image->toStdString();
    };
  }
  // Offered when the user's own key is in force and the coding agent is installed (looked for
  // once per launch).
  desktop.codingAgentAvailable = [](const AppSettings& settings) {
    // The access mode is read on each call, so a changed setting counts without rebuilding the
    // context.
    return CodingAgentEngine::shared().isAvailable(settings.effectiveLLMAccessMode());
  };
  return desktop;
}

}  // namespace kestro
