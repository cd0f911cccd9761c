// Kestro's windows on a desktop without a taskbar (the kestro_desktop_windows CTest entry): the
// real program on the private desktop of the kestro_desktop entries (openbox, a tray, the test's
// own PulseAudio and keyring, fakes of the hosted services on 127.0.0.1). A window the user
// minimised comes back from the tray entry or gesture that asks for it; Escape closes the
// transcript and the Smart Reader; a wheel passing down a settings pane scrolls it and changes no
// setting. Pictures are saved for a look ($KESTRO_DESKTOP_SNAPSHOT_DIR).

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
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value() && inFront(x, input, pid, signIn); }, 30s))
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
                          << kestro.standardError().toStdString();
  }
  snapshots.save("sign-in-back");
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// Escape closes the transcript window and, once a click gave it the keyboard, the Smart Reader
// panel; the transcript, minimised, comes back from its tray entry.
TEST_F(WindowsOnDesktop, EscapeClosesTheTranscriptAndTheSmartReader) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account.baseURL());
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  RunningKestro kestro(home_, &api, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();

  // "Transcript…" is the seventh entry.
  const std::string transcript = "Kestro transcript";
  chooseFromTrayMenu(x, pid, input, 7);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, transcript); }, 15s)) << kestro.standardError().toStdString();
  const QRect placed = shown(x, pid, transcript)->frame;
  ASSERT_NO_FATAL_FAILURE(minimise(x, input, pid, transcript));
  chooseFromTrayMenu(x, pid, input, 7);
  ASSERT_TRUE(waitUntil([&] { return inFront(x, input, pid, transcript) && shown(x, pid, transcript)->frame == placed; },
                        15s))
      << "the transcript stayed minimised";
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
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

// A wheel that passes over value boxes, list boxes and sliders on its way down each settings pane
// scrolls the pane and changes no setting (it once changed the morning drafts' hour and saved it).
// The settings window, minimised, comes back from "Settings…" first.
TEST_F(WindowsOnDesktop, AWheelDownEverySettingsPaneScrollsItAndChangesNoSetting) {
  FakeMessagesApi api;
  FakeAccountService account;
  prepareAccount(account.baseURL());
  UserDefaults(home_ / "defaults.json").setBool("Kestro.morningDraftsEnabled", true);  // "Show them from" shows
  Snapshots snapshots;
  XDesktop x;
  ASSERT_TRUE(x.isOpen());
  x.paintBackground(kDesktopColour);
  testing::XTestInput input;
  RunningKestro kestro(home_, &api, snapshots.folder());
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(x, pid).has_value(); }, 20s)) << kestro.standardError().toStdString();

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

}  // namespace
}  // namespace kestro
