// The application's clipboard on a real X server (registered with platform_linux_x11): pictures
// and every format another X client offered, read from that client, lent out for a PNG and given
// back so that other clients read exactly what they had. The other clients are an Xlib selection
// owner of the test's own, on its own connection and thread, and xclip.

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>

#include "app/testing/event_loop.h"
#include "app/testing/x11_session.h"
#include "platform/clipboard.h"
#include "platform/linux/qt_x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestro::platform {
namespace {

using testing::waitUntil;

// Another program's copy: owns CLIPBOARD on a connection of its own and answers every request
// for its targets (and TARGETS) from its own thread, until another client takes the selection.
class OtherClientCopy {
 public:
  // Copies at a server time later than `after` (the user copies elsewhere after Kestro last saw
  // an X event).
  OtherClientCopy(std::map<std::string, std::string> formats, Time after)
      : display_(XOpenDisplay(nullptr)), formats_(std::move(formats)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    Time now = serverTime();
    while (now != CurrentTime && now <= after) now = serverTime();
    XSetSelectionOwner(display_, clipboard_, window_, now);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~OtherClientCopy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  OtherClientCopy(const OtherClientCopy&) = delete;
  OtherClientCopy& operator=(const OtherClientCopy&) = delete;

  bool owns() const { return owns_; }
  int requestsServed() const { return served_; }

 private:
  // The server's time: a zero-length append to a property comes back stamped with it.
  Time serverTime() {
    const Atom stamp = XInternAtom(display_, "_TEST_STAMP", False);
    XChangeProperty(display_, window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  void serve() {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      if (XPending(display_) == 0) {
        ::poll(&connection, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionClear) owns_ = false;
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      reply.property = None;
      const Atom property = request.property == None ? request.target : request.property;
      if (request.target == targets_) {
        std::vector<Atom> atoms{targets_};
        for (const auto& [type, bytes] : formats_) atoms.push_back(XInternAtom(display_, type.c_str(), False));
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
        reply.property = property;
      } else {
        char* name = XGetAtomName(display_, request.target);
        const auto found = name ? formats_.find(name) : formats_.end();
        if (name) XFree(name);
        if (found != formats_.end()) {
          XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(found->second.data()), int(found->second.size()));
          reply.property = property;
        }
      }
      XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(display_);
      ++served_;
    }
  }

  Display* display_;
  std::map<std::string, std::string> formats_;
  ::Window window_ = None;
  Atom clipboard_ = None;
  Atom targets_ = None;
  std::atomic<bool> owns_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// Makes the application see an X event now and answers its time: from then on Qt stamps its
// requests with it, as after the last key the user pressed in one of Kestro's windows.
class QtSawAnEvent : public QAbstractNativeEventFilter {
 public:
  QtSawAnEvent() {
    window_.create();
    QCoreApplication::instance()->installNativeEventFilter(this);
    xcb_connection_t* c = qtX11Connection();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window_.winId()),
                        internAtom(c, "_TEST_STAMP"), XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    waitUntil([&] { return time_ != 0; });
  }
  ~QtSawAnEvent() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  Time time() const { return time_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
      if (property->window == static_cast<xcb_window_t>(window_.winId())) time_ = property->time;
    }
    return false;
  }

 private:
  QWindow window_;
  Time time_ = 0;
};

// What xclip reads from the clipboard in the given target (absent when it could not), while this
// process keeps answering as the owner.
std::optional<std::string> xclipReads(const QString& target) {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
  if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(30))) {
    xclip.kill();
    xclip.waitForFinished();
    return std::nullopt;
  }
  if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput().toStdString();
}

std::string pngOf(QColor colour, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

const std::string* formatIn(const Clipboard::Snapshot& snapshot, const std::string& type) {
  for (const auto& [name, bytes] : snapshot.formats)
    if (name == type) return &bytes;
  return nullptr;
}

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is not installed";
    testing::ensureCoreApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    clipboard = makeQtClipboard();
  }
  std::unique_ptr<Clipboard> clipboard;
};

