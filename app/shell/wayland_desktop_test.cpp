// Kestro on a Wayland desktop, for real (the kestro_wayland_sway and kestro_wayland_mutter CTest
// entries): the real program inside a private headless compositor with XWayland
// (app/testing/with_wayland_session.sh: sway with swaybar's tray, or GNOME's mutter without a
// tray), on a session bus of its own with a throwaway keyring and the test's own PulseAudio, the
// hosted services faked on 127.0.0.1. A second start reaches the first; its panel is at the top
// centre of the output, above the windows and outside the compositor's tiling; the talk and type
// commands a desktop shortcut runs begin a conversation and open the typing row. What the
// compositor shows is read from the compositor itself (sway's tree, its screen through grim) and
// from XWayland; keys come through the compositor (sway's virtual keyboard, by wtype). Pictures go
// to $KESTRO_DESKTOP_SNAPSHOT_DIR. The typing, the walkthrough and their pictures need sway's
// virtual keyboard and screen capture, and only mutter is without a tray: each entry runs the
// cases its compositor can show.

#include "app/shell/kestro_desktop_fixture.h"

#include <QDBusConnectionInterface>
#include <QImage>

#include "app/testing/wayland_session.h"
#include "platform/accessibility.h"
#include "platform/session_instance.h"

namespace kestro {
namespace {

using namespace desktop_test;

// The private desktop's output (with_wayland_session.sh's default size).
constexpr int kOutputWidth = 1280;

std::string run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished(2000);
    return {};
  }
  return process.readAllStandardOutput().toStdString();
}

class KestroOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_WAYLAND_SESSION();
    testing::ensureCoreApplication();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(testing::kestroProgramPath()))) << testing::kestroProgramPath();
    auto& pulse = testing::PrivatePulseAudio::shared();
    if (!pulse.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    ASSERT_TRUE(x_.isOpen()) << "XWayland's display did not open";
  }

  bool sway() const { return testing::waylandCompositor() == "sway"; }

  // Starts the program, signed in, the walkthrough done (realtime voice with `realtimeKey`), and
  // waits until it holds the session's name.
  void launch(FakeAccountService& account, FakeMessagesApi& api, const std::map<QString, QString>& environment = {},
              const std::string& realtimeKey = {}, int onboardingVersion = 4, bool signedIn = true) {
    ASSERT_NO_FATAL_FAILURE(signInForTheProgram(home_, account, onboardingVersion, realtimeKey));
    // Signed out: the account session goes from the keyring again.
    if (!signedIn) platform::makeSecretServiceStore()->remove(std::string(KeychainStore::kService),
                                                              std::string(KeychainStore::rawValue(KeychainStore::Slot::kestroSession)));
    std::map<QString, QString> env = environment;
    env[QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")] = QStringLiteral("1");
    kestro_.emplace(home_, &api, snapshots_.folder(), env);
    ASSERT_TRUE(kestro_->started());
    pid_ = kestro_->pid();
    ASSERT_TRUE(waitUntil([&] { return holdsTheSession(); }, 30s * testing::kSanitizedSlowdown))
        << "the program never took the session's name: " << kestro_->standardError().toStdString();
  }
  bool holdsTheSession() {
    const QDBusReply<uint> owner =
        QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(platform::SessionInstance::kServiceName));
    return owner.isValid() && static_cast<long>(owner.value()) == pid_;
  }
  std::optional<XWindowInfo> shownPanel() {
    auto panel = notchPanelOf(x_, pid_);
    if (!panel || !panel->viewable) return std::nullopt;
    return panel;
  }
  // Where the panel rests: the top centre of the output.
  static QRect restingFrame() { return QRect((kOutputWidth - 516) / 2, 0, 516, 324); }

  // sway's tree (swaymsg -t get_tree).
  Json swayTree() { return Json::parse(run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}), nullptr, false); }
  // Every window container of the tree, with whether it floats.
  static void windowsOf(const Json& node, bool floating, std::vector<std::pair<Json, bool>>& out) {
    if (node.contains("pid") && (node.contains("window") || node.contains("app_id"))) out.emplace_back(node, floating);
    for (const char* list : {"nodes", "floating_nodes"})
      if (node.contains(list))
        for (const Json& child : node[list]) windowsOf(child, floating || std::string(list) == "floating_nodes", out);
  }
  std::vector<std::pair<Json, bool>> swayWindows() {
    std::vector<std::pair<Json, bool>> out;
    windowsOf(swayTree(), false, out);
    return out;
  }
  // The compositor's picture of the output (grim, on sway), saved as `name` too.
  QImage screen(const char* name) {
    const QString path = QString::fromStdString((home_ / "screen.png").string());
    run(QStringLiteral("grim"), {path});
    QImage image(path);
    if (!snapshots_.folder().isEmpty() && !image.isNull()) image.save(snapshots_.folder() + "/" + name + ".png");
    return image;
  }
  // Every text the program's windows show, as the accessibility bus reads them.
  std::vector<std::string> textsOnScreen() {
    std::vector<std::string> out;
    auto ax = platform::makeSystemAccessibility(nullptr);
    std::function<void(const platform::AXElementRef&, int)> walk = [&](const platform::AXElementRef& e, int depth) {
      if (!e || depth > 30) return;
      for (platform::AXAttribute a : {platform::AXAttribute::Title, platform::AXAttribute::Value}) {
        const platform::AXRead read = ax->attribute(e, a);
        if (read.value)
          if (const auto* text = std::get_if<std::string>(&*read.value); text && !text->empty()) out.push_back(*text);
      }
      const platform::AXRead children = ax->attribute(e, platform::AXAttribute::Children);
      if (children.value)
        if (const auto* list = std::get_if<std::vector<platform::AXElementRef>>(&*children.value))
          for (const auto& child : *list) walk(child, depth + 1);
    };
    walk(ax->applicationElement(pid_), 0);
    return out;
  }
  // Presses the first element of the program's windows named `title` (a button, a sidebar row),
  // through the accessibility bus; false when there is none.
  bool press(const std::string& title) {
    auto ax = platform::makeSystemAccessibility(nullptr);
    std::optional<platform::AXElementRef> found;
    std::function<void(const platform::AXElementRef&, int)> walk = [&](const platform::AXElementRef& e, int depth) {
      if (!e || depth > 30 || found) return;
      const platform::AXRead name = ax->attribute(e, platform::AXAttribute::Title);
      if (name.value)
        if (const auto* text = std::get_if<std::string>(&*name.value); text && *text == title) {
          found = e;
          return;
        }
      const platform::AXRead children = ax->attribute(e, platform::AXAttribute::Children);
      if (children.value)
        if (const auto* list = std::get_if<std::vector<platform::AXElementRef>>(&*children.value))
          for (const auto& child : *list) walk(child, depth + 1);
    };
    walk(ax->applicationElement(pid_), 0);
    return found && !ax->performAction(*found, "AXPress");
  }
  bool showsText(const std::string& needle) {
    for (const std::string& t : textsOnScreen())
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }

  QTemporaryDir homeDir_;
  std::filesystem::path home_;
  Snapshots snapshots_;
  XDesktop x_;
  std::optional<RunningKestro> kestro_;
  long pid_ = 0;
};

