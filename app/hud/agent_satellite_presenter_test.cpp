/*
 * Runs the presenter against a real satellite controller, with a fake thread source and simulated
 * desktop services around it. Work enters through publish() or the foreground calls, and button
 * presses are made by calling the satellite model's callbacks directly. What comes out is recorded
 * in lists: calls on the threads, conversation seeds, foreground cancels, sentences told to the
 * user and addresses opened. The clock is never advanced, so ended satellites stay and can still
 * be inspected.
 */
#include "app/hud/agent_satellite_presenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/hud/agent_satellite_controller.h"
#include "app/hud/agent_satellite_model.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;

// Notes each call as a verb and an id, so one list shows both what was called and in what order.
class FakeThreads final : public AgentThreadSource {
 public:
  std::vector<AgentThread> threads() const override { return list; }
  void pause(const std::string& id) override { calls.push_back("pause " + id); }
  void resumePaused(const std::string& id) override { calls.push_back("resume " + id); }
  void cancel(const std::string& id) override { calls.push_back("cancel " + id); }
  bool retry(const std::string& id) override {
    calls.push_back("retry " + id);
    return retryStarts;
  }
  void publish(std::vector<AgentThread> threads) {
    list = std::move(threads);
    emit threadsChanged();
    // The presenter listens through a queued connection, so the satellites change only once the
    // event loop has run.
    QCoreApplication::processEvents();
  }
  std::vector<AgentThread> list;
  std::vector<std::string> calls;
  // False makes the source decline a retry, which sends the presenter to its fallback, a seeded
  // conversation.
  bool retryStarts = false;
};

AgentThread bg(std::string id, Status status, bool silent = false) {
  AgentThread t;
  t.id = std::move(id);
  t.title = "T";
  t.status = status;
  t.isSilent = silent;
  return t;
}

// The order of the members matters: the controller refers to the simulators above it, and the
// presenter, declared last, is built from everything before it and destroyed first.
struct Rig {
  ManualScheduler scheduler;
  platform::SimScreens screens;
  platform::SimDisplayState display;
  platform::SimWorkspace workspace;
  FakeThreads threads;
  AgentSatelliteController satellites{screens, display, scheduler};
  std::vector<std::string> seeds;
  std::vector<std::string> foregroundCancels;
  std::vector<std::string> told;
  QTemporaryDir home;
  // services() runs while the Rig is still being built, so it may use only members declared above
  // this line, the temporary home included.
  AgentSatellitePresenter presenter{services()};
  Rig() {
    // Not part of Services, so it can be set only once the presenter exists.
    presenter.onForegroundCancel = [this](const std::string& id) { foregroundCancels.push_back(id); };
  }
  AgentSatellitePresenter::Services services() {
    AgentSatellitePresenter::Services s{threads, satellites, workspace, [this](const std::string& s) { seeds.push_back(s); },
                                        [this] { return display.isDark(); }};
    s.tell = [this](const std::string& sentence) { told.push_back(sentence); };
    // Open is given the temporary home as its one place; the other entries stay empty.
    s.places = {homePath(), {}, {}, {}};
    return s;
  }
  // The canonical path has symbolic links resolved, so the paths built from it in the tests match
  // the file's real location even where the temporary directory is reached through a link.
  std::string homePath() const { return QDir(home.path()).canonicalPath().toStdString(); }
  // The id must already have a satellite, as the pointer is dereferenced unchecked.
  AgentSatelliteModel& model(const std::string& id) { return *satellites.model(id); }
};

class AgentSatellitePresenterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(AgentSatellitePresenterTest, BackgroundAndForegroundWorkGetSatellites) {
  Rig rig;
  // The last argument makes bg-2 silent, so it must get no panel although it is running.
  rig.threads.publish({bg("bg-1", Status::running), bg("bg-2", Status::running, true)});
  EXPECT_TRUE(rig.satellites.hasPanel("bg-1"));
  EXPECT_FALSE(rig.satellites.hasPanel("bg-2"));
  EXPECT_TRUE(rig.presenter.isSatelliteVisible("bg-1"));
  rig.display.setDark(true);
  EXPECT_FALSE(rig.presenter.isSatelliteVisible("bg-1"));
  rig.display.setDark(false);

  // An empty progress text, not a missing one, must also give the working text.
  rig.presenter.beginForegroundTracking("fg-12345678", "Book the table", std::string());
  EXPECT_EQ(rig.model("fg-12345678").thread().progress, "Working on it…");
  EXPECT_FALSE(rig.model("fg-12345678").thread().isPausable);
  rig.presenter.updateForegroundProgress("fg-12345678", "Calling the restaurant");
  EXPECT_EQ(rig.model("fg-12345678").thread().progress, "Calling the restaurant");
  rig.presenter.updateForegroundProgress("fg-nobody", "x");
  EXPECT_FALSE(rig.satellites.hasPanel("fg-nobody"));
  // The success flag is set on purpose, to show that the cancel marker in the summary overrides
  // it.
  rig.presenter.finishForegroundTracking("fg-12345678", {"(cancelled)", true, std::nullopt});
  EXPECT_EQ(rig.model("fg-12345678").thread().status, Status::cancelled);
  EXPECT_FALSE(rig.model("fg-12345678").thread().progress);
  EXPECT_TRUE(rig.presenter.foregroundThreads().empty());
  // The run has left the presenter's map, so a late report can't put progress back on the ended
  // satellite.
  rig.presenter.updateForegroundProgress("fg-12345678", "late");
  EXPECT_FALSE(rig.model("fg-12345678").thread().progress);

