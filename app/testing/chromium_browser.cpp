#include "app/testing/chromium_browser.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include "app/testing/event_loop.h"
#include "core/text/text.h"
#include "platform/child_process.h"

namespace kestro::testing {

ChromiumBrowser::ChromiumBrowser() : executable_(QStandardPaths::findExecutable("chromium")) {}

ChromiumBrowser::~ChromiumBrowser() { stop(); }

bool ChromiumBrowser::makeProfile() {
  ensureCoreApplication();
  if (!isInstalled()) {
    error_ = "chromium is not installed";
    return false;
  }
  profile_ = std::make_unique<QTemporaryDir>();
  // Chromium keeps its single-instance socket in a folder of its own under TMPDIR and leaves it
  // there when it is stopped; inside the profile it goes away with the profile.
  if (!profile_->isValid() || !QDir(profile_->path()).mkpath("tmp")) {
    error_ = "no profile folder";
    return false;
  }
  return true;
}

QStringList ChromiumBrowser::testArguments() {
  return {"--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
          "--disable-sync", "--no-first-run", "--no-default-browser-check", "--disable-dev-shm-usage",
          "--password-store=basic"};
}

bool ChromiumBrowser::startCommand(const QString& command, const QStringList& urls) {
  if (!makeProfile()) return false;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", profile_->filePath("tmp"));
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setChildProcessModifier([] { ::setpgid(0, 0); });
  QStringList words = QStringList{command, "--headless"} + testArguments();
  for (const QString& url : urls) words << QString::fromStdString(text::shellQuoted(url.toStdString()));
  process_.start("sh", {"-c", words.join(' ')});
  if (!process_.waitForStarted(10000)) {
    error_ = "the command did not start";
    return false;
  }
  return true;
}

bool ChromiumBrowser::start(const QStringList& urls, Options options) {
  if (!makeProfile()) return false;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", profile_->filePath("tmp"));
  // Chromium joins the accessibility bus only where the desktop says assistive technology is on.
  if (options.accessibility) environment.insert("ACCESSIBILITY_ENABLED", "1");
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // A process group of its own: chromium's helper processes outlive the browser for a moment and
  // still write into the profile, so all of them are stopped and awaited before it is removed.
  process_.setChildProcessModifier([] { ::setpgid(0, 0); });
  QStringList arguments;
  if (options.headless) arguments << "--headless";
  if (options.accessibility) arguments << "--force-renderer-accessibility";
  arguments << "--remote-debugging-address=127.0.0.1" << "--remote-debugging-port=0"
            << "--user-data-dir=" + profile_->path() << testArguments() << urls;
  process_.start(executable_, arguments);
  if (!process_.waitForStarted(10000)) {
    error_ = "chromium did not start";
    return false;
  }
  // Chromium writes the port it chose into the profile once it listens.
  const bool listening = waitUntil([&] {
    QFile file(profile_->filePath("DevToolsActivePort"));
    if (!file.open(QIODevice::ReadOnly)) return process_.state() == QProcess::NotRunning;
    port_ = file.readLine().trimmed().toInt();
    return port_ > 0;
  }, std::chrono::seconds(30));
  if (!listening || port_ <= 0) {
    error_ = "chromium exited or never listened: " + QString::fromUtf8(process_.readAll());
    return false;
  }
  return true;
}

void ChromiumBrowser::stop() {
  const auto group = static_cast<pid_t>(process_.processId());
  if (group <= 0) return;
  ::kill(-group, SIGTERM);
  if (!waitUntil([&] { return !platform::processGroupAlive(group); }, std::chrono::seconds(15))) ::kill(-group, SIGKILL);
  process_.waitForFinished(15000);
  waitUntil([&] { return !platform::processGroupAlive(group); }, std::chrono::seconds(15));
}

}  // namespace kestro::testing
