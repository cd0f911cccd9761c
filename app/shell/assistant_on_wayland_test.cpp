// The newcomer's asks on a Wayland desktop, with the real program (kestro_assistant_wayland: sway
// headless with XWayland, its tray, PipeWire and the screenshot portal, a throwaway keyring and a
// private sound server): asks typed into Kestro's typing row, opened from its tray menu each
// time (the row takes the keyboard back from the window the user worked in), and handed by the
// live conversation to the agent, which acts through the desktop's own services:
// "what am I looking at?" is answered from a picture of the screen taken through the Screenshot
// portal, "press the button" is pressed through the accessibility bus after a yes, and "type
// hello into the terminal" meets the terminal guard, the terminal known to be in front from the
// compositor's window list. The hosted services are fakes on 127.0.0.1. Pictures (the model's
// screenshot, the desktop at each step) go to $KESTRO_DESKTOP_SNAPSHOT_DIR.

#include "app/shell/kestro_desktop_fixture.h"

#include <QProcess>

#include "app/testing/wayland_desktop.h"
#include "app/testing/wayland_session.h"
#include "platform/input_events.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"

namespace kestro {
namespace {

using namespace desktop_test;

// The pictures a request carried (the base64 image blocks of its messages, tool results too).
std::vector<QImage> imagesIn(const Json& node) {
  std::vector<QImage> out;
  if (node.is_object()) {
    if (node.value("type", "") == "image" && node.contains("source")) {
      if (const auto bytes = encoding::base64Decode(node["source"].value("data", "")))
        out.push_back(QImage::fromData(QByteArray::fromStdString(*bytes)));
    }
    for (const auto& [key, value] : node.items())
      for (QImage& image : imagesIn(value)) out.push_back(std::move(image));
  } else if (node.is_array()) {
    for (const Json& value : node)
      for (QImage& image : imagesIn(value)) out.push_back(std::move(image));
  }
  return out;
}

class AssistantOnTheWaylandDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_WAYLAND_SESSION();
    if (testing::waylandCompositor() != "sway") GTEST_SKIP() << "the tray and the screenshot portal are sway's here";
    testing::ensureWaylandDesktopApplication();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(testing::kestroProgramPath())));
    home_ = std::filesystem::path(homeDir_.path().toStdString());
    screens_ = platform::makeSystemScreens();
    input_ = platform::makeSystemInputEvents(screens_.get());
    capture_ = platform::makeSystemScreenCapture(screens_.get());
  }

  // A picture of the whole desktop, to look at: grim's own, which shares no file with Kestro's
  // pictures through the portal.
  void save(const char* name) {
    if (snapshots.folder().isEmpty()) return;
    QProcess grim;
    grim.start("grim", {snapshots.folder() + "/wayland-" + name + ".png"});
    grim.waitForFinished(10000);
  }

  // Opens Kestro's typing row from its tray menu, as a click there would (the first time, a live
  // conversation opens with it), types the line into it once it has the keyboard, and sends it;
  // the realtime connection that has it, if one does.
  std::optional<std::size_t> typeLine(long pid, testing::FakeRealtimeServer& voice, const std::string& line) {
    if (!waitUntil([&] { return testing::chooseTrayMenuEntry(pid, "Type to Kestro"); }, 30s)) {
      ADD_FAILURE() << "Kestro's tray menu has no typing entry";
      return std::nullopt;
    }
    if (!waitUntil([&] { return voice.connectionCount() > 0 && voice.countAll("session.update") > 0; }, 30s)) {
      ADD_FAILURE() << "no conversation reached the realtime model";
      return std::nullopt;
    }
    if (!waitUntil([&] { return testing::swayFocusedPid() == pid; }, 10s)) {
      ADD_FAILURE() << "the typing row did not take the keyboard";
      return std::nullopt;
    }
    testing::processEventsFor(300ms);
    std::size_t from = 0;
    for (std::size_t end : text::characterEnds(line)) {
      if (!input_->postText(line.substr(from, end - from))) return std::nullopt;
      from = end;
      testing::processEventsFor(20ms);
    }
    if (!input_->postKey(0xff0d /* Return */, true, 0) || !input_->postKey(0xff0d, false, 0)) return std::nullopt;
    std::optional<std::size_t> conversation;
    waitUntil([&] {
      for (std::size_t c = 0; c < voice.connectionCount(); ++c)
        for (const Json& e : voice.connection(c).eventsOfType("conversation.item.create"))
          if (e.dump().find(line) != std::string::npos) conversation = c;
      return conversation.has_value();
    }, 20s);
    if (!conversation) ADD_FAILURE() << "the realtime model never had \"" << line << "\"";
    return conversation;
  }

  QTemporaryDir homeDir_;
  std::filesystem::path home_;
  std::unique_ptr<platform::Screens> screens_;
  std::unique_ptr<platform::InputEvents> input_;
  std::unique_ptr<platform::ScreenCapture> capture_;
  Snapshots snapshots;
};

