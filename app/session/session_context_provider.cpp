/*
 * Turns the platform's answers into the session's own types, folding an absent workspace,
 * application or name into a single "none".
 */
#include "app/session/session_context_provider.h"

#include "platform/shortcuts.h"
#include "platform/workspace.h"

namespace kestro::SessionContextProvider {

// The pointer is taken by value so that the coroutine keeps the Shortcuts object alive across the
// wait.
QCoro::Task<ShortcutsList> loadShortcutsList(std::shared_ptr<platform::Shortcuts> shortcuts) {
  QCoro::Task<platform::ShortcutList> listing = shortcuts->list();
  platform::ShortcutList listed = co_await std::move(listing);
  ShortcutsList list;
  // An empty listing without a problem still counts as listed.
  list.listed = !listed.problem.has_value();
  list.names = std::move(listed.names);
  list.error = std::move(listed.problem);
  co_return list;
}

std::optional<std::string> currentFrontmostApp(platform::Workspace* workspace) {
  if (!workspace) return std::nullopt;
  std::optional<platform::RunningApplication> app = workspace->frontmostApplication();
  if (!app || app->name.empty()) return std::nullopt;
  return app->name;
}

}  // namespace kestro::SessionContextProvider
