#pragma once
// Support for the tests and benchmarks of the real program on the private desktop (header only;
// include it after Qt's headers, as Xlib's macros clash with Qt's names): the X desktop's windows
// (XDesktop), a tray and the program's menu in it, pictures of the whole screen, and the real program started as a child with
// a home of its own.

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/sanitized_build.h"
#include "core/fs/atomic_file.h"

// Xlib last: its macros (None, Bool, Status) clash with names in Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "app/testing/x11_input.h"
#include "app/testing/x_desktop.h"

namespace kestro::testing {

// Pictures of the whole screen, into the folder the environment variable names (none: nothing).
class Snapshots {
 public:
  explicit Snapshots(const char* folderVariable = "KESTRO_DESKTOP_SNAPSHOT_DIR")
      : dir_(QString::fromLocal8Bit(qgetenv(folderVariable))) {
    if (!dir_.isEmpty()) QDir().mkpath(dir_);
  }
  // A picture that could not be written is said on standard error: it is only there to look at.
  void save(const char* name) {
    if (dir_.isEmpty()) return;
    QCoreApplication::processEvents();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!shot.save(dir_ + "/" + name + ".png")) qWarning("the picture %s could not be saved", name);
  }
  const QString& folder() const { return dir_; }

 private:
  QString dir_;
};

// A tray along the top right of the screen, as a desktop panel has it (trayer, showing the
// desktop through), for as long as the object lives.
class DesktopTray {
 public:
  DesktopTray() = default;
  ~DesktopTray() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
  DesktopTray(const DesktopTray&) = delete;
  DesktopTray& operator=(const DesktopTray&) = delete;

  static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty(); }
  void start() {
    process_.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                    QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                    QStringLiteral("--tint"), QStringLiteral("0x404040"), QStringLiteral("--transparent"),
                    QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0")});
  }

 private:
  QProcess process_;
};

// The tray icon of process `pid`, while the tray (trayer) shows it.
inline std::optional<XWindowInfo> trayIconOf(XDesktop& desktop, long pid) {
  for (const XWindowInfo& w : desktop.windowsOf(pid))
    for (const std::string& cls : w.ancestorClasses)
      if (cls.find("trayer") != std::string::npos && w.viewable) return w;
  return std::nullopt;
}

// Waits until process `pid`'s tray icon shows: the sign that the program has come up.
inline bool waitForTrayIcon(XDesktop& desktop, long pid) {
  return waitUntil([&] { return trayIconOf(desktop, pid).has_value(); },
                   std::chrono::seconds(20) * kSanitizedSlowdown);
}

// What the desktop looks like to process `pid`, for a wait that failed: each of its windows (id,
// title, place, viewable, minimised), the window manager's active window, the keyboard's focus
// and whether some client holds the keyboard grabbed; with a picture `name` into `snapshots`.
inline std::string desktopState(XDesktop& desktop, XTestInput& input, long pid, Snapshots* snapshots = nullptr,
                                const char* name = "failed-wait") {
  if (snapshots) snapshots->save(name);
  char line[256];
  std::string out = "windows of " + std::to_string(pid) + ":\n";
  for (const XWindowInfo& w : desktop.windowsOf(pid)) {
    std::snprintf(line, sizeof line, "  0x%lx %dx%d%+d%+d%s%s \"", w.id, w.frame.width(), w.frame.height(),
                  w.frame.x(), w.frame.y(), w.viewable ? " viewable" : "", desktop.isMinimised(w.id) ? " minimised" : "");
    out += line + desktop.nameOf(w.id) + "\"\n";
  }
  std::snprintf(line, sizeof line, "active 0x%lx, focus 0x%lx, keyboard %s\n", desktop.activeWindow().value_or(0),
                input.focusWindow(), input.keyboardGrabbed() ? "grabbed" : "free");
  return out + line;
}

// The menu of the tray icon of process `pid`, chosen from by keys as a user picks an entry.
class TrayMenu {
 public:
  TrayMenu(XDesktop& desktop, long pid, XTestInput& input) : desktop_(desktop), pid_(pid), input_(input) {}
  // Opens the menu with a click and waits until it holds the keyboard; false when it did not.
  // The program maps the menu before it can grab the keyboard for it: a key sent in between would
  // go to whichever window has the focus.
  bool open() {
    menu_.reset();
    const std::vector<::Window> before = viewable();
    // An icon the tray has only just docked can still move under the pointer, and a menu the
    // program showed can close again on its opening click's release: click (where the click
    // reaches the icon) until it opens. The menu is a new window the program places itself; a
    // window of its own that the window manager maps meanwhile (one coming back from minimised)
    // is not it.
    for (int attempt = 0; attempt < 4 && !menu_; ++attempt) {
      waitUntil([&] {
        const std::optional<XWindowInfo> at = trayIconOf(desktop_, pid_);
        return at && input_.clickOn(at->id, at->frame.center().x(), at->frame.center().y());
      }, std::chrono::seconds(10));
      waitUntil([&] {
        for (const XWindowInfo& w : desktop_.windowsOf(pid_))
          if (w.viewable && w.overrideRedirect && std::find(before.begin(), before.end(), w.id) == before.end())
            menu_ = w.id;
        return menu_.has_value();
      }, std::chrono::seconds(4));
    }
    return menu_ && waitUntil([&] { return input_.keyboardGrabbed(); }, std::chrono::seconds(15));
  }
  // Opens the menu and picks its `entry`-th entry (from 1); false when the menu did not open or
  // did not close on the choice.
  bool choose(int entry) {
    if (!open()) return false;
    // The menu holds the keyboard: every key reaches it, in order.
    for (int i = 0; i < entry; ++i) input_.tap(XK_Down);
    input_.tap(XK_Return);
    return waitUntil([&] {
      const std::vector<::Window> now = viewable();
      return std::find(now.begin(), now.end(), *menu_) == now.end();
    }, std::chrono::seconds(15));
  }

