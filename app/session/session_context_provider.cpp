#include "app/session/session_context_provider.h"

#include "core/session/shortcuts_listing.h"
#include "core/text/text.h"
#include "platform/process_runner.h"
#include "platform/workspace.h"

namespace kestro::SessionContextProvider {

QCoro::Task<ShortcutsList> loadShortcutsList(ShortcutsCommand command) {
  ShortcutsList list;
  if (!command.program) {
    list.error = std::string(shortcutsUnavailable);
    co_return list;
  }
  platform::ProcessRequest request;
  request.program = *command.program;
  request.arguments = {QStringLiteral("list")};
  request.timeout = command.limit;
  platform::ProcessResult result = co_await platform::runProcess(std::move(request));
  if (!result.succeeded()) {
    list.error = result.status == platform::ProcessResult::Status::TimedOut
                     ? std::string("The Shortcuts listing did not finish in time.")
                     : std::string("The Shortcuts listing failed.");
    co_return list;
  }
  const std::string_view output(result.standardOutput.constData(), static_cast<std::size_t>(result.standardOutput.size()));
  if (!text::isValidUtf8(output)) {
    list.error = std::string("The Shortcuts listing was unreadable.");
    co_return list;
  }
  list.names = ShortcutsListing::parse(output);
  list.listed = true;
  co_return list;
}

ShortcutsCommand systemShortcutsCommand() { return {}; }

std::optional<std::string> currentFrontmostApp(platform::Workspace* workspace) {
  if (!workspace) return std::nullopt;
  std::optional<platform::RunningApplication> app = workspace->frontmostApplication();
  if (!app || app->name.empty()) return std::nullopt;
  return app->name;
}

}  // namespace kestro::SessionContextProvider
