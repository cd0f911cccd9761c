#pragma once
// Debian's chromium as a child process of a test: its own profile (removed with it), DevTools on
// a loopback port it picks itself, headless unless asked to show windows on the test's X display
// (and then, when asked, its pages on the accessibility bus). Stopped with its whole process
// group, and awaited, when the object goes.
//
//   testing::ChromiumBrowser browser;
//   if (!browser.isInstalled()) GTEST_SKIP() << "chromium is not installed";
//   ASSERT_TRUE(browser.start({site.url("/article").toString()})) << browser.error();
//   BrowserBridge bridge(workspace, http, scheduler, [&] { return browser.devToolsPort(); });

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kestro::testing {

class ChromiumBrowser {
 public:
  struct Options {
    bool headless = true;
    // Exposes the pages over AT-SPI (windowed runs on a session with an accessibility bus).
    bool accessibility = false;
  };

  ChromiumBrowser();
  ~ChromiumBrowser();
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

  bool isInstalled() const { return !executable_.isEmpty(); }
  // Starts it on the addresses and waits until DevTools listens.
  bool start(const QStringList& urls) { return start(urls, Options{}); }
  bool start(const QStringList& urls, Options options);
  // Runs `command` (a shell command line that starts chromium, as a user would paste it) headless
  // with what a test run needs after it, on the addresses; the command names the port and the
  // profile, so nothing is waited for here.
  bool startCommand(const QString& command, const QStringList& urls);
  QString error() const { return error_; }
  int devToolsPort() const { return port_; }
  // Its profile folder: a second `chromium --user-data-dir=<it> <address>` hands the address to
  // this browser, as a desktop's "open in browser" does.
  QString profilePath() const { return profile_ ? profile_->path() : QString(); }
  qint64 pid() const { return process_.processId(); }

 private:
  void stop();
  // The folder for chromium's single-instance socket (and the profile when the test owns it).
  bool makeProfile();
  // What every test run needs: no sandbox as root, no GPU, nothing fetched or offered.
  static QStringList testArguments();

  QString executable_;
  std::unique_ptr<QTemporaryDir> profile_;
  QProcess process_;
  QString error_;
  int port_ = 0;
};

}  // namespace kestro::testing