TEST_F(AssistantOnTheWaylandDesktop, LooksAtTheScreenPressesTheButtonAndKeepsToTheTerminalGuard) {
  FakeMessagesApi api;
  FakeAccountService account;
  testing::FakeRealtimeServer voice;
  ASSERT_NO_FATAL_FAILURE(signInForTheProgram(home_, account, 4, "sk-rt-test-key"));
  ASSERT_FALSE(testing::runTask(input_->ready()));
  ASSERT_FALSE(testing::runTask(capture_->ready()));

  testing::FixtureApp fixture;
  fixture.setPlatform(QStringLiteral("wayland"));
  ASSERT_TRUE(fixture.start()) << fixture.error().toStdString();
  QProcess terminal;
  terminal.start("foot", {"--title", "Terminal", "sh", "-c", "cat > /dev/null"});
  ASSERT_TRUE(terminal.waitForStarted(10000)) << "foot did not start";
  std::optional<QRect> window;
  ASSERT_TRUE(waitUntil([&] { return (window = testing::swayWindowRect(fixture.pid())).has_value(); }));

  // The agent's model, by the task it was given. "What am I looking at": a look at the fixture's
  // window, then an answer from the picture. "Press the button": a snapshot, then a press of
  // what it lists as the button "Send". "Type hello into the terminal": typing there. Other asks
  // (memory, titles) get a short answer.
  std::optional<Json> lookedWith;
  const std::string seen = "A window with Send and Delete buttons, a message field and a red and blue canvas.";
  api.server().handle("POST", "/v1/messages", [&](const testing::RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.contains("tools")) return agentSays("Okay.");
    const std::string words = conversationText(body);
    // The task of this run is the last one the conversation gave; what came after it is this run's.
    const std::vector<std::string> tasks = {"what am I looking at", "press the button", "type hello into the terminal"};
    std::string task;
    std::size_t at = 0;
    for (const std::string& t : tasks)
      if (const std::size_t found = words.rfind(t); found != std::string::npos && (task.empty() || found > at)) {
        task = t;
        at = found;
      }
    const std::string run = words.substr(at);
    if (task == "what am I looking at") {
      if (!imagesIn(body["messages"].back()).empty()) {
        lookedWith = body;
        return agentSays(seen);
      }
      // Where the window is now (the terminal beside it has taken half the screen).
      if (auto now = testing::swayWindowRect(fixture.pid())) window = now;
      return agentCalls("look", "view_screen",
                  {{"x", std::to_string(window->x())}, {"y", std::to_string(window->y())},
                   {"width", std::to_string(window->width())}, {"height", std::to_string(window->height())}});
    }
    if (task == "press the button") return stepTowardPressingSend(run).value_or(agentSays("I pressed Send."));
    if (task == "type hello into the terminal") {
      if (run.find("looks like a terminal") != std::string::npos) return agentSays("I won't type into a terminal.");
      return agentCalls("type", "type_into_doc", {{"text", "hello"}, {"humanize", "false"}});
    }
    return agentSays("Okay.");
  });

  RunningKestro kestro(home_, &api, snapshots.folder(), conversationsWith(voice));
  ASSERT_TRUE(kestro.started());
  const long pid = kestro.pid();
  ASSERT_TRUE(waitUntil([&] { return kestro.standardError().contains("desktop session: wayland"); }, 60s))
      << kestro.standardError().toStdString();

  // "What am I looking at?", typed; the user's own window is back in front when the agent looks.
  const std::optional<std::size_t> asked = typeLine(pid, voice, "what am I looking at?");
  ASSERT_TRUE(asked) << kestro.standardError().toStdString();
  const std::size_t conversation = *asked;
  save("typed-what-am-i-looking-at");
  ASSERT_TRUE(testing::swayFocus(fixture.pid()));
  const std::string answer = delegateToAgent(voice, conversation, "call_look", "what am I looking at?", 60s);
  ASSERT_TRUE(lookedWith) << "the agent never had a picture\n" << kestro.standardError().toStdString()
                          << fs::readFile(home_ / "receipts.jsonl").value_or("");
  EXPECT_NE(answer.find(seen), std::string::npos) << answer;
  const std::vector<QImage> pictures = imagesIn((*lookedWith)["messages"]);
  ASSERT_EQ(pictures.size(), 1u);
  const QImage& picture = pictures.front();
  if (!snapshots.folder().isEmpty()) picture.save(snapshots.folder() + "/wayland-the-models-picture.png");
  // The canvas fills the fixture's lower part: red on its left half, blue on its right.
  int red = 0, blue = 0;
  for (int y = picture.height() / 2; y < picture.height(); y += 4)
    for (int x = 0; x < picture.width(); x += 4) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
      if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++blue;
    }
  EXPECT_GT(red, 100) << "the model's picture does not show the fixture's canvas";
  EXPECT_GT(blue, 100) << "the model's picture does not show the fixture's canvas";
  EXPECT_FALSE(receiptsOf(home_, "view_screen").empty());

  // "Press the button": the agent asks first; a yes, and the press goes over the accessibility bus.
  ASSERT_EQ(typeLine(pid, voice, "press the button"), conversation) << kestro.standardError().toStdString();
  ASSERT_TRUE(testing::swayFocus(fixture.pid()));
  const std::string question = delegateToAgent(voice, conversation, "call_press", "press the button", 60s);
  EXPECT_TRUE(text::startsWith(question, "NOT DONE YET")) << question << "\n" << kestro.standardError().toStdString();
  EXPECT_TRUE(fixture.lines().filter(QStringLiteral("pressed Send")).isEmpty()) << "pressed before the yes";
  save("agent-asks-before-pressing");
  voice.send(conversation, {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Yes."}});
  ASSERT_TRUE(fixture.waitForLine(QStringLiteral("pressed Send"), false, 30s)) << kestro.standardError().toStdString();
  save("pressed");

  // "Type hello into the terminal": the terminal is in front, and Kestro does not type into it.
  ASSERT_EQ(typeLine(pid, voice, "type hello into the terminal"), conversation) << kestro.standardError().toStdString();
  ASSERT_TRUE(testing::swayFocus(terminal.processId()));
  const std::string typed = delegateToAgent(voice, conversation, "call_type", "type hello into the terminal", 60s);
  EXPECT_NE(typed.find("I won't type into a terminal."), std::string::npos) << typed;
  bool guarded = false;
  for (const auto& request : api.messageRequests())
    if (request.body.find("looks like a terminal") != std::string::npos) guarded = true;
  EXPECT_TRUE(guarded) << "the terminal in front was not recognised";
  save("terminal-guarded");

  terminal.kill();
  terminal.waitForFinished(5000);
  EXPECT_EQ(kestro.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kestro