// A later start from the application menu or a shortcut reaches the Kestro that runs: that one
// shows its panel, and the later start ends with status 0. The panel hangs at the top centre of
// the output, above the windows, outside the compositor's tiling.
TEST_F(KestroOnWayland, ASecondStartReachesTheFirstAndShowsThePanelAtTheTopCentreAboveTheWindows) {
  // A Wayland-native window first, tiled over the whole output by sway (placed by mutter).
  testing::FixtureApp native;
  native.setPlatform(QStringLiteral("wayland"));
  ASSERT_TRUE(native.start()) << native.error().toStdString();
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(launch(account, api));
  EXPECT_FALSE(shownPanel()) << "the panel showed before anything asked for it";

  EXPECT_EQ(kestro_->startAgain({}), 0) << kestro_->laterOutput().toStdString();
  ASSERT_TRUE(waitUntil([&] { return shownPanel().has_value(); }, 20s))
      << "no panel: " << kestro_->standardError().toStdString();
  // One Kestro: the later start ended, the first still holds the session.
  EXPECT_TRUE(holdsTheSession());
  EXPECT_EQ(kestro_->laterOutput().count(QStringLiteral("desktop session")), 1);

  // Where it rests, unmanaged (no frame, no place in the task list), above every window.
  ASSERT_TRUE(waitUntil([&] { return shownPanel() && shownPanel()->frame == restingFrame(); }, 10s))
      << "the panel is at " << shownPanel()->frame.x() << "," << shownPanel()->frame.y();
  const XWindowInfo panel = *shownPanel();
  EXPECT_TRUE(panel.overrideRedirect);
  for (::Window client : x_.clientsBottomToTop())
    EXPECT_NE(client, panel.id) << "the panel is one of the window manager's clients";
  if (!sway()) return;
  // In sway's own tree: the native window tiled over the workspace, no container of Kestro's,
  // tiled or floating.
  const auto windows = swayWindows();
  bool nativeTiled = false;
  for (const auto& [window, floating] : windows) {
    EXPECT_NE(window.value("pid", 0L), pid_) << window.dump();
    if (window.value("pid", 0L) == native.pid() && !floating) nativeTiled = true;
  }
  EXPECT_TRUE(nativeTiled) << swayTree().dump();
  // And on the output as sway shows it: the panel's cloud over the fixture's red and blue canvas.
  testing::processEventsFor(1500ms);
  const QImage shot = screen("wayland-panel-over-a-tiled-window");
  ASSERT_FALSE(shot.isNull()) << "grim made no picture";
  const QRect cloud(restingFrame().x() + 158, 20, 200, 80);
  int panelPixels = 0;
  for (int y = cloud.top(); y < cloud.bottom(); y += 2)
    for (int x = cloud.left(); x < cloud.right(); x += 2) {
      const QColor c = shot.pixelColor(x, y);
      const bool canvas = (c.red() > 200 && c.green() < 60 && c.blue() < 60) || (c.blue() > 200 && c.red() < 60);
      if (!canvas) ++panelPixels;
    }
  EXPECT_GT(panelPixels, 200) << "nothing of the panel over the tiled window";
}

