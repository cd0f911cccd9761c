#pragma once
// A window of another process for desktop tests (kestro-test-window): started, waited for
// until it is on screen, asked what it received, and closed with the test.
//
//   TestWindow window("Target", QRect(200, 150, 400, 300));
//   ASSERT_TRUE(window.start()) << window.error();
//   ... click at window.geometry().center() ...
//   EXPECT_TRUE(window.waitForLine("release 400 300 1"));

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kestro::testing {

class TestWindow {
 public:
  TestWindow(QString title, QRect geometry, QString color = "#3060c0");
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // Starts the window and waits until it reports itself on screen.
  // The limit is generous: on a busy machine a new process can take many seconds to show a window.
  bool start(std::chrono::milliseconds limit = std::chrono::seconds(45));
  QString error() const { return error_; }
  qint64 pid() const { return process_.processId(); }
  unsigned long windowId() const { return windowId_; }
  // Where the window's inside is now, in global coordinates (the window manager may move it).
  QRect geometry();
  // Every event line after "ready", in order.
  QStringList lines();
  // Waits until a line equal to `line` (or starting with it, when `prefix`) has arrived.
  bool waitForLine(const QString& line, bool prefix = false,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void read();

  QString title_;
  QRect requested_;
  QString color_;
  QProcess process_;
  QString buffer_;
  QStringList lines_;
  QString error_;
  unsigned long windowId_ = 0;
  QRect geometry_;
};

}  // namespace kestro::testing
