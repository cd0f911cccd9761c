#pragma once
// What the window system offers Kestro's click-through overlays. Without a compositing manager
// the transparent parts of a window are not blended with what lies below (they show black), so
// an overlay then shapes its window to its ink instead.

#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Why click-through overlays cannot be shown (under Wayland), or nothing when they can.
  virtual std::optional<std::string> overlaysUnavailableReason() const = 0;
  // A compositing manager is running now.
  virtual bool hasCompositor() = 0;
  // The compositor takes a window's input shape only when the window is mapped
  // (platform/desktop_windows.h: inputShapeTakenAtMap), so an overlay moves unmapped.
  virtual bool inputShapeTakenAtMap() const { return false; }
};

// The X11 window system: a compositor is running when the _NET_WM_CM_S<n> selection of the
// default screen has an owner.
std::unique_ptr<WindowSystem> makeSystemWindowSystem();

}  // namespace kestro::platform
