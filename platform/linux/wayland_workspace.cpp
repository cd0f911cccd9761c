/*
 * Works out which application is in front and signals when that changes. Events from either source
 * only schedule frontChanged(), which asks frontmostApplication() afresh and compares the result
 * with last_. The answer is built by fromWindowList() when there is a window list, otherwise by
 * fromBus().
 */
#include "platform/linux/wayland_workspace.h"

#include <QCoreApplication>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "platform/linux/wayland_client.h"

namespace kestro::platform {

namespace {

std::string executableOf(std::int64_t pid) {
  if (pid <= 0) return {};
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // The link cannot be read once the process is gone or when access is denied; callers then get an
  // empty path.
  return ec ? std::string() : path.string();
}

}  // namespace

WaylandWorkspace::WaylandWorkspace(std::shared_ptr<WaylandClient> client) {
  // Each source tells the change as it sees it; what is in front is decided again after the
  // events of one turn have all come in (a window list names the old window inactive before it
  // names the new one active).
  auto later = [this] { QTimer::singleShot(0, this, [this] { frontChanged(); }); };
  activity_ = std::make_unique<AtspiActivity>(QCoreApplication::applicationPid(),
                                              [later](const AtspiFront&) { later(); });
  if (client) {
    auto toplevels = std::make_unique<ForeignToplevels>(std::move(client), [later](const std::optional<Toplevel>&) { later(); });
    // An unavailable list is dropped here, so a non-null toplevels_ is what selects the window
    // list later.
    if (toplevels->isAvailable()) toplevels_ = std::move(toplevels);
  }
}

WaylandWorkspace::~WaylandWorkspace() = default;

bool WaylandWorkspace::hearsAccessibility() const { return activity_->isListening(); }
bool WaylandWorkspace::hasWindowList() const { return toplevels_ != nullptr; }

std::optional<RunningApplication> WaylandWorkspace::fromBus(const AtspiFront& front) const {
  RunningApplication app;
  app.pid = front.pid;
  app.id = executableOf(front.pid);
  app.name = !front.appName.empty() ? front.appName : std::filesystem::path(app.id).filename().string();
  // Without a readable executable the name serves as id. A known pid is enough for a result, even
  // if both stay empty.
  if (app.id.empty()) app.id = app.name;
  if (app.id.empty() && app.pid == 0) return std::nullopt;
  return app;
}

std::optional<RunningApplication> WaylandWorkspace::fromWindowList(const Toplevel& window) {
  // The bus's front is the same window when it bears the same title.
  std::optional<AtspiFront> bus = activity_->current();
  if (!bus || bus->windowTitle != window.title) {
    if (const auto pid = activity_->pidOfWindowTitled(window.title)) {
      // The title matched a window other than the bus's front, so the application name is borrowed
      // only if that front belongs to the same process.
      bus = AtspiFront{*pid, {}, window.title};
      if (const auto current = activity_->current(); current && current->pid == *pid) bus->appName = current->appName;
    } else {
      bus.reset();
    }
  }
  if (bus) {
    auto app = fromBus(*bus);
    if (app && app->name.empty()) app->name = window.appId;
    return app;
  }
  if (window.appId.empty()) return std::nullopt;
  // No process was matched: the window's appId serves as both id and name, with pid 0 for unknown.
  return RunningApplication{window.appId, window.appId, 0};
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() {
  if (!scanned_) {
    // Set before scanning, so the scan is tried at most once, whatever it finds.
    scanned_ = true;
    if (!activity_->current()) activity_->scan();
  }
  if (toplevels_) {
    const auto window = toplevels_->activated();
    // With a list but no active window the answer is empty; the bus is not consulted instead.
    return window ? fromWindowList(*window) : std::nullopt;
  }
  const auto front = activity_->current();
  return front ? fromBus(*front) : std::nullopt;
}

void WaylandWorkspace::frontChanged() {
  const auto now = frontmostApplication();
  // Several events in one turn queue several calls; those that find the same front end here.
  if (now == last_) return;
  last_ = now;
  emit applicationActivated(now);
}

}  // namespace kestro::platform
