#pragma once
// The application in front on a Wayland desktop, from what the desktop lets a client see of
// other clients' windows: the accessibility bus's activation and focus events (every desktop
// whose applications are accessible), and the compositor's list of windows where it offers one
// (the foreign toplevel protocol of wlroots compositors), which also names the windows of
// applications that are not on the accessibility bus.
//
// With a window list, its active window decides what is in front; its process is the one whose
// accessible window bears the same title (the protocol names no process), else unknown. Without
// one, the latest activation or focus the bus told decides.

#include <memory>
#include <optional>

#include "platform/linux/atspi_activity.h"
#include "platform/linux/foreign_toplevels.h"
#include "platform/workspace.h"

namespace kestro::platform {

class WaylandClient;

class WaylandWorkspace final : public Workspace {
  Q_OBJECT
 public:
  // `client` may be null (no compositor list then).
  explicit WaylandWorkspace(std::shared_ptr<WaylandClient> client);
  ~WaylandWorkspace() override;

  std::optional<RunningApplication> frontmostApplication() override;
  // What it learns from: the bus's events, and the compositor's window list.
  bool hearsAccessibility() const;
  bool hasWindowList() const;

 private:
  std::optional<RunningApplication> fromWindowList(const Toplevel& window);
  std::optional<RunningApplication> fromBus(const AtspiFront& front) const;
  void frontChanged();

  std::unique_ptr<AtspiActivity> activity_;
  std::unique_ptr<ForeignToplevels> toplevels_;
  std::optional<RunningApplication> last_;
  bool scanned_ = false;
};

}  // namespace kestro::platform
