/*
 * Runs the coding agent engine against fake agents, small shell scripts that print stream-JSON
 * lines, and checks the outcome, the progress labels and what the agent was given. The fixture
 * writes such a script, hands it to an engine as the command and waits for the run to end. Its
 * cases use the sim sandbox, which confines nothing; the two tests after it go through real
 * bubblewrap with home folders made for them. A cancel comes from a polling timer on the same
 * event loop as the run, once a first label has arrived.
 */
#include "app/workspace/coding_agent_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTimer>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "app/testing/user_session.h"
#include "app/workspace/workspace_test_support.h"
#include "core/text/text.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using CodingAgent::RunOutcome;

// Writes a shell script and makes it executable. The temporary stream closes at the end of its
// statement, so the script is complete by the chmod and can be run; Linux refuses to execute a
// file that is still open for writing.
void executable(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// A file that can't be opened reads as an empty string, so a missing environment dump fails the
// caller's comparison and doesn't throw.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One stream-JSON line of each kind the agent prints.
std::string toolUse(std::string name) {
  // The blank text block ahead of the tool must give no label of its own: the progress test
  // expects one label for each of its two tool lines before the result.
  return R"({"type":"assistant","message":{"content":[{"type":"text","text":" "},{"type":"tool_use","name":")" + name +
         R"("}]}})";
}
// The text goes in without JSON escaping, so it must hold no quote or backslash. std::to_string
// writes six decimals: 1.23456 becomes 1.234560, which parses back to the same double, so the
// outcome can be compared for equality.
std::string resultLine(std::string subtype, std::string text, double cost = 0, int turns = 0) {
  return R"({"type":"result","subtype":")" + subtype + R"(","result":")" + text + R"(","total_cost_usd":)" +
         std::to_string(cost) + R"(,"num_turns":)" + std::to_string(turns) + "}";
}
// Each line stands in single quotes and is printed through %s, so the shell leaves the JSON's
// double quotes alone; a line must therefore contain no single quote.
std::string printing(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += "printf '%s\\n' '" + line + "'\n";
  return body;
}

// Cancels the token once the agent has said something, as a user's cancel comes mid-run.
std::unique_ptr<QTimer> cancelOnFirstProgress(CancellationToken token, const std::vector<std::string>& progress) {
  auto poll = std::make_unique<QTimer>();
  // The token is captured as a copy that shares its state with the one given to the run. The list
  // is captured by reference, so it must outlive the timer: callers declare it first.
  QObject::connect(poll.get(), &QTimer::timeout, [token, &progress]() mutable {
    if (!progress.empty()) token.cancel();
  });
  // Every 10 ms, and not stopped after the first hit, so cancel() may be called repeatedly until
  // the caller lets the timer go.
  poll->start(10);
  return poll;
}

// Gives each test a temporary home with an empty project folder in it, and turns a script body
// into an engine ready to run.
class CodingAgentEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt's timers and socket notifiers need an application object before an event loop can serve
    // them.
    testing::ensureCoreApplication();
    project_ = home_.path() / "Projects" / "site";
    fs::create_directories(project_);
  }
  // An engine whose command is the fake agent `body`, run unconfined by the sim sandbox.
  CodingAgentEngine engine(const std::string& body, double deadline = CodingAgent::deadlineSeconds) {
    const std::string path = programs_.write("agent", body).toStdString();
    // The engine holds a mutex, so it can be neither copied nor moved; returned as a temporary, it
    // is built directly in the caller's variable. The command lambda keeps its own copy of the
    // path, as it outlives this call.
    return CodingAgentEngine({[path] { return path; }, home_.path(), &sandbox_, deadline});
  }
  RunOutcome run(CodingAgentEngine& engine, std::vector<std::string>* progress = nullptr, CancellationToken cancel = {},
                 double budget = 3) {
    return testing::runTask(engine.run("Build a site", project_, "sk-test-key", budget,
                                       [progress](std::string label) {
                                         // Without a list the labels are dropped.
                                         if (progress) progress->push_back(std::move(label));
                                       },
                                       cancel));
  }

  // The order of these members matters: programs_ is built from the path of home_, so home_ must
  // come first, and it is destroyed after programs_.
  testing::TempHome home_;
  testing::FakePrograms programs_{home_.path()};
  platform::SimSandbox sandbox_;
  fs::path project_;
};

