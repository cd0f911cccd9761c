#pragma once
// Test support for the shell's tests on the private desktop (header only; include it after Qt's
// headers, as Xlib's macros clash with Qt's names): reading the X desktop's windows as the window
// manager sees them, pictures of the whole screen, and the real program started as a child with
// a home of its own.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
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
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/fake_messages_api.h"
#include "core/fs/atomic_file.h"

namespace kestro::testing {

struct XWindowInfo {
  ::Window id = 0;
  QRect frame;  // root coordinates
  bool viewable = false;
  std::vector<std::string> ancestorClasses;
};

class XDesktop {
 public:
  XDesktop() : d_(XOpenDisplay(nullptr)) {}
  ~XDesktop() {
    if (d_) XCloseDisplay(d_);
  }
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;
  bool isOpen() const { return d_ != nullptr; }

  // Every window whose _NET_WM_PID is `pid`, with its place on screen and the WM_CLASS classes
  // of the windows above it.
  std::vector<XWindowInfo> windowsOf(long pid) {
    std::vector<XWindowInfo> out;
    walk(DefaultRootWindow(d_), {}, pid, out);
    return out;
  }
  // The window manager's client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<::Window> clientsBottomToTop() {
    std::vector<::Window> out;
    for (unsigned long id : cardinals(DefaultRootWindow(d_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) out.push_back(id);
    return out;
  }
  // The client window the window manager lists with this title (_NET_WM_NAME), if any.
  std::optional<::Window> clientNamed(const std::string& title) {
    for (unsigned long id : cardinals(DefaultRootWindow(d_), "_NET_CLIENT_LIST", XA_WINDOW))
      if (nameOf(id) == title) return id;
    return std::nullopt;
  }
  std::string nameOf(::Window w) {
    Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    Atom atom = XInternAtom(d_, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, atom, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }
  std::optional<long> pidOf(::Window w) {
    const auto values = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return static_cast<long>(values[0]);
  }
  // _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
  std::optional<unsigned long> desktopOf(::Window w) {
    const auto values = cardinals(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return values[0] & 0xFFFFFFFFul;
  }
  // Whether the window manager keeps `w` above other windows (_NET_WM_STATE_ABOVE).
  bool keptAbove(::Window w) {
    const Atom above = XInternAtom(d_, "_NET_WM_STATE_ABOVE", True);
    const auto states = cardinals(w, "_NET_WM_STATE", XA_ATOM);
    return above != None && std::find(states.begin(), states.end(), above) != states.end();
  }
  // What the window manager sends when the user closes `w` (WM_DELETE_WINDOW).
  void askToClose(::Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &event);
    XFlush(d_);
  }
  // Paints the desktop's background in one colour (what shows around Kestro's windows).
  void paintBackground(unsigned long rgb) {
    XSetWindowBackground(d_, DefaultRootWindow(d_), rgb);
    XClearWindow(d_, DefaultRootWindow(d_));
    XFlush(d_);
  }

 private:
  std::vector<unsigned long> cardinals(::Window w, const char* name, Atom kind) {
    std::vector<unsigned long> out;
    Atom atom = XInternAtom(d_, name, True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, atom, 0, 4096, False, kind, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::string classOf(::Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d_, w, &hint)) return {};
    std::string out = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
  }
  void walk(::Window w, std::vector<std::string> ancestors, long pid, std::vector<XWindowInfo>& out) {
    if (pidOf(w) == pid) {
      XWindowAttributes attributes{};
      int x = 0, y = 0;
      ::Window child = 0;
      if (XGetWindowAttributes(d_, w, &attributes) &&
          XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child))
        out.push_back(
            {w, QRect(x, y, attributes.width, attributes.height), attributes.map_state == IsViewable, ancestors});
    }
    ancestors.push_back(classOf(w));
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    std::vector<::Window> kids(children, children + count);
    if (children) XFree(children);
    for (::Window kid : kids) walk(kid, ancestors, pid, out);
  }

  Display* d_;
};

// Pictures of the whole screen, into the folder the environment variable names (none: nothing).
class Snapshots {
 public:
  explicit Snapshots(const char* folderVariable = "KESTRO_DESKTOP_SNAPSHOT_DIR")
      : dir_(QString::fromLocal8Bit(qgetenv(folderVariable))) {
    if (!dir_.isEmpty()) QDir().mkpath(dir_);
  }
  void save(const char* name) {
    if (dir_.isEmpty()) return;
    QCoreApplication::processEvents();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(dir_ + "/" + name + ".png")) << name;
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
    if (!snapshotFolder_.isEmpty())
      fs::writeAtomically((snapshotFolder_ + QStringLiteral("/kestro-stderr-%1.log").arg(pid_)).toStdString(),
                          stderr_.toStdString(), fs::FileMode::Default);
  }
  bool started() { return process_.waitForStarted(10000); }
  long pid() const { return static_cast<long>(process_.processId()); }
  QString standardError() const { return QString::fromUtf8(stderr_); }
  // Ends it with `signal`; the exit code when it exited by itself, -1 otherwise.
  int stop(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) return -2;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  QProcess process_;
  QByteArray stderr_;
  qint64 pid_ = 0;
  QString snapshotFolder_;
};

}  // namespace kestro::testing
