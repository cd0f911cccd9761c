// run_app_action against real peers on a private session bus that its test entry starts
// (dbus-run-session): mpv with its MPRIS plugin playing MP3s made here, media players of the
// test's own that play, decline, err or keep silent, a file manager of the test's own, and
// xdg-open in a throwaway home when there is none.

#include "app/tools/automation_tools.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/testing/desktop_home.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_file_manager.h"
#include "app/testing/temp_home.h"
#include "platform/linux/freedesktop_file_manager.h"
#include "platform/linux/mpris_media_players.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

// MPRIS fixes this object path and interface for every player; players differ in their bus name.
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Asks the bus daemon something over `connection` and waits for the answer: whatever the
// connection sent before has then reached the bus, and the signals it caused were sent on.
void roundTrip(QDBusConnection connection) {
  connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

bool nameOnBus(const QString& name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// An error, an empty reply or three seconds without an answer gives an invalid QVariant, which
// reads as an empty string, so a polling condition just tries again. The call blocks this thread,
// so use it on players in other processes: a FakePlayer lives in this thread and couldn't answer
// meanwhile.
QVariant playerProperty(const QString& busName, const QString& property) {
  QDBusMessage get = QDBusMessage::createMethodCall(busName, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kPlayerInterface << property;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Properties.Get wraps its value in a D-Bus variant, which has to be opened to reach the value
  // itself.
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QString playingTitle(const QString& busName) {
  const QVariant metadata = playerProperty(busName, QStringLiteral("Metadata"));
  // A map inside a variant arrives still marshalled as a QDBusArgument and needs the cast below.
  // Anything else, such as the invalid value of a failed read, counts as no title.
  if (!metadata.canConvert<QDBusArgument>()) return {};
  return qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>()).value(QStringLiteral("xesam:title")).toString();
}

// A media player of the test's own, on a connection of its own, under org.mpris.MediaPlayer2.<name>.
class FakePlayer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(bool CanControl READ canControl)
  Q_PROPERTY(bool CanPlay READ canControl)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanGoNext READ canControl)
  Q_PROPERTY(bool CanGoPrevious READ canControl)

 public:
  // `obeys` lets Qt send the normal empty reply, `errs` answers with a D-Bus error, and `silent`
  // leaves the caller waiting until its own time limit.
  enum class Reply { obeys, errs, silent };
  // The test tables fill this by position, so the field order matters: {"radio", "Playing", true,
  // false} is a player that can be controlled but can't pause.
  struct Setup {
    QString name;
    QString status = QStringLiteral("Paused");
    bool canControl = true;
    bool canPause = true;
    Reply reply = Reply::obeys;
  };

  // Each player has its own connection, and so is a separate peer on the bus. connectToBus returns
  // the existing connection for a name already in use, so two living players mustn't share a name.
  explicit FakePlayer(Setup setup)
      : setup_(std::move(setup)),
        connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-player-") + setup_.name)) {
    // The object goes up before the name, so whoever sees the name appear finds an object that
    // answers.
    connection_.registerObject(kPlayerPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    connection_.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + setup_.name);
  }
  ~FakePlayer() override {
    connection_.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.") + setup_.name);
    connection_.unregisterObject(kPlayerPath);
    // Waits until the bus has dealt with the departure, so that the next case doesn't meet this
    // player.
    roundTrip(connection_);
    // Frees the connection's name: "radio" appears in several cases, and each new one must get a
    // fresh connection.
    QDBusConnection::disconnectFromBus(connection_.name());
  }

  QString playbackStatus() const { return setup_.status; }
  // The values derive from the name: "vlc" plays "vlc song" by "vlc band". The artist is a list
  // because MPRIS defines xesam:artist as one.
  QVariantMap metadata() const {
    return {{QStringLiteral("xesam:title"), setup_.name + QStringLiteral(" song")},
            {QStringLiteral("xesam:artist"), QStringList{setup_.name + QStringLiteral(" band")}}};
  }
  bool canControl() const { return setup_.canControl; }
  bool canPause() const { return setup_.canPause; }

  // A new playback state, announced the way players announce it.
  void become(const QString& status) {
    // Set before the signal goes out, so a listener that reads the property in response gets the
    // new value.
    setup_.status = status;
    QDBusMessage changed = QDBusMessage::createSignal(kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The signal's arguments are the interface, the changed properties with their values, and the
    // names of properties changed without a value, of which there are none.
    changed << kPlayerInterface << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList{};
    connection_.send(changed);
    roundTrip(connection_);
  }

  // Method names in order of arrival, including calls that were answered with an error or not at
  // all. Property reads leave no trace here.
  std::vector<std::string> calls;

 public Q_SLOTS:
  void Play() { take("Play"); }
  void Pause() { take("Pause"); }
  void PlayPause() { take("PlayPause"); }
  void Next() { take("Next"); }
  void Previous() { take("Previous"); }

 private:
  // Every player method ends up here. It leaves the status alone, so a "Paused" player still
  // reports "Paused" after Play; `become` is what changes it. The error and the delayed reply work
  // only while Qt is dispatching a D-Bus call to the slot.
  void take(const char* method) {
    calls.push_back(method);
    if (setup_.reply == Reply::errs)
      sendErrorReply(QStringLiteral("org.mpris.MediaPlayer2.Player.Error.NotSupported"),
                     QStringLiteral("A live stream can't be paused"));
    // Turns off the automatic reply that Qt would send when the slot returns.
    if (setup_.reply == Reply::silent) setDelayedReply(true);  // and never answered
  }

  Setup setup_;
  QDBusConnection connection_;
};

// Opens addresses through xdg-open; launching an application is the test's own business.
class PlainWorkspace final : public platform::Workspace {
 public:
  std::optional<platform::RunningApplication> frontmostApplication() override { return std::nullopt; }
  // An empty result means success; a string would be the failure message shown to the user.
  QCoro::Task<std::optional<std::string>> openApplication(std::string name) override {
    launched.push_back(name);
    // The hook is optional and runs before the tool gets its answer, which lets a test make the
    // application appear as a result of the launch.
    if (launch) launch();
    co_return std::nullopt;
  }
  std::function<void()> launch;
  std::vector<std::string> launched;
};

// The tool with the real session-bus backends behind it.
struct Tools {
  // The limit goes to the media players alone: it bounds the wait for a player that doesn't
  // answer.
  explicit Tools(std::chrono::milliseconds callLimit)
      : players(QDBusConnection::sessionBus(), callLimit), files(QDBusConnection::sessionBus()) {
    tools.registerInto(table);
  }
  // Goes through the handler table, as a real tool call does, and runs the event loop until the
  // task is done. The players made in the test need that loop to answer.
  ToolExecutionResult run(std::map<std::string, std::string> args) {
    return runTask((*table.find("run_app_action"))(
        ToolCall("id", "run_app_action", std::move(args), ToolOrigin::builtin(), std::nullopt), {}));
  }
  // Drops the success flag; tests that care about it use `run`.
  std::string say(const std::string& app, const std::string& action) { return run({{"app", app}, {"action", action}}).humanMessage; }

  // The order is needed: the later members are built from the ones above them, and the table's
  // handlers point at `tools`.
  platform::MprisMediaPlayers players;
  platform::FreedesktopFileManager files;
  PlainWorkspace workspace;
  platform::Shortcuts shortcutsProgram;
  ShortcutRunner shortcuts{shortcutsProgram};
  AppleScriptBridge bridge{{players, files, workspace}};
  AutomationTools tools{{workspace, shortcuts, bridge}};
  ToolHandlerTable table;
};

class AppActionsOnTheSessionBus : public ::testing::Test {
 protected:
  // A skip here also skips the test body. On an ordinary session bus the tests would send pause
  // and skip commands to whatever players the user has open.
  void SetUp() override {
    if (qEnvironmentVariable("KESTRO_PRIVATE_BUS") != QLatin1String("1"))
      GTEST_SKIP() << "runs only on the private session bus of its own test entry";
    testing::ensureCoreApplication();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
};

// Three seconds of a tone, tagged with a title and an artist.
bool makeMp3(const std::filesystem::path& path, const QString& title, const QString& artist) {
  // lame reads this headerless file: 22050 samples a second for three seconds make 66150 samples
  // of two bytes, 132300 bytes in all.
  const std::filesystem::path raw = path.string() + ".raw";
  {
    // The inner block closes the stream, so that everything is on disk before lame starts.
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 22050 * 3; ++i) {
      const auto sample = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * i / 22050.0));
      out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
  }
  QProcess lame;
  lame.setProcessChannelMode(QProcess::MergedChannels);
  // Raw input doesn't describe itself, so the rate, width, channel count, sign and byte order
  // given here must match what the loop wrote.
  lame.start(QStringLiteral("lame"), {"--quiet", "-r", "-s", "22.05", "--bitwidth", "16", "-m", "m", "--signed", "--little-endian",
                                      "--tt", title, "--ta", artist, QString::fromStdString(raw.string()),
                                      QString::fromStdString(path.string())});
  // waitForFinished is also false when lame couldn't be started, so the exit code is looked at
  // only after a real run.
  return lame.waitForFinished(30000) && lame.exitCode() == 0;
}

