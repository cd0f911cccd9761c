/*
 * Drives the tool handlers through a rig and compares the whole sentences they answer with, since
 * those are what the model reads. The rig keeps its projects under its own home folder and hands
 * commands to a runner that records each request, then gives a scripted outcome or runs the
 * command in a simulated sandbox. One test builds a second WorkspaceTools on the real sandbox
 * instead. The tests are ordered stories: later steps often use files, folders or settings that
 * earlier ones left behind.
 */
#include "app/tools/workspace_tools.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "app/threads/threads_test_support.h"
#include "app/tools/created_documents.h"
#include "app/workspace/coding_agent_engine.h"
#include "app/workspace/workspace_test_support.h"
#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// Gives each call the same id, "w1"; the tests run calls one after another and compare no ids.
ToolCall call(std::string name, std::map<std::string, std::string> arguments) {
  return ToolCall("w1", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

struct WorkspaceToolsRig {
  WorkspaceToolsRig()
      : tools({documents, [this]() -> AgentThreadManager& { return threads.manager; },
               [this]() -> CodingAgentEngine& { return engine; }, [this]() -> platform::Sandbox& { return sandbox; },
               [this] { return root(); },
               [this](WorkspaceExec::Request request) -> QCoro::Task<WorkspaceExec::Result> {
                 // Recorded before the request is moved on, so a test can look at the arguments,
                 // folder and timeout whether or not the command really ran.
                 requests.push_back(request);
                 // With no scripted outcome left the command goes through WorkspaceExec::run on
                 // the simulated sandbox. Otherwise the outcomes are used up in the order they
                 // were queued, one a request.
                 if (outcomes.empty()) co_return co_await WorkspaceExec::run(std::move(request), sandbox);
                 WorkspaceExec::Result next = outcomes.front();
                 outcomes.pop_front();
                 co_return next;
               }}) {}
  fs::path root() const { return threads.home.path() / "Projects"; }
  // Calls the handler directly, without the handler table. A name that matches none of the three
  // tests ends in startCodingTask.
  ToolExecutionResult run(std::string name, std::map<std::string, std::string> arguments) {
    ToolCall c = call(std::move(name), std::move(arguments));
    if (c.name == "workspace_write_file") return testing::runTask(tools.writeFile(c));
    if (c.name == "workspace_read_file") return testing::runTask(tools.readFile(c));
    if (c.name == "workspace_exec") return testing::runTask(tools.exec(c));
    return testing::runTask(tools.startCodingTask(c));
  }

  testing::ManagerRig threads;
  CreatedDocuments documents;
  platform::SimSandbox sandbox;
  // Read through the engine's lambda when the engine asks for it, so a test may set it after the
  // rig is built.
  fs::path agent;
  CodingAgentEngine engine{{[this] { return agent.string(); }, threads.home.path(), &sandbox, 900}};
  std::deque<WorkspaceExec::Result> outcomes;
  std::vector<WorkspaceExec::Request> requests;
  // Declared last, so it is built after the documents it refers to and destroyed before them.
  WorkspaceTools tools;
};

TEST(WorkspaceTools, WriteAndReadFilesOfAProject) {
  WorkspaceToolsRig rig;
  // The project name becomes the folder my-site-2. The two escaped bytes are one "é" in UTF-8, so
  // the five letters are 6 bytes, and the answer counts bytes.
  const ToolExecutionResult wrote = rig.run("workspace_write_file", {{"project", "My Site 2"}, {"path", "index.html"}, {"content", "h\xC3\xA9llo"}});
  const fs::path file = rig.root() / "my-site-2" / "index.html";
  ASSERT_TRUE(wrote.success) << wrote.humanMessage;
  EXPECT_EQ(wrote.humanMessage, "Wrote " + file.string() + " (6 bytes). To show it to the user, call open_url with 'file://" +
                                    file.string() + "'.");
  EXPECT_EQ(rig.documents.lastCreated(), file.string());

  struct Refusal {
    std::map<std::string, std::string> arguments;
    std::string message;
  };
  // The first case fails on its content and the second on its project name. The other three have a
  // valid project and fail on the path: one climbs out with "..", one is absolute and one names
  // the home folder.
  const std::vector<Refusal> refusals{
      {{{"project", "empty"}, {"path", "a.txt"}, {"content", ""}}, "workspace_write_file needs non-empty 'content'."},
      {{{"project", ""}, {"path", "a.txt"}, {"content", "x"}},
       "'' isn't a usable project name \u2014 use a short name with letters, numbers, dashes."},
      {{{"project", "site"}, {"path", "../x"}, {"content", "x"}},
       "'../x' resolves outside the project folder. Use a relative path inside the project (e.g. 'index.html' or "
       "'src/app.js')."},
      {{{"project", "site"}, {"path", "/etc"}, {"content", "x"}},
       "'/etc' resolves outside the project folder. Use a relative path inside the project (e.g. 'index.html' or "
       "'src/app.js')."},
      {{{"project", "site"}, {"path", "~"}, {"content", "x"}},
       "'~' resolves outside the project folder. Use a relative path inside the project (e.g. 'index.html' or "
       "'src/app.js')."},
  };
  for (const Refusal& r : refusals) {
    const ToolExecutionResult result = rig.run("workspace_write_file", r.arguments);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, r.message);
  }
  // The empty content was refused before the project was resolved, so no folder was made for it.
  EXPECT_FALSE(fs::exists(rig.root() / "empty"));

  // A project never written to can be read: it answers as empty, not as an error.
  EXPECT_EQ(rig.run("workspace_read_file", {{"project", "new one"}}).humanMessage, "(empty project)");
  // A path of blanks is trimmed to nothing and then means the project folder, hence a listing.
  EXPECT_EQ(rig.run("workspace_read_file", {{"project", "My Site 2"}, {"path", "  "}}).humanMessage, "index.html (6 bytes)");
  // Another spelling of the name finds the same folder, as both come out as my-site-2.
  EXPECT_EQ(rig.run("workspace_read_file", {{"project", "my site 2"}, {"path", "index.html"}}).humanMessage, "h\xC3\xA9llo");
  // 20000 characters are more than the 12000 a read may return. The expected text comes from clip
  // itself, so only the limit is fixed here, not the wording of the cut.
  const std::string big(20000, 'z');
  ASSERT_TRUE(rig.run("workspace_write_file", {{"project", "site"}, {"path", "big.txt"}, {"content", big}}).success);
  EXPECT_EQ(rig.run("workspace_read_file", {{"project", "site"}, {"path", "big.txt"}}).humanMessage,
            ToolOutputBudget::clip(big, 12000));
  // The folder "site" exists by now because big.txt was written into it. The path src/x.js looks
  // like an ordinary relative one, but src leads out of the project to the home folder.
  fs::create_directory_symlink(rig.threads.home.path(), rig.root() / "site" / "src");
  const ToolExecutionResult linked = rig.run("workspace_read_file", {{"project", "site"}, {"path", "src/x.js"}});
  EXPECT_FALSE(linked.success);
  const ToolExecutionResult missing = rig.run("workspace_read_file", {{"project", "site"}, {"path", "nope.js"}});
  EXPECT_EQ(missing.humanMessage, "No file at 'nope.js' in this project.");
}

TEST(WorkspaceTools, ExecRunsOneProgramAndSaysHowItEnded) {
  WorkspaceToolsRig rig;
  // The first command joins two programs with a shell operator, the second starts a shell.
  for (std::string command : {"node a.js && rm -rf /", "bash -c ls"}) {
    const ToolExecutionResult refused = rig.run("workspace_exec", {{"project", "fresh"}, {"command", command}});
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(text::startsWith(refused.humanMessage, "workspace_exec ")) << refused.humanMessage;
  }
  // Both refusals come from parsing, ahead of the project folder and the runner, so neither leaves
  // a trace.
  EXPECT_FALSE(fs::exists(rig.root() / "fresh"));
  EXPECT_TRUE(rig.requests.empty());

  struct Limit {
    std::optional<std::string> given;
    int used;
  };
  // Above the range, not a number, below the range and absent: 900 is cut to 300, "abc" gives 60
  // as a missing value does, and 0 is raised to 1.
  for (const Limit& limit : std::vector<Limit>{{"900", 300}, {"abc", 60}, {"0", 1}, {std::nullopt, 60}}) {
    // Status 0 with nothing but white space as output, which trims to nothing and gives the fixed
    // sentence.
    rig.outcomes.push_back(WorkspaceExec::Outcome{0, "  \n", false});
    std::map<std::string, std::string> arguments{{"project", "site"}, {"command", "npm run build"}};
    if (limit.given) arguments["timeout_seconds"] = *limit.given;
    EXPECT_EQ(rig.run("workspace_exec", arguments).humanMessage, "Command finished (no output).");
    EXPECT_EQ(rig.requests.back().timeoutSeconds, limit.used);
  }
  EXPECT_EQ(rig.requests.back().argv, (std::vector<std::string>{"npm", "run", "build"}));
  EXPECT_EQ(rig.requests.back().projectDir, rig.root() / "site");

  // A failed command's output keeps its final line break, unlike that of a successful one.
  rig.outcomes.push_back(WorkspaceExec::Outcome{2, "Error: no such script\n", false});
  const ToolExecutionResult failed = rig.run("workspace_exec", {{"project", "site"}, {"command", "npm run nope"}});
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.humanMessage, "Command exited with status 2.\nError: no such script\n");
  // Both a non-zero status and the time-out flag are set; the time-out must win. The "5s" in the
  // sentence is the timeout in use, not a measured time.
  rig.outcomes.push_back(WorkspaceExec::Outcome{137, "installing", true});
  EXPECT_EQ(rig.run("workspace_exec", {{"project", "site"}, {"command", "npm install"}, {"timeout_seconds", "5"}}).humanMessage,
            "Command timed out after 5s and was killed. Output so far:\ninstalling\nIf this was an install/build that "
            "legitimately needs longer, retry with a higher timeout_seconds (max 300). Never start long-running servers "
            "\u2014 build static output instead.");
  // An error in place of an outcome: the command never started, and its description is passed on
  // unchanged.
  rig.outcomes.push_back(WorkspaceManager::WorkspaceError::message("Couldn't start the sandboxed command: nope"));
  EXPECT_EQ(rig.run("workspace_exec", {{"project", "site"}, {"command", "node -v"}}).humanMessage,
            "Couldn't start the sandboxed command: nope");
}

