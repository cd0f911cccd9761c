#pragma once
// The fixture application (kestro-fixture-app, see fixture_app/main.cpp) as a child process of a
// test: started with accessibility switched on, waited for until it is on screen, asked what it
// received, and closed with the test.
//
//   FixtureApp app;
//   ASSERT_TRUE(app.start()) << app.error();
//   ... press app's "Send" ...
//   EXPECT_TRUE(app.waitForLine("pressed Send"));

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include "core/geometry/geometry.h"

namespace kestro::testing {

class FixtureApp {
 public:
  FixtureApp() = default;
  ~FixtureApp();
  FixtureApp(const FixtureApp&) = delete;
  FixtureApp& operator=(const FixtureApp&) = delete;

  // Where its window is: an X11 window ("xcb", by default), or a Wayland-native one ("wayland")
  // on a Wayland desktop. Before start. A Wayland-native one's widget rectangles are relative to
  // its window, whose place on the desktop no Wayland client knows.
  void setPlatform(QString platform) { platform_ = std::move(platform); }
  // Starts it (at `at` when given, in device pixels) and waits until it reports itself on
  // screen.
  // The limit is generous: on a busy machine a new process can take many seconds to show a window.
  bool start(std::optional<QPoint> at = std::nullopt, std::chrono::milliseconds limit = std::chrono::seconds(45));
  // The same showing its reading page (see fixture_app/main.cpp).
  bool startReading(std::optional<QPoint> at = std::nullopt);
  // Before starting: the window fills its screen.
  void fullScreen() { extra_ << "--fullscreen"; }
  // A command line on its standard input ("title <text>").
  void send(const QString& line);
  QString error() const { return error_; }
  qint64 pid() const { return pid_; }
  // Where a part of it is now (window, send, delete, message, volume, status, canvas), in
  // global device pixels, as it last reported (the window manager may move it).
  QRect widget(const QString& name);
  // Every line after "ready", in order.
  QStringList lines();
  // The text field's content as its last "text" line has it (empty: none yet).
  QString lastText();
  // Waits until a line equal to `line` (or starting with it, when `prefix`) has arrived.
  bool waitForLine(const QString& line, bool prefix = false,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The executable's path.
  static QString path();

 private:
  void read();
  bool launch(QStringList args, std::chrono::milliseconds limit);

  QProcess process_;
  QString platform_ = QStringLiteral("xcb");
  QByteArray buffer_;
  QStringList lines_;
  QMap<QString, QRect> widgets_;
  QString error_;
  qint64 pid_ = 0;
  QStringList extra_;
};

// The middle of a rectangle the fixture reported, where a click or a pointer move aims.
inline Point centreOf(const QRect& r) { return {double(r.x() + r.width() / 2), double(r.y() + r.height() / 2)}; }

}  // namespace kestro::testing