// The command a desktop shortcut runs: `kestro --talk` begins a live conversation, which hears
// what is said and answers aloud; `kestro --type` opens the typing row, which takes the keyboard
// from the compositor, and a typed ask is answered aloud.
TEST_F(KestroOnWayland, TalkAndTypeCommandsBeginAConversationAndOpenTheTypingRow) {
  if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty()) GTEST_SKIP() << "wtype is not installed";
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  testing::MonitorRecorder sink;
  ASSERT_NO_FATAL_FAILURE(launch(account, api, conversationsWith(voice), "sk-rt-test-key"));

  EXPECT_EQ(kestro_->startAgain({QStringLiteral("--talk")}), 0) << kestro_->laterOutput().toStdString();
  ASSERT_TRUE(waitUntil([&] { return voice.countAll("session.update") >= 1; }, 30s))
      << "no conversation reached the realtime model: " << kestro_->standardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return shownPanel().has_value(); }, 10s));
  const std::size_t conversation = voice.connectionCount() - 1;
  // The conversation takes the user's words while its turn is held: the command opened the held
  // turn with the conversation, the next one commits it.
  const auto& live = voice.connection(conversation);
  ASSERT_TRUE(waitUntil([&] { return kestro_->standardError().contains(QStringLiteral("PTT begin")); }, 20s))
      << "the talk command's turn never opened: " << kestro_->standardError().toStdString();
  const std::size_t appended = live.count("input_audio_buffer.append");
  ASSERT_TRUE(play(testing::espeakWave("what time is it")));
  ASSERT_TRUE(waitUntil([&] { return live.count("input_audio_buffer.append") > appended + 10; }, 20s))
      << "the spoken ask did not stream to the model";
  screen("wayland-talking");
  EXPECT_EQ(kestro_->startAgain({QStringLiteral("--talk")}), 0);
  ASSERT_TRUE(waitUntil([&] { return live.count("input_audio_buffer.commit") >= 1; }, 20s))
      << "the spoken ask was never committed: " << kestro_->standardError().toStdString();
  sink.clear();
  answerAloud(voice, conversation, "It is sunny.");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() >= 16000; }, 20s)) << "the answer was not heard at the sink";
  ASSERT_TRUE(waitForQuiet(sink, 1s));

  // `kestro --type`: the row takes the keyboard from sway; keys typed through sway reach it.
  EXPECT_EQ(kestro_->startAgain({QStringLiteral("--type")}), 0);
  auto panelContainer = [&]() -> std::optional<Json> {
    for (const auto& [window, floating] : swayWindows())
      if (window.value("pid", 0L) == pid_ && window.value("name", "") == "Kestro") return window;
    return std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] {
    auto c = panelContainer();
    return c && c->value("focused", false);
  }, 20s)) << "the typing row did not take the keyboard: " << swayTree().dump();
  // While it holds the keyboard it is one of sway's windows, floating at the top centre without a
  // border, never tiled (sway maps it where it likes first; Kestro then asks for its place).
  waitUntil([&] {
    auto c = panelContainer();
    return c && (*c)["rect"]["y"] == 0 && c->value("border", "") == "none";
  }, 10s);
  const Json container = *panelContainer();
  EXPECT_EQ(container["rect"]["x"], restingFrame().x()) << container.dump();
  EXPECT_EQ(container["rect"]["y"], 0) << container.dump();
  EXPECT_EQ(container.value("border", ""), "none") << container.dump();
  EXPECT_EQ(container.value("type", ""), "floating_con") << container.dump();
  screen("wayland-typing");
  // A key first: the virtual keyboard's keymap reaches the window with it.
  run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("End"), QStringLiteral("what is two plus two"),
                                QStringLiteral("-k"), QStringLiteral("Return")});
  auto itemsWith = [&](const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t c = 0; c < voice.connectionCount(); ++c)
      for (const Json& e : voice.connection(c).eventsOfType("conversation.item.create"))
        if (e.dump().find(needle) != std::string::npos) ++n;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return itemsWith("what is two plus two") == 1; }, 20s))
      << "the typed ask did not reach the model: " << kestro_->standardError().toStdString() << "\nshown: "
      << Json(textsOnScreen()).dump() << "\n" << swayTree().dump();
  sink.clear();
  answerAloud(voice, voice.connectionCount() - 1, "Two plus two is four.");
  ASSERT_TRUE(waitUntil([&] { return sink.loudSamples() >= 16000; }, 20s)) << "the typed ask's answer was not heard";

  // `kestro --settings`: Settings, whose General pane says how to bind the talk and type
  // shortcuts on sway (it has no shortcuts portal), each line ready to copy.
  EXPECT_EQ(kestro_->startAgain({QStringLiteral("--settings")}), 0);
  ASSERT_TRUE(waitUntil([&] { return showsText("Kestro Settings"); }, 20s)) << Json(textsOnScreen()).dump();
  EXPECT_TRUE(showsText("bindsym $mod+k exec ")) << Json(textsOnScreen()).dump();
  EXPECT_TRUE(showsText("bindsym $mod+Shift+k exec ")) << Json(textsOnScreen()).dump();
}

