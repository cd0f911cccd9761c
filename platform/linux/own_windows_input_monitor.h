#pragma once
// The pointer and keys as a Wayland desktop lets a client see them: only over and in the
// client's own windows (Kestro's, through Qt's own events). A monitor of every application's
// events (Scope::AllApplications) sees those; one of the other applications' alone cannot be
// installed there.

#include <QObject>

#include <map>

#include "platform/input_monitor.h"

namespace kestro::platform {

class OwnWindowsInputMonitor final : public QObject, public GlobalInputMonitor {
  Q_OBJECT
 public:
  OwnWindowsInputMonitor();
  ~OwnWindowsInputMonitor() override;

  bool isAvailable() const override { return true; }
  std::optional<int> addMonitor(std::uint32_t mask, Handler handler, Scope scope) override;
  void removeMonitor(int token) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    std::uint32_t mask;
    Handler handler;
  };
  void deliver(const InputEvent& event);

  std::map<int, Entry> monitors_;
  int next_ = 1;
  bool filtering_ = false;
};

}  // namespace kestro::platform
