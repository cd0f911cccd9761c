#pragma once
// The desktop as a whole: which application the user works in, and handing addresses and
// applications to it (a web page to the default browser, a mailto address to the mail client, a
// file to its default application, an application by the name the user calls it).

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::platform {

struct RunningApplication {
  // Identifies the application across its windows and launches: the path of its executable,
  // else its window class.
  std::string id;
  // What the user calls it (the window class's name, else the executable's file name).
  std::string name;
  std::int64_t pid = 0;  // 0 when unknown
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// One of the desktop's settings programs with its arguments ("gnome-control-center" "sound").
struct SettingsPanel {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const SettingsPanel&, const SettingsPanel&) = default;
};

class Workspace : public QObject {
  Q_OBJECT
 public:
  ~Workspace() override = default;
  // The application of the active window; absent when no window is active or it cannot be
  // read. On Wayland its process may be unknown (0) where only the compositor names it.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // The applications running now, in no particular order. The default reads the processes this
  // user may see (/proc): each one whose executable can be read, known by that path (its id)
  // and the path's file name (its name).
  virtual std::vector<RunningApplication> runningApplications();
  // The active window's frame (the window manager's frame around it included) on the window
  // system, in device pixels: the window that has keyboard focus, whichever application owns it.
  // Absent when no window is active or it cannot be read. The default: absent.
  virtual std::optional<Rect> frontmostWindowPixelFrame() { return std::nullopt; }

  // Opens the address in the desktop's default application for it; true when the desktop
  // accepted it. The default hands it to xdg-open (see desktop_launch.h).
  virtual QCoro::Task<bool> openURL(std::string url);
  // Starts (or brings forward) the application the user calls `name`; the failure's sentence,
  // or nothing. The default launches the matching desktop entry (see desktop_launch.h).
  virtual QCoro::Task<std::optional<std::string>> openApplication(std::string name);
  // Starts the settings program detached (it outlives Kestro), each argument its own item, the
  // program looked up on PATH; true when it started.
  virtual bool openSettingsPanel(const SettingsPanel& panel);

 signals:
  // Another window became active; `app` is its application, absent when unknown.
  void applicationActivated(const std::optional<kestro::platform::RunningApplication>& app);
  // The user switched to another virtual desktop.
  void desktopSwitched();
};

}  // namespace kestro::platform

#include <memory>

namespace kestro::platform {
// The session's. X11: the active window from EWMH (_NET_ACTIVE_WINDOW), its application from
// _NET_WM_PID and WM_CLASS, and activation and desktop changes (_NET_CURRENT_DESKTOP) from the
// root window's property changes. Wayland: the accessibility bus's activations and the
// compositor's window list where it offers one (platform/linux/wayland_workspace.h).
std::unique_ptr<Workspace> makeSystemWorkspace();
}  // namespace kestro::platform
