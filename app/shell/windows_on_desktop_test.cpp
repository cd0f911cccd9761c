// Kestro's windows on a desktop without a taskbar (the kestro_desktop_windows CTest entry): the
// real program on the private desktop of the kestro_desktop entries (openbox, a tray, the test's
// own PulseAudio and keyring, fakes of the hosted services on 127.0.0.1). A window the user
// minimised comes back from the tray entry or gesture that asks for it, the walkthrough on the
// page it was on; Escape closes the transcript and the Smart Reader, and the Smart Reader comes
// back after the window manager closed it; a wheel passing down a settings pane scrolls it and
// changes no setting; the permission list asks the desktop only while it can be seen. Pictures
// are saved for a look ($KESTRO_DESKTOP_SNAPSHOT_DIR).

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "app/shell/kestro_desktop_fixture.h"

namespace kestro {
namespace {

using namespace desktop_test;

class WindowsOnDesktop : public KestroOnDesktop {
 protected:
  // The client window of process `pid` titled `title` while it is mapped.
  static std::optional<XWindowInfo> shown(XDesktop& x, long pid, const std::string& title) {
    const std::optional<::Window> client = x.clientNamed(title);
    if (!client || x.pidOf(*client) != pid) return std::nullopt;
    for (const auto& w : x.windowsOf(pid))
      if (w.id == *client && w.viewable) return w;
    return std::nullopt;
  }
  // Whether the window titled `title` is back: mapped, not minimised, the window manager's active
  // window and holding the keyboard.
  bool inFront(XDesktop& x, testing::XTestInput& input, long pid, const std::string& title) {
    const std::optional<XWindowInfo> w = shown(x, pid, title);
    return w && !x.isMinimised(w->id) && x.activeWindow() == w->id && input.focusWindow() == w->id;
  }
  // Minimises the window titled `title` as its minimise button would, until it is.
  void minimise(XDesktop& x, testing::XTestInput& input, long pid, const std::string& title) {
    const std::optional<::Window> client = x.clientNamed(title);
    ASSERT_TRUE(client) << title;
    // Asked again while it is not: a window manager starved of time on a loaded machine can miss
    // the request.
    ASSERT_TRUE(testing::askUntil([&] { x.minimise(*client); },
                                  [&] { return x.isMinimised(*client) && !inFront(x, input, pid, title); }, 30s, 8s))
        << title << " did not minimise";
  }
  void closeTrayMenu(XDesktop& x, testing::XTestInput& input, long pid) {
    input.tap(XK_Escape);
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& w : x.windowsOf(pid))
        if (w.viewable && w.frame.height() > 300 && w.frame.width() < 400) return false;
      return true;
    }, 5s));
  }
};

// Locked (the keyring has no account session), the sign-in window is the way in. Minimised, with
// no taskbar to bring it back, every tray entry that would show a window and the start and typing
// gestures bring it back in front with the keyboard; the tray says Kestro is locked.
TEST_F(WindowsOnDesktop, AMinimisedSignInWindowComesBackFromEveryTrayEntryAndGesture) {
  FakeAccountService account;
  {
    auto secrets = platform::makeSecretServiceStore();
    KeychainStore(*secrets).remove(KeychainStore::Slot::kestroSession);
    UserDefaults defaults(home_ / "defaults.json");
    defaults.setInteger("Kestro.onboardingVersion", 4);
    defaults.setString("Kestro.kestroAPIBaseURL", account.baseURL());
  }
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  RunningKestro kestro(home_, nullptr, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  const std::string signIn = "Set up Kestro";
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value() && inFront(x, input, pid, signIn); }, 30s * kSanitizedSlowdown))
      << kestro.standardError().toStdString();
  testing::processEventsFor(500ms);
  snapshots.save("locked-sign-in");
  openTrayMenu(x, pid, input);
  testing::processEventsFor(300ms);
  snapshots.save("locked-tray-menu");
  closeTrayMenu(x, input, pid);

  struct Way {
    const char* name;
    std::function<void()> ask;
  };
  auto entry = [&](int n) { return [&, n] { chooseFromTrayMenu(x, pid, input, n); }; };
  const Way ways[] = {
      {"Settings\u2026", entry(2)},
      {"Setup walkthrough\u2026", entry(4)},
      {"Start session", entry(11)},
      {"Type to Kestro", entry(12)},
      {"double-tap Alt", [&] { doubleTap(input, XK_Alt_L); }},
      {"double-tap Ctrl", [&] { doubleTap(input, XK_Control_L); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, signIn));
    auto back = [&] { return inFront(x, input, pid, signIn); };
    // A gesture the key monitor missed (a loaded machine) is asked again; a menu entry once.
    bool returned = false;
    if (std::string(way.name).starts_with("double-tap")) {
      returned = testing::askUntil(way.ask, back, 40s, 8s);
    } else {
      way.ask();
      returned = waitUntil(back, 15s);
    }
    EXPECT_TRUE(returned) << way.name << " did not bring the sign-in window back\n"
                          << testing::desktopState(x, input, pid) << kestro.standardError().toStdString();
  }
  snapshots.save("sign-in-back");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// Escape closes the transcript window and, once a click gave it the keyboard, the Smart Reader