TEST_F(CodingAgentEngineTest, FindsTheCommandOncePerLaunch) {
  const fs::path home = home_.path() / "user";
  auto named = [&](std::string command) {
    return CodingAgentEngine({[command] { return command; }, home, &sandbox_, 900});
  };
  // A miss is remembered as well as a find: the tool is put in place after the first look-up, and
  // this engine still reports none.
  CodingAgentEngine nothing = named("claude-missing-tool");
  EXPECT_FALSE(nothing.detectCLIPath());
  executable(home / ".local/bin/claude-missing-tool", "exit 0");
  EXPECT_FALSE(nothing.detectCLIPath()) << "looked again after the first probe";
  EXPECT_FALSE(nothing.isAvailable(LLMAccessMode::bringYourOwnKey));

  // A new engine has nothing cached, as after a restart, and finds the tool the old one keeps
  // missing.
  CodingAgentEngine local = named("claude-missing-tool");
  EXPECT_EQ(local.detectCLIPath(), (home / ".local/bin/claude-missing-tool").string());
  executable(home / ".claude/local/other-agent", "exit 0");
  EXPECT_EQ(named("other-agent").detectCLIPath(), (home / ".claude/local/other-agent").string());
  // A command given as a path skips the search folders, but the file must still exist: the nowhere
  // path below gives none.
  EXPECT_EQ(named((home / ".claude/local/other-agent").string()).detectCLIPath(),
            (home / ".claude/local/other-agent").string());
  EXPECT_FALSE(named((home / "nowhere/agent").string()).detectCLIPath());

  EXPECT_TRUE(local.isAvailable(LLMAccessMode::bringYourOwnKey));
  // The tool alone is not enough. This engine has found it, yet a managed key or an unknown mode
  // still makes the agent unavailable.
  EXPECT_FALSE(local.isAvailable(LLMAccessMode::kestroManaged));
  EXPECT_FALSE(local.isAvailable(std::nullopt));
  EXPECT_EQ(CodingAgentEngine::unavailableReason(LLMAccessMode::bringYourOwnKey),
            "The coding agent needs the Claude Code CLI installed (npm install -g @anthropic-ai/claude-code).");
  EXPECT_EQ(CodingAgentEngine::unavailableReason(LLMAccessMode::kestroManaged),
            "The coding agent needs a bring-your-own-key setup (it can't use Kestro-managed keys).");
  EXPECT_EQ(CodingAgentEngine::unavailableReason(std::nullopt),
            "The coding agent needs a bring-your-own-key setup (it can't use Kestro-managed keys).");
}

TEST_F(CodingAgentEngineTest, ReadsProgressUntilTheFirstResult) {
  // The script dumps its environment, then prints a line that isn't JSON, two tool lines, a
  // result, and another tool line and result. The first is skipped, the two tools give the two
  // labels, and the first result decides the outcome; the later Read must add no label and the
  // later error must not replace it.
  CodingAgentEngine agent = engine(
      "env > '" + (home_.path() / "agent-env").string() + "'\n" +
      printing({"not json", toolUse("Bash"), toolUse("Write"), resultLine("success", "Built it.", 1.23456, 12),
                toolUse("Read"), resultLine("error_during_execution", "a later result")}));
  std::vector<std::string> progress;
  const RunOutcome outcome = run(agent, &progress, {}, 0.05);
  EXPECT_EQ(outcome, (RunOutcome{RunOutcome::Status::finished, "Built it.", 1.23456, 12}));
  EXPECT_EQ(progress, (std::vector<std::string>{"Running a build step\u2026", "Writing code\u2026"}));

  std::vector<std::string> expected = CodingAgent::buildArguments("Build a site", 0.05);
  // Comparing with buildArguments shows that the run passes the list on unchanged. The next check
  // pins one value independently: a budget of 0.05 arrives as "0.10" at index 9, so a very small
  // budget is raised.
  EXPECT_EQ(programs_.recordedArguments(), expected);
  EXPECT_EQ(expected[9], "0.10");
  // The key reaches the agent only through its environment.
  const std::string environment = slurp(home_.path() / "agent-env");
  // The line feed in each of these pins the end of the value, so a longer key or folder would not
  // match.
  EXPECT_TRUE(text::contains(environment, "ANTHROPIC_API_KEY=sk-test-key\n"));
  EXPECT_TRUE(text::contains(environment, "CLAUDE_CONFIG_DIR=" + project_.string() + "/.claude-config\n"));
  EXPECT_TRUE(text::contains(environment, "CI=1\n"));
  for (const std::string& argument : programs_.recordedArguments()) EXPECT_FALSE(text::contains(argument, "sk-test-key"));
}