TEST_F(AppActionsOnTheSessionBus, MpvPausesPlaysSkipsAndSaysWhatPlays) {
  const QString mpris = QStringLiteral("/usr/lib/mpv-mpris/mpris.so");
  if (QStandardPaths::findExecutable("mpv").isEmpty() || !QFile::exists(mpris) || QStandardPaths::findExecutable("lame").isEmpty())
    GTEST_SKIP() << "mpv, its MPRIS plugin (mpv-mpris) and lame are needed for a real player";
  testing::TempHome temp;
  ASSERT_TRUE(makeMp3(temp.path() / "first.mp3", "First Song", "The Testers"));
  ASSERT_TRUE(makeMp3(temp.path() / "second.mp3", "Second Song", "Other Band"));
  Tools bus(platform::MprisMediaPlayers::kDefaultCallLimit);

  const QString mpv = QStringLiteral("org.mpris.MediaPlayer2.mpv");
  // Ends mpv even when a failed ASSERT leaves the test early. It is declared after the temporary
  // home, so mpv is gone before its songs are deleted. If the process has ended already,
  // waitForFinished gives false at once and the kill does nothing.
  struct Player {
    QProcess process;
    ~Player() {
      process.terminate();
      if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  } player;
  player.process.setStandardOutputFile(QProcess::nullDevice());
  player.process.setStandardErrorFile(QProcess::nullDevice());
  // With --idle=no mpv quits at the end of its playlist, and two songs of three seconds would soon
  // be over, so the list loops. The null audio output needs no sound device, and --no-config keeps
  // the user's settings out.
  player.process.start(QStringLiteral("mpv"),
                       {"--no-config", "--script=" + mpris, "--no-video", "--idle=no", "--loop-playlist=inf", "--ao=null",
                        QString::fromStdString((temp.path() / "first.mp3").string()),
                        QString::fromStdString((temp.path() / "second.mp3").string())});
  ASSERT_TRUE(player.process.waitForStarted(10000));
  // mpv announces the file before it has read its tags.
  ASSERT_TRUE(waitUntil(
      [&] { return playerProperty(mpv, "PlaybackStatus").toString() == "Playing" && playingTitle(mpv) == "First Song"; }, 20s))
      << "mpv never played the first song on the bus";

  EXPECT_EQ(bus.say("music", "now_playing"), "First Song — The Testers");
  const auto paused = bus.run({{"app", "music"}, {"action", "pause"}});
  EXPECT_TRUE(paused.success);
  EXPECT_EQ(paused.humanMessage, "Paused Music.");
  // The tool's answer comes from the method call, while the status is a separate property, so the
  // test polls mpv until the change shows before the next question relies on it.
  EXPECT_TRUE(waitUntil([&] { return playerProperty(mpv, "PlaybackStatus").toString() == "Paused"; }, 10s));
  EXPECT_EQ(bus.say("music", "now_playing"), "Music is open but nothing is playing.");
  EXPECT_EQ(bus.say("music", "play"), "Music is playing.");
  EXPECT_TRUE(waitUntil([&] { return playerProperty(mpv, "PlaybackStatus").toString() == "Playing"; }, 10s));
  EXPECT_EQ(bus.say("music", "next_track"), "Skipped to the next track in Music.");
  EXPECT_TRUE(waitUntil([&] { return playingTitle(mpv) == "Second Song"; }, 10s));
  EXPECT_EQ(bus.say("music", "now_playing"), "Second Song — Other Band");
  // mpv is on the bus but doesn't stand in for Spotify, and a pause, unlike a play, doesn't start
  // it.
  EXPECT_EQ(bus.say("spotify", "pause"), "Spotify isn't open right now.");

  // Gone from the bus: the music app isn't open.
  player.process.terminate();
  ASSERT_TRUE(player.process.waitForFinished(10000));
  // The end of the process and the loss of its bus name are two events; the tool goes by the bus.
  ASSERT_TRUE(waitUntil([&] { return !nameOnBus(mpv); }, 10s));
  const auto none = bus.run({{"app", "music"}, {"action", "pause"}});
  EXPECT_EQ(none.humanMessage, "Music isn't open right now.");
  // The capital letter checks that the app is found whatever the case of its name.
  EXPECT_EQ(bus.say("Music", "now_playing"), "Music isn't open right now.");
}

// Only Pause is sent, and every player's calls are checked, so a command that also reached a
// second player would fail the case.
TEST_F(AppActionsOnTheSessionBus, TheMusicIsThePlayerThatPlaysElseTheOneLastActive) {
  struct Case {
    const char* what;
    std::vector<FakePlayer::Setup> players;  // appear in this order
    // In the third case alpha starts "Stopped" and beta appears after it "Paused". Alpha then
    // becomes "Paused", which makes it the last active, so alpha gets the Pause although beta is
    // the newer arrival.
    QString becomesPaused;                   // then changes its state, if named
    QString paused;                          // the one that gets Pause; empty: none
    std::string message;
  };
  const Case cases[] = {
      {"one playing among three", {{"alpha"}, {"beta", "Playing"}, {"gamma"}}, {}, "beta", "Paused Music."},
      {"two paused: the one that appeared last", {{"alpha"}, {"beta"}}, {}, "beta", "Paused Music."},
      {"two paused: the one whose state changed last", {{"alpha", "Stopped"}, {"beta"}}, "alpha", "alpha", "Paused Music."},
      {"only one", {{"solo", "Stopped"}}, {}, "solo", "Paused Music."},
      {"none", {}, {}, {}, "Music isn't open right now."},
  };
  for (const Case& c : cases) {
    // Made anew for each case and before the players, so it has no memory of earlier ones and is
    // there to see these appear. The players are destroyed first, which clears the bus for the
    // next case.
    Tools bus(platform::MprisMediaPlayers::kDefaultCallLimit);
    std::vector<std::unique_ptr<FakePlayer>> players;
    // A constructor registers its name before the next player is made, so the order in the table
    // is the order of appearance.
    for (const FakePlayer::Setup& setup : c.players) players.push_back(std::make_unique<FakePlayer>(setup));
    // An empty `becomesPaused` equals no player's name, and then nothing changes.
    for (std::size_t i = 0; i < players.size(); ++i)
      if (c.players[i].name == c.becomesPaused) players[i]->become(QStringLiteral("Paused"));
    const auto result = bus.run({{"app", "music"}, {"action", "pause"}});
    EXPECT_EQ(result.humanMessage, c.message) << c.what;
    // With alpha, beta and gamma, where beta plays, beta must have exactly {"Pause"} and the other
    // two an empty list.
    for (std::size_t i = 0; i < players.size(); ++i) {
      const bool chosen = c.players[i].name == c.paused;
      EXPECT_EQ(players[i]->calls, chosen ? std::vector<std::string>{"Pause"} : std::vector<std::string>{})
          << c.what << ": " << c.players[i].name.toStdString();
    }
  }
}

TEST_F(AppActionsOnTheSessionBus, APlayerThatDeclinesErrsOrKeepsSilentIsNeverDone) {
  using R = FakePlayer::Reply;
  struct Case {
    FakePlayer::Setup player;
    std::string action;
    std::string message;
    // Empty where the player's properties already rule the action out: the tool must then refuse
    // without calling it. A player that errs or keeps silent has still received the call.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{"radio", "Playing", true, false}, "pause", "Music can't pause right now.", {}},
      {{"radio", "Playing", true, false}, "playpause", "Music can't play or pause right now.", {}},
      {{"radio", "Playing", false}, "next_track", "Music can't skip to the next track right now.", {}},
      {{"radio", "Playing", true, true, R::errs}, "pause", "Couldn't complete that in Music: A live stream can't be paused",
       {"Pause"}},
      {{"radio", "Playing", true, true, R::silent}, "pause", "Music didn't respond in time, so I stopped.", {"Pause"}},
      {{"spotify", "Playing", true, true, R::silent}, "previous_track", "Spotify didn't respond in time, so I stopped.",
       {"Previous"}},
  };
  for (const Case& c : cases) {
    // A short limit, so that the cases with a silent player end after 400 ms instead of the
    // default wait.
    Tools bus(400ms);
    FakePlayer player(c.player);
    const std::string app = c.player.name == "spotify" ? "spotify" : "music";
    const auto result = bus.run({{"app", app}, {"action", c.action}});
    EXPECT_FALSE(result.success) << c.message;
    EXPECT_EQ(result.humanMessage, c.message);
    EXPECT_EQ(player.calls, c.calls) << c.message;
  }
  // Spotify is addressed by its name, whatever else plays.
  Tools bus(platform::MprisMediaPlayers::kDefaultCallLimit);
  // vlc plays while spotify is paused, so a choice by activity would pick vlc; the commands for
  // Spotify must still go to spotify.
  FakePlayer other({"vlc", "Playing"});
  FakePlayer spotify({"spotify", "Paused"});
  EXPECT_EQ(bus.say("spotify", "next_track"), "Skipped to the next track in Spotify.");
  // The fake's status stays "Paused" after Next, hence nothing is playing.
  EXPECT_EQ(bus.say("spotify", "now_playing"), "Spotify is open but nothing is playing.");
  EXPECT_EQ(bus.say("music", "now_playing"), "vlc song — vlc band");
  // The two now_playing questions read properties, so Next is the one recorded call.
  EXPECT_EQ(spotify.calls, std::vector<std::string>{"Next"});
  EXPECT_TRUE(other.calls.empty());
}

TEST_F(AppActionsOnTheSessionBus, SpotifyPlayStartsSpotifyAndPlaysOnceItIsOnTheBus) {
  Tools bus(platform::MprisMediaPlayers::kDefaultCallLimit);
  // Filled by the timer below and destroyed before `bus`, so the player leaves the bus while the
  // tool's backends still exist.
  std::unique_ptr<FakePlayer> spotify;
  // Spotify takes its name on the bus a while after it was started.
  bus.workspace.launch = [&] {
    // The timer fires while `run` turns the event loop, so the tool has to wait about 300 ms for
    // the name after the launch has returned. The lambda refers to locals of this test and so must
    // have run before the test ends.
    QTimer::singleShot(300, [&] { spotify = std::make_unique<FakePlayer>(FakePlayer::Setup{"spotify", "Stopped"}); });
  };
  const auto played = bus.run({{"app", "spotify"}, {"action", "play"}});
  EXPECT_TRUE(played.success);
  EXPECT_EQ(played.humanMessage, "Spotify is playing.");
  EXPECT_EQ(bus.workspace.launched, std::vector<std::string>{"Spotify"});
  ASSERT_TRUE(spotify);
  // Exactly one Play: starting the application isn't enough, and the command mustn't be repeated
  // either.
  EXPECT_EQ(spotify->calls, std::vector<std::string>{"Play"});
  // Running already: nothing is launched.
  EXPECT_EQ(bus.say("spotify", "play"), "Spotify is playing.");
  EXPECT_EQ(bus.workspace.launched.size(), 1u);
  // The fake still reports "Stopped", yet it is on the bus, so the second play sends another Play
  // and launches nothing: one launch, two calls.
  EXPECT_EQ(spotify->calls.size(), 2u);
}

TEST_F(AppActionsOnTheSessionBus, RevealShowsTheFileInTheFileManagerElseOpensItsFolder) {
  testing::TempHome temp;
  const std::filesystem::path folder = temp.path() / "Tax papers";
  std::filesystem::create_directories(folder);
  // The space and the # test the escaping: in a file URL a bare # would start a fragment and cut
  // the name short.
  const std::string file = (folder / "Report #1.pdf").string();
  std::ofstream(file) << "%PDF";
  Tools bus(platform::MprisMediaPlayers::kDefaultCallLimit);
  {
    // The inner block takes the fake file manager off the bus again, so the second half runs
    // without one.
    testing::FakeFileManager fileManager;
    const auto shown = bus.run({{"app", "finder"}, {"action", "reveal"}, {"target", file}});
    EXPECT_TRUE(shown.success);
    EXPECT_EQ(shown.humanMessage, "Revealed " + file + " in the file manager.");
    const std::vector<QStringList> asked = fileManager.shown();
    ASSERT_EQ(asked.size(), 1u);
    // "Tax papers/Report #1.pdf" has to arrive as "Tax%20papers/Report%20%231.pdf". For the folder
    // the expectation replaces spaces alone, so the temporary path mustn't hold other characters
    // that need escaping.
    EXPECT_EQ(asked[0], QStringList{"file://" + QString::fromStdString(folder.string()).replace(" ", "%20") +
                                                "/Report%20%231.pdf"});
  }

  // The bus starts an activatable service when it is called, so a file manager that isn't running
  // yet could still answer.
  const QStringList activatable = QDBusConnection::sessionBus().interface()->activatableServiceNames().value();
  if (activatable.contains("org.freedesktop.FileManager1"))
    GTEST_SKIP() << "a file manager of this machine starts on the test's bus, so there is no bus without one";
  if (!testing::DesktopHome::toolsPresent()) GTEST_SKIP() << "xdg-open (xdg-utils) and gio (libglib2.0-bin) are needed";
  testing::DesktopHome desktop;
  desktop.addApplication("kestro-test-files", "Test Files", "%f", "MimeType=inode/directory;\n");
  // Makes the test's own application the handler for folders, so that xdg-open's choice can be
  // observed.
  desktop.setDefault({"inode/directory"}, "kestro-test-files");
  const auto opened = bus.run({{"app", "finder"}, {"action", "reveal"}, {"target", file}});
  EXPECT_TRUE(opened.success);
  EXPECT_EQ(opened.humanMessage, "Opened the folder " + folder.string() + " — Report #1.pdf is in it.");
  // The opened application runs on its own and may write its record after the tool has answered,
  // hence the polling. The exact match also shows that the folder was opened once, and not the
  // file.
  EXPECT_TRUE(waitUntil([&] { return desktop.opened() == folder.string() + "\n"; }, 10s)) << desktop.opened();
}

}  // namespace
}  // namespace kestro

#include "app_actions_on_session_bus_test.moc"