// panel; the transcript, minimised, comes back from its tray entry.
TEST_F(WindowsOnDesktop, EscapeClosesTheTranscriptAndTheSmartReader) {
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;

  // "Transcript…" is the seventh entry.
  const std::string transcript = "Kestro transcript";
  chooseFromTrayMenu(x, pid, input, 7);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, transcript); }, 15s)) << kestro.standardError().toStdString();
  const QRect placed = shown(x, pid, transcript)->frame;
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, transcript));
  chooseFromTrayMenu(x, pid, input, 7);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, transcript) && shown(x, pid, transcript)->frame == placed; },
                        15s))
      << "the transcript stayed minimised\n" << testing::desktopState(x, input, pid, &snapshots, "transcript-minimised")
      << kestro.standardError().toStdString();
  testing::processEventsFor(300ms);
  snapshots.save("transcript");
  input.tap(XK_Escape);
  ASSERT_TRUE(waitUntil([&] { return !shown(x, pid, transcript); }, 10s)) << "Escape left the transcript open";

  // "Smart Reader…", the eighth: the panel comes up without the keyboard (nothing in front to
  // read here: it says so); a click on it gives it the keyboard, and Escape closes it.
  api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart().textBlock(0, {R"({"spoken":"Nothing much.","written":"An empty desktop."})"}).end()));
  chooseFromTrayMenu(x, pid, input, 8);
  auto readerPanel = [&]() -> std::optional<XWindowInfo> {
    for (const auto& w : x.windowsOf(pid))
      if (w.frame.width() == 440 && w.viewable) return w;
    return std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] { return readerPanel().has_value(); }, 15s)) << "the reader panel did not come up";
  testing::processEventsFor(1500ms);
  const XWindowInfo panel = *readerPanel();
  EXPECT_NE(input.focusWindow(), panel.id) << "showing the panel took the keyboard";
  input.click(panel.frame.left() + 60, panel.frame.top() + 30);
  ASSERT_TRUE(waitUntil([&] { return hasKeyboard(x, input, pid); }, 10s)) << "a click did not give the panel the keyboard";
  snapshots.save("smart-reader-clicked");
  input.tap(XK_Escape);
  EXPECT_TRUE(waitUntil([&] { return !readerPanel().has_value(); }, 10s)) << "Escape left the reader open";

  // Closed by the window manager (as Alt+F4 does), the panel goes; "Smart Reader…" brings it back.
  for (const char* round : {"after Escape", "after the window manager's close"}) {
    SCOPED_TRACE(round);
    api.queueMessages(FakeMessagesApi::streamed(
        SseScript().messageStart().textBlock(0, {R"({"spoken":"Nothing much.","written":"An empty desktop."})"}).end()));
    chooseFromTrayMenu(x, pid, input, 8);
    ASSERT_TRUE(waitUntil([&] { return readerPanel().has_value(); }, 15s))
        << "the reader panel did not come back\n" << testing::desktopState(x, input, pid, &snapshots, "reader-gone")
        << kestro.standardError().toStdString();
    testing::processEventsFor(500ms);
    const std::optional<::Window> client = x.clientNamed("Kestro Smart Reader");
    ASSERT_TRUE(client);
    x.askToClose(*client);
    ASSERT_TRUE(waitUntil([&] { return !readerPanel().has_value(); }, 10s)) << "the window manager's close left it";
  }
  snapshots.save("smart-reader-closed");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// A minimised walkthrough comes back from "Setup walkthrough…" on the page it was on, not the