TEST(WorkspaceTools, ExecBuildsInTheRealSandbox) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  WorkspaceToolsRig rig;
  testing::ScopedHome home;
  // The empty functions take the constructor's defaults. The default runner uses the sandbox given
  // here, so the command bypasses the rig's scripted outcomes and its simulated sandbox.
  WorkspaceTools tools({rig.documents, {}, {}, []() -> platform::Sandbox& { return testing::realSandbox(); },
                        [&] { return rig.root(); }, {}});
  // The script must reach node as one argument, with its inner quotes and spaces. The raw string
  // needs the CMD delimiter because the command itself contains a parenthesis followed by a double
  // quote, which would end a plain one.
  const ToolCall build = call("workspace_exec", {{"project", "site"},
                                                 {"command", R"CMD(node -e "require('fs').writeFileSync('dist.html', 'built'), console.log('done')")CMD"}});
  const ToolExecutionResult result = testing::runTask(tools.exec(build));
  ASSERT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(result.humanMessage, "done");
  // The script names the file without a folder, so finding it here shows that the command ran in
  // the project folder and that its files outlast the sandbox.
  EXPECT_TRUE(fs::exists(rig.root() / "site" / "dist.html"));
}

TEST(WorkspaceTools, StartCodingTaskNeedsTheOwnKeyAndTheAgent) {
  WorkspaceToolsRig rig;
  EXPECT_EQ(rig.run("start_coding_task", {{"prompt", "  "}}).humanMessage, "start_coding_task needs a non-empty 'prompt'.");
  // The managed mode is refused with its own reason, although no agent path has been set yet
  // either.
  rig.threads.settings.accessMode = LLMAccessMode::kestroManaged;
  EXPECT_EQ(rig.run("start_coding_task", {{"prompt", "Build a game"}}).humanMessage,
            "The coding agent needs a bring-your-own-key setup (it can't use Kestro-managed keys). For a page, script, "
            "or small site, build it directly with workspace_write_file instead.");
  rig.threads.settings.accessMode = LLMAccessMode::bringYourOwnKey;
  // Nothing exists at this path, so with the right mode it is now the missing program that is
  // reported.
  rig.agent = rig.threads.home.path() / "nowhere" / "claude";
  EXPECT_EQ(rig.run("start_coding_task", {{"prompt", "Build a game"}}).humanMessage,
            "The coding agent needs the Claude Code CLI installed (npm install -g @anthropic-ai/claude-code). For a "
            "page, script, or small site, build it directly with workspace_write_file instead.");
  // None of the refused calls above may leave a thread behind.
  EXPECT_TRUE(rig.threads.manager.threads().empty());

  WorkspaceToolsRig ready;
  ready.threads.settings.accessMode = LLMAccessMode::bringYourOwnKey;
  // An existing program is enough for the availability check; the run itself goes to the
  // codingEngine function below, which answers at once.
  ready.agent = "/bin/true";
  ready.threads.manager.codingEngine = [](std::string, fs::path, std::string, double, std::function<void(std::string)>,
                                          CancellationToken) -> QCoro::Task<CodingAgent::RunOutcome> {
    co_return CodingAgent::RunOutcome{CodingAgent::RunOutcome::Status::finished, "Built.", 0, 1};
  };
  ready.threads.manager.codingAPIKeyProvider = []() -> QCoro::Task<std::optional<std::string>> { co_return "k"; };
  // The blank title counts as none, so the thread takes its title from the prompt.
  const ToolExecutionResult started = ready.run("start_coding_task", {{"prompt", "Build a platform game"}, {"title", " "}});
  ASSERT_TRUE(started.success) << started.humanMessage;
  const AgentThread thread = ready.threads.manager.threads().at(0);
  EXPECT_EQ(thread.title, "Build a platform game");
  EXPECT_EQ(started.humanMessage, "Started coding task " + thread.id +
                                      " (\"Build a platform game\") in the background. Tell the user it's underway; "
                                      "Kestro will announce when it finishes.");
}

}  // namespace
}  // namespace kestro
