#pragma once
// compose_email (a draft in the default mail client, never sent), copy_to_clipboard and
// take_screenshot (a PNG of the whole screen, saved as a new file in the home folder).

#include "platform/workspace.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "platform/clipboard.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <variant>

namespace kestro {

class ScreenRegionCapture;
namespace platform {
class Screens;
}

// The whole screen as PNG bytes, or why it could not be captured.
class ScreenshotSource {
 public:
  virtual ~ScreenshotSource() = default;
  virtual QCoro::Task<std::variant<QByteArray, std::string>> captureWholeScreenPNG() = 0;
};

// The primary screen through Qt (X11; blank under the offscreen platform).
std::unique_ptr<ScreenshotSource> makeQtScreenshotSource();
// The primary screen through the desktop's capture (on Wayland its screenshot portal or screen
// cast, which may first ask the user); both must outlive it.
std::unique_ptr<ScreenshotSource> makeDesktopScreenshotSource(ScreenRegionCapture& capture,
                                                             const platform::Screens& screens);

class DesktopTools {
 public:
  // The permission check before a capture: a refusal sentence, or nothing when it may run.
  using Preflight = std::function<std::optional<std::string>(std::string_view toolName)>;

  struct Services {
    platform::Workspace& workspace;
    platform::Clipboard& clipboard;
    ScreenshotSource& screenshots;
    Preflight preflight;  // may be empty
  };

  DesktopTools(Services services, ToolEnvironment environment);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> composeEmail(ToolCall call);
  QCoro::Task<ToolExecutionResult> copyToClipboard(ToolCall call);
  QCoro::Task<ToolExecutionResult> takeScreenshot(ToolCall call);

 private:
  Services services_;
  ToolEnvironment env_;
};

}  // namespace kestro