TEST_F(X11Clipboard, APictureLentForAPasteAndEveryFormatTheOtherProgramOfferedGivenBack) {
  const std::string usersPicture = pngOf(Qt::darkCyan, {64, 48});
  const std::string figure = pngOf(Qt::white, {1200, 680});
  ASSERT_GT(figure.size(), 1000u);
  // Kestro last saw an X event before the user copied in another program: the server refuses a
  // selection request stamped with that older time, so borrowing must fetch a fresh one.
  const QtSawAnEvent lastEvent;
  ASSERT_NE(lastEvent.time(), 0u);
  std::optional<OtherClientCopy> copied;
  copied.emplace(std::map<std::string, std::string>{{"UTF8_STRING", "harbour at dusk \u2014 caf\u00E9"},
                                                    {"text/html", "<img src=\"harbour.png\">"},
                                                    {"image/png", usersPicture}},
                 lastEvent.time());
  ASSERT_TRUE(copied->owns());

  // The user's copy as this program reads it from the other client.
  const Clipboard::Snapshot before = clipboard->snapshot();
  ASSERT_NE(formatIn(before, "image/png"), nullptr);
  EXPECT_EQ(*formatIn(before, "image/png"), usersPicture);
  ASSERT_NE(formatIn(before, "text/html"), nullptr);
  EXPECT_EQ(*formatIn(before, "text/html"), "<img src=\"harbour.png\">");
  EXPECT_EQ(clipboard->text(), "harbour at dusk \u2014 caf\u00E9");
  EXPECT_GT(copied->requestsServed(), 0);

  // Lent for the figure: the other client lost the selection, and a reader gets the PNG alone.
  ASSERT_TRUE(clipboard->setPNG(figure));
  EXPECT_TRUE(waitUntil([&] { return !copied->owns(); }, std::chrono::seconds(5))) << "the other client still owns the clipboard";
  copied.reset();
  EXPECT_EQ(xclipReads("image/png"), figure);
  const std::optional<std::string> targets = xclipReads("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("image/png"), std::string::npos) << *targets;
  EXPECT_EQ(targets->find("text/html"), std::string::npos) << *targets;

  // Given back: other programs read the user's picture, markup and text as they were.
  ASSERT_TRUE(clipboard->restore(before));
  EXPECT_EQ(xclipReads("image/png"), usersPicture);
  EXPECT_EQ(xclipReads("text/html"), "<img src=\"harbour.png\">");
  EXPECT_EQ(xclipReads("UTF8_STRING"), "harbour at dusk \u2014 caf\u00E9");
}

TEST_F(X11Clipboard, XclipsPictureIsReadAndAnEmptyClipboardIsGivenBackEmpty) {
  // xclip owns the clipboard with a picture (it stays in the background until the selection
  // is taken from it).
  const std::string picture = pngOf(Qt::darkRed, {30, 20});
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i"});
  ASSERT_TRUE(xclip.waitForStarted());
  xclip.write(QByteArray::fromStdString(picture));
  xclip.closeWriteChannel();
  ASSERT_TRUE(waitUntil([&] {
    const Clipboard::Snapshot now = clipboard->snapshot();
    return formatIn(now, "image/png") && *formatIn(now, "image/png") == picture;
  })) << "xclip's picture never showed on the clipboard";
  const Clipboard::Snapshot xclipsCopy = clipboard->snapshot();

  ASSERT_TRUE(clipboard->setPNG(pngOf(Qt::blue, {8, 8})));
  ASSERT_TRUE(clipboard->restore(xclipsCopy));
  EXPECT_EQ(xclipReads("image/png"), picture);

  // A clipboard that held nothing holds nothing again: no program owns a selection to read.
  ASSERT_TRUE(clipboard->restore({}));
  EXPECT_TRUE(clipboard->snapshot().empty());
  EXPECT_EQ(xclipReads("image/png"), std::nullopt);
  xclip.waitForFinished(5000);
}

}  // namespace
}  // namespace kestro::platform
