#pragma once
// The X server's screen saver, read through the MIT-SCREEN-SAVER extension on a connection of
// its own: how long the user has been idle, whether the saver is on or the monitor powered down
// (DPMS), and the saver's start and end as they happen (its notify events, read from the
// connection's socket on the thread that created it). Without an X display, or when the server
// lacks the extension, it is unavailable: no idle time, never dark, no signals.

#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace kestro::platform {

namespace x11 {
class Connection;
// Whether the X server shows nothing: the MIT screen saver is on, or DPMS (where the server has
// it and it is enabled) has put the monitor in standby, suspend or off. False on a closed
// connection.
bool screenBlanked(Connection& connection);
}  // namespace x11

class X11ScreenSaver final : public QObject {
  Q_OBJECT
 public:
  explicit X11ScreenSaver(QObject* parent = nullptr);
  ~X11ScreenSaver() override;

  bool isAvailable() const { return eventBase_ >= 0; }
  // Milliseconds since the last input, as seconds; none when unavailable.
  std::optional<double> idleSeconds();
  // x11::screenBlanked on this connection.
  bool isBlanked();

 signals:
  void saverStarted();
  void saverEnded();

 private:
  void readEvents();
  void readQueuedEventsLater();

  std::unique_ptr<x11::Connection> connection_;
  int eventBase_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestro::platform
