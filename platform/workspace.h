#pragma once
// The desktop as a whole: which application the user works in. Further workspace services
// (opening addresses and applications) join this interface.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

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

class Workspace : public QObject {
  Q_OBJECT
 public:
  ~Workspace() override = default;
  // The application of the active window; absent when no window is active or it cannot be
  // read (always absent under Wayland).
  virtual std::optional<RunningApplication> frontmostApplication() = 0;

 signals:
  // Another window became active; `app` is its application, absent when unknown.
  void applicationActivated(const std::optional<kestro::platform::RunningApplication>& app);
};

}  // namespace kestro::platform