// The walkthrough on sway: its practice pages wait for the talk and type shortcuts the user binds
// (no gesture of a bare modifier is heard), and the talk command satisfies them.
TEST_F(KestroOnWayland, TheWalkthroughsPracticePagesWaitForTheShortcuts) {
  FakeMessagesApi api;
  FakeAccountService account;
  ASSERT_NO_FATAL_FAILURE(launch(account, api, {}, {}, 3));  // the walkthrough still to come
  ASSERT_TRUE(waitUntil([&] { return showsText("Welcome to Kestro"); }, 30s)) << kestro_->standardError().toStdString();
  // On through the pages to the first practice page.
  // Return takes the default button (Get started, Continue); a permission this desktop does
  // not give is skipped with its own button.
  const bool reached = waitUntil([&] {
    if (showsText("Give Kestro a shortcut")) return true;
    if (!press("Skip for now")) run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("End"), QStringLiteral("-k"), QStringLiteral("Return")});
    testing::processEventsFor(500ms);
    return false;
  }, 60s);
  ASSERT_TRUE(reached) << Json(textsOnScreen()).dump();
  EXPECT_FALSE(showsText("Double-tap the Alt key"));
  EXPECT_TRUE(showsText("Waiting for you"));
  testing::processEventsFor(800ms);
  screen("wayland-walkthrough-shortcut-page");
  // The user's new shortcut runs `kestro --talk`: the page hears it.
  EXPECT_EQ(kestro_->startAgain({QStringLiteral("--talk")}), 0);
  EXPECT_TRUE(waitUntil([&] { return showsText("That's the one! Next: how you actually talk to it."); }, 20s))
      << Json(textsOnScreen()).dump();
  screen("wayland-walkthrough-shortcut-heard");
}

// Where no tray host holds Kestro's icon (GNOME), the first window it shows says how to reach it
// in the desktop's words: its launcher, and the commands to bind (GNOME 43 has no shortcuts
// portal); the line on standard error says the same, never the gestures the session cannot see.
TEST_F(KestroOnWayland, WithoutATrayTheFirstWindowSaysHowToReachKestro) {
  FakeMessagesApi api;
  FakeAccountService account;
  // Signed out: the first window is the sign-in window.
  ASSERT_NO_FATAL_FAILURE(launch(account, api, {}, {}, 4, false));
  ASSERT_TRUE(waitUntil([&] { return showsText("This desktop has no tray for Kestro's icon."); }, 40s))
      << "the sign-in window does not say how to reach Kestro: " << Json(textsOnScreen()).dump() << "\n"
      << kestro_->standardError().toStdString();
  EXPECT_TRUE(showsText("To bring Kestro back, open it from Activities (press the Super key, then type Kestro)."));
  EXPECT_TRUE(waitUntil([&] { return kestro_->standardError().contains(QStringLiteral("has no tray")); }, 20s));
  const QString said = kestro_->standardError();
  EXPECT_TRUE(said.contains(QStringLiteral("open Kestro from Activities (press the Super key, then type Kestro)")))
      << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("GNOME's Settings, under Keyboard"))) << said.toStdString();
  EXPECT_FALSE(said.contains(QStringLiteral("double-tap"))) << said.toStdString();
}

}  // namespace
}  // namespace kestro