// first; while minimised, its wake page takes no double tap (the gesture does what it always does)
// and is still waiting for one when it is back.
TEST_F(WindowsOnDesktop, AMinimisedWalkthroughComesBackWhereItWasAndTakesNoGestureUnseen) {
  Desktop desktop;
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop, 0));  // the walkthrough is due
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;
  const std::string walkthrough = "Welcome to Kestro";
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value() && walkthroughOf(x, pid).has_value(); }, 30s * kSanitizedSlowdown))
      << kestro.standardError().toStdString();
  auto at = [&] { return walkthroughOf(x, pid).value_or(XWindowInfo{}).frame; };
  auto grab = [&] {
    const QRect now = at();
    return QGuiApplication::primaryScreen()->grabWindow(0, now.x(), now.y(), now.width(), now.height()).toImage();
  };
  auto next = [&] {
    const QImage before = grab();
    input.click(at().x() + 455, at().y() + 532);
    return waitUntil([&] { return grab() != before; }, 10s);
  };
  testing::processEventsFor(500ms);
  const QImage welcome = grab();
  // The microphone page (signed in, the sign-in page is passed by).
  ASSERT_TRUE(next());
  testing::processEventsFor(500ms);
  const QImage microphone = grab();
  ASSERT_NE(microphone, welcome);
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, walkthrough));
  chooseFromTrayMenu(x, pid, input, 4);  // "Setup walkthrough…"
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, walkthrough); }, 15s)) << "the walkthrough stayed minimised";
  EXPECT_TRUE(waitUntil([&] { return grab() == microphone; }, 10s)) << "the walkthrough started again";
  snapshots.save("walkthrough-back-on-its-page");

  // On to the wake page (speech, accessibility, screen, location, then wake).
  for (int page = 0; page < 5; ++page) ASSERT_TRUE(next()) << "page " << page;
  ASSERT_TRUE(waitUntil([&] { return x.keptAbove(walkthroughOf(x, pid)->id); }, 10s));
  testing::processEventsFor(300ms);
  ASSERT_LT(greenPixels(grab()), 50);
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, walkthrough));
  // Unseen, a double tap is Kestro's ordinary one: a session and its panel, put away again with a
  // triple tap.
  auto panelUp = [&] {
    auto panel = panelOf(x, pid);
    return panel && panel->viewable;
  };
  ASSERT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, panelUp, 40s, 8s)) << "the double tap did nothing";
  snapshots.save("walkthrough-minimised-session");
  ASSERT_TRUE(testing::askUntil([&] {
    doubleTap(input, XK_Alt_L);
    testing::processEventsFor(120ms);
    input.tap(XK_Alt_L);
  }, [&] { return !panelUp(); }, 40s, 8s)) << "the triple tap left the panel";
  chooseFromTrayMenu(x, pid, input, 4);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, walkthrough); }, 15s));
  testing::processEventsFor(500ms);
  snapshots.save("walkthrough-wake-page-after-unseen-tap");
  EXPECT_LT(greenPixels(grab()), 50) << "the wake page took a gesture nobody saw";
  // Seen again, the page is still waiting for its double tap.
  EXPECT_TRUE(testing::askUntil([&] { doubleTap(input, XK_Alt_L); }, [&] { return greenPixels(grab()) > 500; }, 40s, 8s))
      << "the wake page did not hear the double tap";
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// The permission list in Settings → General asks the desktop (its accessibility bus, once a
// pass) only while it can be seen: not on another pane, not once the window is closed or
// minimised. Its passes are counted on the session bus.
TEST_F(WindowsOnDesktop, ThePermissionListAsksTheDesktopOnlyWhileItCanBeSeen) {
  Desktop desktop;
  QProcess monitor;
  monitor.start(QStringLiteral("dbus-monitor"),
                {QStringLiteral("--session"),
                 QStringLiteral("type='method_call',interface='org.freedesktop.DBus.Properties',member='Get',path='/org/a11y/bus'")});
  if (!monitor.waitForStarted(5000)) GTEST_SKIP() << "dbus-monitor is not installed";
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;

  // Kestro's asks whether assistive technologies are on: one a pass. Qt's own accessibility
  // bridge asks that too, always with whether a screen reader is on; a pass never asks that.
  QDBusConnection session = QDBusConnection::sessionBus();
  QDBusConnectionInterface* bus = session.interface();
  const std::string ownName = session.baseService().toStdString();
  std::map<std::string, bool> fromKestro;  // sender → is Kestro's
  int enabledAsks = 0, screenReaderAsks = 0;
  std::vector<int> passesAtMarks;  // Kestro's passes before each of this test's own asks
  bool kestroGet = false;  // the call whose arguments follow is Kestro's Get
  QByteArray pending;
  auto passes = [&] {
    pending += monitor.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = pending.indexOf('\n')) >= 0) {
      const std::string line = pending.left(end).toStdString();
      pending.remove(0, end + 1);
      const std::size_t at = line.find(" sender=");
      if (at != std::string::npos) {
        const std::string sender = line.substr(at + 8, line.find(' ', at + 8) - at - 8);
        if (sender == ownName) {
          passesAtMarks.push_back(enabledAsks - screenReaderAsks);
          kestroGet = false;
          continue;
        }
        if (!fromKestro.count(sender))
          fromKestro[sender] = bus->servicePid(QString::fromStdString(sender)).value() == static_cast<uint>(pid);
        kestroGet = fromKestro[sender] && line.find("member=Get") != std::string::npos;
      } else if (kestroGet && line.find("\"IsEnabled\"") != std::string::npos) {
        ++enabledAsks;
      } else if (kestroGet && line.find("\"ScreenReaderEnabled\"") != std::string::npos) {
        ++screenReaderAsks;
      }
    }
    return enabledAsks - screenReaderAsks;
  };
  // The test asks the bus what Kestro's pass asks, and returns Kestro's passes before that ask:
  // the monitor prints the calls in the order the bus took them, however late it gets to print.
  auto mark = [&] {
    const std::size_t before = passesAtMarks.size();
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    session.call(ask, QDBus::NoBlock);
    EXPECT_TRUE(waitUntil([&] {
      passes();
      return passesAtMarks.size() > before;
    }, 20s)) << "the monitor never showed the test's own ask";
    return passesAtMarks.empty() ? 0 : passesAtMarks.back();
  };
  // Kestro's passes between two asks of the test four polls' length apart (from the moment the
  // first reaches the bus, which is after what the test has seen of the window).
  auto passesOverFourPolls = [&] {
    const int before = mark();
    testing::processEventsFor(6s);
    return mark() - before;
  };

  const std::string settings = "Kestro Settings";
  chooseFromTrayMenu(x, pid, input, 2);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, settings); }, 20s)) << kestro.standardError().toStdString();
  const QRect frame = shown(x, pid, settings)->frame;
  // Open on Integrations: the list is on the General pane, unseen.
  EXPECT_EQ(passesOverFourPolls(), 0) << "the hidden pane's list polled";
  input.click(frame.left() + 100, frame.top() + 255);  // General
  ASSERT_TRUE(waitUntil([&] { return passes() >= 3; }, 20s)) << "the shown list did not poll";
  snapshots.save("settings-general-polling");
  // Closed by the window manager: no pass.
  x.askToClose(*x.clientNamed(settings));
  ASSERT_TRUE(waitUntil([&] { return !shown(x, pid, settings); }, 10s));
  EXPECT_EQ(passesOverFourPolls(), 0) << "the closed window's list polled";
  // Back, on the pane it was on: passes again; minimised: none.
  chooseFromTrayMenu(x, pid, input, 2);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, settings); }, 20s));
  const int reopened = passes();
  ASSERT_TRUE(waitUntil([&] { return passes() >= reopened + 2; }, 20s)) << "the list shown again did not poll";
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, settings));
  EXPECT_EQ(passesOverFourPolls(), 0) << "the minimised window's list polled";
  monitor.kill();
  monitor.waitForFinished(5000);
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// A wheel that passes over value boxes, list boxes and sliders on its way down each settings pane
// scrolls the pane and changes no setting (it once changed the morning drafts' hour and saved it).
// The settings window, minimised, comes back from "Settings…" first.
TEST_F(WindowsOnDesktop, AWheelDownEverySettingsPaneScrollsItAndChangesNoSetting) {
  Desktop desktop;
  UserDefaults(home_ / "defaults.json").setBool("Kestro.morningDraftsEnabled", true);  // "Show them from" shows
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;

  const std::string settings = "Kestro Settings";
  chooseFromTrayMenu(x, pid, input, 2);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, settings); }, 20s)) << kestro.standardError().toStdString();
  const QRect frame = shown(x, pid, settings)->frame;
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, settings));
  chooseFromTrayMenu(x, pid, input, 2);
  // Back where it was (the window manager slides it there from where it was minimised to).
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, settings) && shown(x, pid, settings)->frame == frame; }, 20s))
      << "the settings stayed minimised";
  const QRect detail(frame.left() + 220, frame.top() + 40, frame.width() - 220, frame.height() - 40);
  auto picture = [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(detail); };
  ASSERT_TRUE(waitUntil([&] { return (picture().pixel(detail.width() / 2, detail.height() / 2) & 0xFFFFFF) != kDesktopColour; }, 10s));

  // Every preference but the window's own frame.
  auto preferences = [&] {
    Json all = Json::parse(fs::readFile(home_ / "defaults.json").value_or("{}"), nullptr, false);
    if (all.is_object()) all.erase("KestroSettingsSidebarWindow");
    return all;
  };
  struct Pane {
    int sidebarY;  // 0: the pane the window opens on
    const char* name;
  };
  int scrolled = 0;
  for (const Pane& pane : {Pane{0, "integrations"}, Pane{163, "brain"}, Pane{50, "spending"}, Pane{255, "general"},
                           Pane{301, "voice"}}) {
    SCOPED_TRACE(pane.name);
    if (pane.sidebarY) {
      const QImage before = picture();
      input.click(frame.left() + 100, frame.top() + pane.sidebarY);
      if (!waitUntil([&] { return picture() != before; }, 10s)) {
        snapshots.save((std::string("no-change-to-") + pane.name).c_str());
        FAIL() << "no pane change";
      }
      testing::processEventsFor(300ms);
    }
    const Json before = preferences();
    const QImage top = picture();
    snapshots.save((std::string("settings-") + pane.name).c_str());
    // Down the pane in columns over its controls' side, a notch at each stop.
    for (int y = detail.top() + 40; y < detail.bottom() - 20; y += 26)
      for (int x0 : {detail.left() + 60, detail.left() + 200, detail.left() + 330, detail.left() + 450}) {
        input.click(x0, y, 5);
        testing::processEventsFor(20ms);
      }
    testing::processEventsFor(400ms);
    snapshots.save((std::string("wheeled-") + pane.name).c_str());
    EXPECT_EQ(preferences(), before) << "a wheel changed a setting";
    scrolled += picture() != top;
  }
  EXPECT_GE(scrolled, 3) << "the wheel scrolled too few panes";
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// "Test the assistant’s connection…" against a model service that refuses the key tells it in a sentence; the
// service's own answer (its JSON) goes to the log only.
TEST_F(WindowsOnDesktop, AFailedModelTestIsToldInASentence) {
  Desktop desktop;
  desktop.api.queueMessages(FakeMessagesApi::errorResponse(401, "authentication_error", "invalid x-api-key"));
  ASSERT_NO_FATAL_FAILURE(launchOn(desktop));
  auto& [api, account, snapshots, x, input, running, pid] = desktop;
  RunningKestro& kestro = *running;

  // "Test the assistant’s connection…" is the ninth entry; its answer is an alert titled Kestro.
  chooseFromTrayMenu(x, pid, input, 9);
  ASSERT_TRUE(waitUntil([&] { return kestro.standardError().contains(QStringLiteral("LLM connection test failed")); }, 30s))
      << kestro.standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return shown(x, pid, "Kestro").has_value(); }, 20s));
  snapshots.save("llm-connection-failed");
  EXPECT_TRUE(kestro.standardError().contains(QStringLiteral("invalid x-api-key"))) << "the service's answer is not in the log";
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