TEST_F(CodingAgentEngineTest, EndsWithoutAResult) {
  struct Case {
    std::string label;
    std::string body;
    RunOutcome outcome;
  };
  // An error_max_turns result with empty text counts as stopped and gets a sentence naming the
  // subtype. Without a result line the run has failed, and the exit status goes into the sentence.
  // In the third case the success line lacks its line feed, so it is not a finished line, and even
  // exit status 0 is a failure.
  const std::vector<Case> cases{
      {"turn limit", printing({resultLine("error_max_turns", "")}),
       {RunOutcome::Status::stopped, "(no summary from the coding agent \u2014 subtype error_max_turns)", 0, 0}},
      {"exit 1", printing({toolUse("Edit")}) + "exit 1",
       {RunOutcome::Status::failed, "The coding agent exited (status 1) without a result.", 0, 0}},
      {"last line without a line feed", "printf '%s' '" + resultLine("success", "x") + "'",
       {RunOutcome::Status::failed, "The coding agent exited (status 0) without a result.", 0, 0}},
  };
  for (const Case& c : cases) {
    CodingAgentEngine agent = engine(c.body);
    EXPECT_EQ(run(agent), c.outcome) << c.label;
  }
  // No such file exists, so the run ends with a failed outcome, at no cost and no turns, and
  // doesn't throw.
  CodingAgentEngine missing({[] { return std::string("/nonexistent/claude"); }, home_.path(), &sandbox_, 900});
  EXPECT_EQ(run(missing), (RunOutcome{RunOutcome::Status::failed, "Claude Code CLI not found.", 0, 0}));
}

TEST_F(CodingAgentEngineTest, TheDeadlineAndACancelKillTheWholeTree) {
  // The marker is the argument of the background sleep and carries this test's process id, so the
  // search can't mistake another run's sleeper for this one: with id 4321 it is 63.4321, which
  // sleep takes as seconds.
  const std::string marker = "63." + std::to_string(::getpid());
  // setsid moves the sleeper into a session and process group of its own, so killing only the
  // agent's group would miss it. The exec keeps the agent itself alive for 64 s, far past the
  // deadline and the waits below.
  const std::string body = printing({toolUse("Bash")}) + "setsid sleep " + marker + " &\nexec sleep 64";
  CodingAgentEngine late = engine(body, 1);
  QElapsedTimer clock;
  clock.start();
  // The sentence names 15 minutes although this engine's deadline is 1 s: the wording doesn't
  // follow the setting.
  EXPECT_EQ(run(late), (RunOutcome{RunOutcome::Status::stopped,
                                   "The coding agent hit the 15-minute limit and was stopped. Partial work is in the "
                                   "project folder.",
                                   0, 0}));
  // One second of deadline plus room for a slow machine, yet well short of the 63 s after which
  // the sleeper would end by itself.
  EXPECT_LT(clock.elapsed(), 8000);
  EXPECT_TRUE(testing::waitUntil([&] { return !testing::processWithArgumentAlive(marker); }, std::chrono::seconds(5)));

  // Here the default deadline applies, so only the cancel can end the run this early. The list is
  // declared before the timer that reads it and so outlives it.
  CodingAgentEngine cancelled = engine(body);
  CancellationToken token;
  std::vector<std::string> progress;
  const auto poll = cancelOnFirstProgress(token, progress);
  EXPECT_EQ(run(cancelled, &progress, token), (RunOutcome{RunOutcome::Status::stopped, "Cancelled.", 0, 0}));
  EXPECT_TRUE(testing::waitUntil([&] { return !testing::processWithArgumentAlive(marker); }, std::chrono::seconds(5)));
}

TEST_F(CodingAgentEngineTest, TheArtifactIsTheBuiltPage) {
  const fs::path folder = home_.path() / "Projects" / "my site";
  fs::create_directories(folder);
  // With no page yet, the folder itself is the artifact. Only spaces are replaced in the expected
  // text, so the temporary path must hold nothing else that needs encoding.
  EXPECT_EQ(CodingAgentEngine::artifact(folder), "file://" + text::replaceAll(folder.string(), " ", "%20"));
  // Both pages exist after the loop, and the one in build/ must win over the one in the folder
  // itself.
  for (std::string page : {"index.html", "build/index.html"}) {
    fs::create_directories((folder / page).parent_path());
    std::ofstream(folder / page) << "<html>";
  }
  EXPECT_EQ(CodingAgentEngine::artifact(folder),
            "file://" + text::replaceAll((folder / "build/index.html").string(), " ", "%20"));
}