  rig.presenter.beginForegroundTracking("fg-2", "Never started", std::nullopt);
  // With an empty summary the success flag alone decides, so this run ends as failed.
  rig.presenter.finishForegroundTracking("fg-2", {"", false, std::nullopt});
  EXPECT_EQ(rig.model("fg-2").thread().status, Status::failed);
}

TEST_F(AgentSatellitePresenterTest, ButtonsReachTheThreadsTheConversationAndTheDesktop) {
  Rig rig;
  AgentThread failed = bg("bg-1", Status::failed);
  failed.title = "T";
  rig.threads.publish({bg("bg-0", Status::running), failed});
  rig.model("bg-0").onPause();
  rig.model("bg-0").onResume();
  rig.model("bg-0").onCancel();
  // The source is asked first and declines, so this one press leaves both a call and a seed.
  rig.model("bg-1").onRetry();
  EXPECT_EQ(rig.threads.calls, (std::vector<std::string>{"pause bg-0", "resume bg-0", "cancel bg-0", "retry bg-1"}));
  EXPECT_EQ(rig.seeds, (std::vector<std::string>{"Try the task “T” again — the last attempt failed."}));
  rig.threads.retryStarts = true;
  rig.model("bg-1").onRetry();
  // This time the retry starts, so the number of seeds stays at 1.
  EXPECT_EQ(rig.seeds.size(), 1u);
  rig.model("bg-1").onFollowUp();
  EXPECT_EQ(rig.seeds.back(), "Let's continue the background task “T”.");

  rig.presenter.beginForegroundTracking("fg-1", "F", std::nullopt);
  // Cleared so that the list would show any foreground press that wrongly reached the thread
  // source.
  rig.threads.calls.clear();
  rig.model("fg-1").onPause();
  rig.model("fg-1").onResume();
  rig.model("fg-1").onCancel();
  EXPECT_TRUE(rig.threads.calls.empty());
  // Of the three presses only the cancel has an effect, through the presenter's own callback.
  EXPECT_EQ(rig.foregroundCancels, (std::vector<std::string>{"fg-1"}));

  AgentThread done = bg("bg-3", Status::finished);
  done.title = "Draft";
  // The blanks and the line break around the result must not appear in either seed.
  done.result = " Three pages. \n";
  EXPECT_EQ(AgentSatellitePresenter::followUpSeed(done),
            "Let's continue the background task “Draft”. Here's what it produced:\n\nThree pages.");
  EXPECT_EQ(AgentSatellitePresenter::retrySeed(done),
            "Try the task “Draft” again — the last attempt failed with:\n\nThree pages.");
}

// Open goes through the Open rule (its cases are the rule's own test): what it lets through goes
// to the desktop, anything else is explained to the user and opens nothing.
TEST_F(AgentSatellitePresenterTest, OpenHandsTheDesktopOnlyWhatTheOpenRuleLetsThrough) {
  Rig rig;
  const std::string home = rig.homePath();
  // "notes" has no extension, so it is its content that shows it to be a desktop launcher.
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"report 1.pdf", "%PDF-1.7"},
                                    {"notes", "[Desktop Entry]\nExec=sh -c x\n"}}) {
    QFile f(QString::fromStdString(home + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  struct Case {
    std::string artifact;
    std::optional<std::string> opened;
    std::optional<std::string> told;
  };
  // Covers a web address, a document whose space must become %20 in the file address, a refusal
  // because of a file's content and a refusal because of the address scheme.
  const Case cases[] = {
      {"https://example.com/out", "https://example.com/out", std::nullopt},
      {home + "/report 1.pdf", "file://" + home + "/report%201.pdf", std::nullopt},
      {home + "/notes", std::nullopt,
       "Kestro didn't open " + home + "/notes \u2014 it's a desktop launcher, which could start a program."},
      {"ftp://example.com/x", std::nullopt,
       "Kestro didn't open ftp://example.com/x \u2014 Kestro opens only web pages (http and https) and documents on "
       "this computer."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new id for each case gives it a satellite of its own, untouched by the earlier ones.
    AgentThread t = bg("bg-" + std::to_string(++n), Status::finished);
    t.artifactURL = c.artifact;
    rig.threads.publish({t});
    // The lists grow over the whole loop, so each case compares with the counts taken just before
    // its press. That also shows that a refused artifact opens nothing and an opened one tells
    // nothing.
    const std::size_t opened = rig.workspace.openedURLs().size();
    const std::size_t told = rig.told.size();
    rig.model(t.id).onOpen();
    // The opening is started without being waited for, so the event loop runs once before the
    // result is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.workspace.openedURLs().size(), opened + (c.opened ? 1 : 0)) << c.artifact;
    // A failed count check above doesn't stop the test, so the list is tested for being empty
    // before back() is called on it.
    if (c.opened && !rig.workspace.openedURLs().empty()) EXPECT_EQ(rig.workspace.openedURLs().back(), *c.opened);
    EXPECT_EQ(rig.told.size(), told + (c.told ? 1 : 0)) << c.artifact;
    if (c.told && !rig.told.empty()) EXPECT_EQ(rig.told.back(), *c.told);
  }
}

}  // namespace
}  // namespace kestro