 private:
  std::vector<::Window> viewable() {
    std::vector<::Window> out;
    for (const XWindowInfo& w : desktop_.windowsOf(pid_))
      if (w.viewable) out.push_back(w.id);
    return out;
  }

  XDesktop& desktop_;
  long pid_;
  XTestInput& input_;
  std::optional<::Window> menu_;
};

// The program beside the shell's tests.
inline std::string kestroProgramPath() {
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/kestro")).toStdString();
}

// The real program on this desktop, its support folder and preferences in `home`. With `api` it
// reaches the model API at that fake, whose certificate authority it trusts for that address
// only; its live voice conversations go to KESTRO_TEST_REALTIME_HOST when `environment` names
// one, else to a closed port on this machine (never a real host). What it writes on standard
// error is kept, and saved beside the pictures of `snapshots`. `environment`: more variables for
// the program, over this process's own.
class RunningKestro {
 public:
  RunningKestro(const std::filesystem::path& home, FakeMessagesApi* api, QString snapshotFolder = {},
                const std::map<QString, QString>& environment = {})
      : snapshotFolder_(std::move(snapshotFolder)) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QStringLiteral("127.0.0.1:9"));
    env.insert(QStringLiteral("KESTRO_HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    if (api) {
      const std::filesystem::path ca = home / "test-ca.pem";
      QByteArray pem;
      for (const QSslCertificate& c : api->caCertificates()) pem += c.toPem();
      fs::writeAtomically(ca, pem.toStdString(), fs::FileMode::Default);
      env.insert(QStringLiteral("KESTRO_TEST_ANTHROPIC_BASE_URL"), QString::fromStdString(api->baseURL()));
      env.insert(QStringLiteral("KESTRO_TEST_CA_FILE"), QString::fromStdString(ca.string()));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& [name, value] : environment) env.insert(name, value);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { stderr_ += process_.readAllStandardError(); });
    process_.start(QString::fromStdString(kestroProgramPath()), {});
    pid_ = process_.processId();
  }
  ~RunningKestro() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    stderr_ += process_.readAllStandardError();
    // A sanitizer's report of the program reaches the test's output however the program ended (a
    // report made while it ran sets no exit code when the test kills it).
    const auto reports = {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
    if (!told_ && std::any_of(reports.begin(), reports.end(), [&](const char* report) { return stderr_.contains(report); }))
      std::fprintf(stderr, "Kestro's standard error has a sanitizer's report:\n%s\n", stderr_.constData());
    if (!snapshotFolder_.isEmpty())
      fs::writeAtomically((snapshotFolder_ + QStringLiteral("/kestro-stderr-%1.log").arg(pid_)).toStdString(),
                          stderr_.toStdString(), fs::FileMode::Default);
  }
  bool started() { return process_.waitForStarted(10000); }
  // A later start of the program, as a user's launcher or shortcut makes it (`arguments`: its
  // command line), with this one's environment; its exit status once it ended (-1: it did not end
  // within `limit`, and was killed).
  int startAgain(const QStringList& arguments, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QProcess later;
    later.setProcessEnvironment(process_.processEnvironment());
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(QString::fromStdString(kestroProgramPath()), arguments);
    if (!later.waitForFinished(static_cast<int>(limit.count() * kSanitizedSlowdown))) {
      later.kill();
      later.waitForFinished(5000);
      return -1;
    }
    laterOutput_ += later.readAll();
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
  }
  // What the later starts wrote.
  QString laterOutput() const { return QString::fromUtf8(laterOutput_); }
  long pid() const { return static_cast<long>(process_.processId()); }
  QString standardError() const { return QString::fromUtf8(stderr_); }
  // Ends it with `signal`; the exit code when it exited by itself, -1 otherwise. An exit code
  // other than 0 comes with what the program said on standard error, where a sanitizer's report
  // of the program (which sets that code) would otherwise be lost with the test's own output.
  int stop(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) return -2;
    stderr_ += process_.readAllStandardError();
    if (process_.exitStatus() != QProcess::NormalExit) return -1;
    if (process_.exitCode() != 0 && !std::exchange(told_, true))
      std::fprintf(stderr, "Kestro exited with %d; its standard error:\n%s\n", process_.exitCode(), stderr_.constData());
    return process_.exitCode();
  }

 private:
  QProcess process_;
  QByteArray stderr_;
  QByteArray laterOutput_;
  bool told_ = false;  // its standard error is in the test's output already
  qint64 pid_ = 0;
  QString snapshotFolder_;
};

}  // namespace kestro::testing