TEST(CodingAgentOnBubblewrap, RunsInTheSandboxWithItsKeyAndConfigurationInTheProject) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::TempHome kestroHome;
  testing::ScopedHome home;
  const fs::path project = kestroHome.path() / "Projects" / "site";
  fs::create_directories(project);
  const std::string marker = "65." + std::to_string(::getpid());
  // Found where the installer puts it; it writes its project and a home of its own, never the
  // user's.
  executable(home.path() / ".local/bin/claude",
             "env > agent-env.txt\n"
             "touch \"$HOME/escaped\" && echo its own > home.txt\n" +
                 printing({toolUse("Write")}) + "setsid sleep " + marker + " &\nexec sleep 66");
  // With no home in the configuration the engine takes the user's home folder, which the scoped
  // home has replaced, so the look-up finds the script written above.
  CodingAgentEngine engine({[] { return std::string("claude"); }, std::nullopt, &testing::realSandbox(), 900});
  ASSERT_EQ(engine.detectCLIPath(), (home.path() / ".local/bin/claude").string());
  CancellationToken token;
  std::vector<std::string> progress;
  const auto poll = cancelOnFirstProgress(token, progress);
  const RunOutcome outcome = testing::runTask(engine.run("p", project, "sk-test-key", 3,
                                                         [&](std::string label) { progress.push_back(label); }, token));
  EXPECT_EQ(outcome, (RunOutcome{RunOutcome::Status::stopped, "Cancelled.", 0, 0}));
  EXPECT_TRUE(testing::waitUntil([&] { return !testing::processWithArgumentAlive(marker); }, std::chrono::seconds(5)));
  // The agent wrote this under a relative name, so finding it here also shows that its working
  // folder is the project.
  const std::string environment = slurp(project / "agent-env.txt");
  EXPECT_TRUE(text::contains(environment, "ANTHROPIC_API_KEY=sk-test-key\n"));
  EXPECT_TRUE(text::contains(environment, "CLAUDE_CONFIG_DIR=" + project.string() + "/.claude-config\n"));
  EXPECT_TRUE(text::contains(environment, "HOME=" + home.path().string() + "\n"));
  // The agent writes home.txt only if its touch in $HOME succeeded. Together with the missing file
  // below, this shows that its home was writable but wasn't the user's, though HOME names the same
  // path.
  EXPECT_EQ(slurp(project / "home.txt"), "its own\n");
  EXPECT_FALSE(fs::exists(home.path() / "escaped"));
}

// The coding agent (a stand-in that tries every way into the user's session and reports what it
// found as its result) reaches none of them, only the outside world; outside the sandbox the same
// agent finds every way in.
TEST(CodingAgentInAUserSession, TheAgentReachesNothingOfTheUsersSession) {
  KESTRO_REQUIRE_USER_SESSION();
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::ExposedSession session;
  const fs::path project = session.project("site");
  // Where the installer puts it, with its own files beside it.
  const fs::path bin = session.home() / ".local/bin";
  fs::create_directories(bin);
  std::ofstream(bin / "probe.sh") << session.probe();
  // The agent finds the probe through its own path, so the folder it is installed in must be
  // visible inside the sandbox too. Its lines are joined with spaces because a line feed would
  // split the JSON result line.
  executable(bin / "claude", R"(ways=$(sh "$(dirname "$0")/probe.sh" | tr '\n' ' ')
printf '{"type":"result","subtype":"success","result":"%s"}\n' "$ways")");
  const auto ways = [&](platform::Sandbox& sandbox) {
    CodingAgentEngine engine({[] { return std::string("claude"); }, session.home(), &sandbox, 900});
    const RunOutcome outcome =
        testing::runTask(engine.run("p", project, "sk-test-key", 3, {}), std::chrono::seconds(180));
    // EXPECT rather than ASSERT, as the lambda returns a value and a fatal assertion can only
    // return void; the result text is shown to explain a failure.
    EXPECT_EQ(outcome.status, RunOutcome::Status::finished) << outcome.resultText;
    return testing::ExposedSession::ways(outcome.resultText);
  };
  platform::SimSandbox unconfined;
  // The unconfined run proves the probe itself: a way it couldn't find here would mean nothing
  // when absent from the sandboxed result.
  EXPECT_EQ(ways(unconfined), session.everyWay());
  EXPECT_EQ(ways(testing::realSandbox()), session.sandboxedWays(true));
}

}  // namespace
}  // namespace kestro
