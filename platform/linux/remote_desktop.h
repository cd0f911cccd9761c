#pragma once
// A session of the desktop's remote-desktop service: a keyboard and a pointer the desktop lends
// Kestro, and a stream of the screen over PipeWire, which absolute pointer positions are given
// in. GNOME and KDE offer it; it is what they have in place of X11's XTest. Two ways in:
//
//   the portal   org.freedesktop.portal.RemoteDesktop and ScreenCast. The first start asks the
//                user in the desktop's own dialog; the portal hands back a restore token, kept
//                (xdg_portal.h) so that later starts do not ask again. After a refusal Kestro
//                asks again only when the user next asks it to act.
//   mutter's     org.gnome.Mutter.RemoteDesktop and ScreenCast, which mutter offers on the session
//                bus to the session's own programs: a bare mutter, without GNOME Shell and its
//                portal dialogs, has no other.
//
// Started on first use; what it posts is not waited for, and reaches the desktop in the order
// posted. Main thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro::platform {

class RemoteDesktopSession : public QObject {
  Q_OBJECT
 public:
  enum class Transport { portal, mutter };
  enum class State { idle, starting, started, refused, failed };

  // The screen's stream: its PipeWire node, where it is on the desktop (global points), and the
  // PipeWire connection to read it through (the portal's own, else -1: the user's default).
  struct Stream {
    std::uint32_t node = 0;
    Rect area;
    int pipeWireFd = -1;
  };

  RemoteDesktopSession(Transport transport, QDBusConnection bus);
  ~RemoteDesktopSession() override;

  Transport transport() const { return transport_; }
  State state() const { return state_; }
  // The sentence for a refused or failed session.
  std::optional<std::string> failure() const { return failure_; }
  std::optional<Stream> stream() const { return stream_; }

  // Starts the session unless it started or is starting, and waits until it has started, been
  // refused or failed, at most `limit` (a dialog the user has not answered yet keeps it
  // starting). A refused or failed session is tried again.
  QCoro::Task<State> ensureStarted(std::chrono::milliseconds limit);

  // Input, one-way; false when the session has not started.
  bool keysym(std::uint32_t keysym, bool down);
  bool button(std::uint32_t evdevButton, bool down);
  // Wheel clicks on the vertical (0) or horizontal (1) axis, positive down or right.
  bool axisDiscrete(std::uint32_t axis, int steps);
  // A global point; it must lie on the stream's area.
  bool motionAbsolute(Point to);

 signals:
  void stateChanged();
  // The screen's stream came (mutter names it only once the session has started).
  void streamChanged();

 private slots:
  void mutterStreamAdded(uint node);

 private:
  QCoro::Task<void> run();
  QCoro::Task<void> wakeKeyboard();
  QCoro::Task<bool> startPortal();
  QCoro::Task<bool> startMutter();
  QCoro::Task<void> recordMonitor(QString sessionId);
  void finish(State state, std::optional<std::string> failure = std::nullopt);
  void closeSession();
  bool send(const QString& method, const QVariantList& arguments);
  void sendNext();

  Transport transport_;
  QDBusConnection bus_;
  State state_ = State::idle;
  std::optional<std::string> failure_;
  std::optional<Stream> stream_;
  QString session_;          // the portal's session handle, or mutter's remote-desktop session
  QString streamPath_;       // mutter's stream object
  std::uint32_t portalStream_ = 0;
  int pipeWireFd_ = -1;
  // The portal's input calls not yet sent, and whether one is waiting for its answer.
  std::deque<QDBusMessage> queued_;
  bool sending_ = false;
};

}  // namespace kestro::platform
