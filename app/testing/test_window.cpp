/*
 * Runs the helper window as a child process and turns the lines it prints into state that a test
 * can query. Settings go in through one environment variable, and events come back on standard
 * output, where read() sorts them into the window's id, its geometry and the list of other lines.
 * That happens only while this process handles events, so the accessors and waits run the event
 * loop.
 */
#include "app/testing/test_window.h"

#include <QCoreApplication>
#include <QDir>

#include "app/testing/event_loop.h"

namespace kestro::testing {

namespace {
QString helperPath() {
  // Built next to the test support library; test binaries run from their own folders.
  return QStringLiteral(KESTRO_TEST_WINDOW_PATH);
}
}  // namespace

TestWindow::TestWindow(QString title, QRect geometry, QString color)
    : title_(std::move(title)), requested_(geometry), color_(std::move(color)) {}

// Closing the helper's input is its signal to quit; it is killed only if it is still running three
// seconds later.
TestWindow::~TestWindow() {
  if (process_.state() != QProcess::NotRunning) {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
}

bool TestWindow::start(std::chrono::milliseconds limit) {
  ensureCoreApplication();
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QRect& g = requested_;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Gives, for example, "Target|200,150,400,300|#3060c0". The helper wants exactly three parts, so
  // a title holding '|' would make it fall back to its defaults.
  env.insert("KESTRO_TEST_WINDOW", QStringList{title_,
                                               QStringList{QString::number(g.x()), QString::number(g.y()),
                                                           QString::number(g.width()), QString::number(g.height())}
                                                   .join(','),
                                               color_}
                                       .join('|'));
  process_.setProcessEnvironment(env);
  process_.start(helperPath(), {});
  if (!process_.waitForStarted(5000)) {
    error_ = "kestro-test-window did not start: " + process_.errorString();
    return false;
  }
  // The wait also ends when the helper exits, so an early death fails at once instead of using up
  // the limit; the id, still 0 then, tells the two apart.
  bool ready = waitUntil([this] { return windowId_ != 0 || process_.state() == QProcess::NotRunning; }, limit);
  if (!ready || windowId_ == 0) {
    error_ = "kestro-test-window did not come on screen";
    return false;
  }
  return true;
}

void TestWindow::read() {
  buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
  int end;
  // Output arrives in arbitrary pieces: only complete lines are taken, and an unfinished tail
  // stays in the buffer for the next call.
  while ((end = buffer_.indexOf('\n')) >= 0) {
    QString line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    if (windowId_ == 0 && line.startsWith("ready ")) {
      const QStringList parts = line.split(' ');
      if (parts.size() == 6) {
        windowId_ = parts[1].toULong();
        geometry_ = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
      }
      continue;
    }
    if (line.startsWith("geometry ")) {
      const QStringList parts = line.split(' ');
      if (parts.size() == 5)
        geometry_ = QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
      // Geometry reports update the rectangle and are never listed, so tests do not see them in
      // lines().
      continue;
    }
    lines_.append(line);
  }
}

QRect TestWindow::geometry() {
  QCoreApplication::processEvents();
  return geometry_;
}

QStringList TestWindow::lines() {
  QCoreApplication::processEvents();
  return lines_;
}

// Searches everything received since the start, so a line that came before the call satisfies it
// immediately.
bool TestWindow::waitForLine(const QString& line, bool prefix, std::chrono::milliseconds limit) {
  return waitUntil([&] {
    for (const QString& l : lines_)
      if (prefix ? l.startsWith(line) : l == line) return true;
    return false;
  }, limit);
}

}  // namespace kestro::testing
