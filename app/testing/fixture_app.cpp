#include "app/testing/fixture_app.h"

#include <QCoreApplication>

#include "app/testing/event_loop.h"

namespace kestro::testing {

QString FixtureApp::path() { return QStringLiteral(KESTRO_FIXTURE_APP_PATH); }

FixtureApp::~FixtureApp() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

bool FixtureApp::start(std::optional<QPoint> at, std::chrono::milliseconds limit) {
  QStringList args;
  if (at) args << "--at" << QString("%1,%2").arg(at->x()).arg(at->y());
  return launch(std::move(args), limit);
}

bool FixtureApp::startReading(std::optional<QPoint> at) {
  QStringList args{"--reading"};
  if (at) args << "--at" << QString("%1,%2").arg(at->x()).arg(at->y());
  return launch(std::move(args), std::chrono::seconds(45));
}

void FixtureApp::send(const QString& line) {
  process_.write((line + "\n").toUtf8());
  process_.waitForBytesWritten(2000);
}

bool FixtureApp::launch(QStringList args, std::chrono::milliseconds limit) {
  ensureCoreApplication();
  args << extra_;
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains("DBUS_SESSION_BUS_ADDRESS")) {
    // Qt exposes its accessibility tree only to a screen reader, unless told to always.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  } else {
    // Without a session bus of the test's own, none is started for the fixture either (the bus
    // library would launch one through the X display).
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  }
  env.insert("QT_QPA_PLATFORM", platform_);
  // On Wayland, Qt draws a title bar of its own inside the window where the compositor draws
  // none; the compositor's own decoration leaves the window's inside where the widgets say.
  if (platform_ == "wayland") env.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
  process_.setProcessEnvironment(env);
  // A fixture that never shows its window (seen now and then as the first window of a fresh
  // desktop on a busy machine) is stopped and started once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    process_.start(path(), args);
    if (!process_.waitForStarted(5000)) {
      error_ = "kestro-fixture-app did not start: " + process_.errorString();
      return false;
    }
    const bool ready =
        waitUntil([this] { return pid_ != 0 || process_.state() == QProcess::NotRunning; }, limit / 2);
    if (ready && pid_ != 0) return true;
    process_.kill();
    process_.waitForFinished(3000);
    buffer_.clear();
  }
  error_ = "kestro-fixture-app did not come on screen";
  return false;
}

void FixtureApp::read() {
  // Bytes until a whole line is in: a read may end inside a character.
  buffer_ += process_.readAllStandardOutput();
  qsizetype end;
  while ((end = buffer_.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(buffer_.left(end));
    buffer_.remove(0, end + 1);
    const QStringList parts = line.split(' ');
    if (parts.size() == 6 && parts[0] == "widget") {
      widgets_[parts[1]] = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
      continue;
    }
    if (pid_ == 0 && parts.size() == 2 && parts[0] == "ready") {
      pid_ = parts[1].toLongLong();
      continue;
    }
    lines_.append(line);
  }
}

QRect FixtureApp::widget(const QString& name) {
  QCoreApplication::processEvents();
  return widgets_.value(name);
}

QStringList FixtureApp::lines() {
  QCoreApplication::processEvents();
  return lines_;
}

QString FixtureApp::lastText() {
  QString last;
  for (const QString& line : lines())
    if (line.startsWith("text ")) last = line.mid(5);
  return last;
}

bool FixtureApp::waitForLine(const QString& line, bool prefix, std::chrono::milliseconds limit) {
  return waitUntil(
      [&] {
        for (const QString& l : lines_)
          if (prefix ? l.startsWith(line) : l == line) return true;
        return false;
      },
      limit);
}

}  // namespace kestro::testing
