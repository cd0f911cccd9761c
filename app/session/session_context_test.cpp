// What a step tells the model besides the user's words, and which tools it offers.

#include <gtest/gtest.h>

#include <fstream>

#include <QFile>

#include "app/session/session_context_provider.h"
#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "core/text/text.h"
#include "platform/shortcuts.h"
#include "platform/sim/sim_workspace.h"
#include "platform/sim/sim_accessibility.h"
#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/net/http_client.h"
#include "app/session/session_desktop.h"
#include "app/tools/view_screen_memory.h"

namespace kestro {
namespace {

using testing::replyText;
using testing::replyTools;
using testing::SessionRig;

// Gives the tool the name the session offers it under and the matching origin: mcpTool("files",
// "read_file") is named mcp__files__read_file. Tests compare against that full name, while
// unregistering goes by the server part alone.
ToolDefinition mcpTool(const std::string& server, const std::string& tool) {
  ToolDefinition definition;
  definition.name = "mcp__" + server + "__" + tool;
  definition.description = tool;
  definition.origin = ToolOrigin::mcp(server, tool);
  return definition;
}

std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const ToolDefinition& tool : tools) out.push_back(tool.name);
  return out;
}

bool offers(const LLMRequest& request, const std::string& name) {
  const std::vector<std::string> n = names(request.tools);
  return std::find(n.begin(), n.end(), name) != n.end();
}

// Drives a session against the rig's recorded model. A test first sets the rig's facts, then calls
// make(), then ask() for a new user message or continueLoop() for a further step of the same one.
// Both return the newest recorded request.
class SessionContextTest : public ::testing::Test {
 protected:
  SessionContextTest() : rig(false) {}
  void make() {
    rig.make();
    // A plain alias of the rig's session. A test that replaces rig.session must set it again, or
    // it points at a destroyed model.
    session = rig.session.get();
    session->beginSession(SessionStartSource::menu);
  }
  const LLMRequest& ask(const std::string& words) {
    // Counted before the words are submitted, so the wait ends on a request this ask caused. With
    // 1 step recorded so far, it waits for 2.
    const std::size_t before = rig.model.steps.size();
    session->submitTypedText(words);
    EXPECT_TRUE(rig.awaitSteps(before + 1));
    return rig.model.last();
  }
  // Answers the step with a tool call and goes on with the next step of the same ask.
  const LLMRequest& continueLoop(const std::string& tool) {
    const std::size_t before = rig.model.steps.size();
    rig.model.answer(replyTools({tool}));
    rig.settle();
    // No tool is run here: the access helper moves the session on as if the named tool had
    // finished, so tests can use names that have no handler behind them.
    SessionModelTestAccess::continueAfterToolStep(*session, tool);
    EXPECT_TRUE(rig.awaitSteps(before + 1));
    return rig.model.last();
  }

  SessionRig rig;
  SessionModel* session = nullptr;
};

// Checks which part of the request carries each fact: the user's words stay untouched, the time,
// application and skill go into the turn context, and memory and Shortcuts into the cacheable
// context.
TEST_F(SessionContextTest, TheTurnLineMemoryAndShortcutsTravelWithTheStep) {
  rig.frontmostApp = "Notes";
  rig.shortcuts = ShortcutsList{{"Morning Brief"}, true, std::nullopt};
  rig.skills = {Skill{"packing", "Packing lists", {"packing"}, {}, {}, "Group by day."}};
  make();
  // The Shortcuts list is loaded by a coroutine after the session starts. Asking before it has
  // arrived could produce a request without the Shortcuts paragraph.
  rig.settle([&] { return !session->availableShortcuts().empty(); });
  const LLMRequest& request = ask("make a packing list for Porto");

  EXPECT_EQ(request.userMessage, "make a packing list for Porto");
  EXPECT_TRUE(text::startsWith(request.turnContext, "[Current time: 2027-01-15 08:00 UTC] [Frontmost app: Notes]"))
      << request.turnContext;
  // The skill is found by its trigger "packing" in the ask and starts a paragraph of its own after
  // the bracketed turn line.
  EXPECT_NE(request.turnContext.find("\n\n[Relevant skill: Packing lists]"), std::string::npos);
  EXPECT_NE(request.cacheableContext.find("<memory>"), std::string::npos);
  EXPECT_NE(request.cacheableContext.find("\n\nThe user has these Shortcuts installed."), std::string::npos);
  // Together with the check above, this fixes the order: memory opens the cacheable context and
  // the Shortcuts follow after a blank line.
  EXPECT_TRUE(text::startsWith(request.cacheableContext, "<memory>")) << request.cacheableContext;
  EXPECT_EQ(rig.routing.snapshot(), (TurnRoutingContext::Snapshot{"make a packing list for Porto", "Notes"}));
}

TEST_F(SessionContextTest, PlainConversationOffersNoToolsOnAnyStep) {
  make();
  const LLMRequest& first = ask("tell me a joke about penguins");
  EXPECT_TRUE(first.tools.empty());
  EXPECT_EQ(first.toolChoice, LLMToolChoice::automatic());
  // The optional must hold a value, and that value must be empty: the turn has settled on offering
  // no tools, which differs from having no recorded choice. The continuation below then offers
  // none either.
  ASSERT_TRUE(session->turnPrunedToolNames());
  EXPECT_TRUE(session->turnPrunedToolNames()->empty());
  const LLMRequest& next = continueLoop("max_tokens");
  EXPECT_EQ(next.userMessage, "(continue 1)");
  EXPECT_TRUE(next.tools.empty());
}

// Sends the same words to two sessions, so the difference in offered tools comes from the saved
// search key and the coding agent's availability and not from the wording.
TEST_F(SessionContextTest, WebSearchNeedsAKeyAndCodingNeedsTheAgent) {
  make();
  const std::string ask1 = "search the web for the opening hours of the Lisbon aquarium";
  EXPECT_FALSE(offers(ask(ask1), "web_search"));
  EXPECT_FALSE(offers(rig.model.last(), "start_coding_task"));
  rig.model.answer(replyText("ok"));
  rig.settings.setHasSearchAPIKeySaved(true);
  SessionServices services = rig.services();
  // The services are handed over when a model is constructed, so the changed hook needs a new
  // SessionModel, and the fixture's alias has to be moved to it.
  services.desktop.codingAgentAvailable = [](const AppSettings&) { return true; };
  rig.session = std::make_unique<SessionModel>(std::move(services), &rig.narrator);
  session = rig.session.get();
  session->beginSession(SessionStartSource::menu);
  const LLMRequest& again = ask(ask1);
  EXPECT_TRUE(offers(again, "web_search"));
  EXPECT_TRUE(offers(again, "start_coding_task"));
}

// The first step fixes the set of tools for the whole ask. Later steps may lose a tool that has
// been unregistered, but don't gain one that was registered in between.
TEST_F(SessionContextTest, AContinuationOffersTheFirstStepsToolsThatAreStillRegistered) {
  rig.registry.registerTools({mcpTool("files", "read_file"), mcpTool("notes", "append")});
  make();
  const LLMRequest& first = ask("append the meeting notes from my files to the project page");
  ASSERT_TRUE(offers(first, "mcp__files__read_file"));
  ASSERT_TRUE(offers(first, "mcp__notes__append"));
  // Copied now, so the count compared below belongs to the first step whatever happens to the
  // recorded requests later.
  const std::vector<std::string> firstNames = names(first.tools);
  rig.registry.unregister("notes");
  rig.registry.registerTools({mcpTool("late", "arrival")});
  const LLMRequest& next = continueLoop("mcp__files__read_file");
  EXPECT_FALSE(offers(next, "mcp__notes__append"));
  EXPECT_FALSE(offers(next, "mcp__late__arrival"));
  // One server left and one arrived, yet the count falls by exactly one: the removed tool is gone
  // and the late one isn't put in its place.
  EXPECT_EQ(next.tools.size(), firstNames.size() - 1);
  EXPECT_EQ(next.toolChoice, LLMToolChoice::automatic());
}

TEST_F(SessionContextTest, ASpatialAskCarriesThePointersTextAndImage) {
  make();
  const LLMRequest& bare = ask("what is this right here");
  EXPECT_EQ(session->turnSpatialText(), "");
  EXPECT_FALSE(bare.image);
  // With no skill and no pointer text, the turn line stands alone, so the context has no blank
  // line in it.
  EXPECT_EQ(bare.turnContext.find("\n\n"), std::string::npos);
  rig.model.answer(replyText("A chart."));
  rig.settle();

  // Installed on the running session between two asks with identical words, so the provider is
  // what makes the second request differ from the first.
  session->spatialContextProvider = []() -> QCoro::Task<std::optional<SpatialContext>> {
    co_return SpatialContext{"The user circled a bar chart.", std::string("\x89PNG-region")};
  };
  const LLMRequest& pointed = ask("what is this right here");
  EXPECT_EQ(session->turnSpatialText(), "The user circled a bar chart.");
  // The closing bracket belongs to the turn line, so this also proves that the pointer's text
  // comes directly after it.
  EXPECT_TRUE(text::endsWith(pointed.turnContext, "]\n\nThe user circled a bar chart."));
  EXPECT_EQ(pointed.image, std::string("\x89PNG-region"));
  // A later step of the same ask keeps the text but not the image.
  const LLMRequest& next = continueLoop("screen_snapshot");
  EXPECT_TRUE(text::endsWith(next.turnContext, "\n\nThe user circled a bar chart."));
  EXPECT_FALSE(next.image);
}

TEST_F(SessionContextTest, AnImageLeftByAToolRidesWithTheNextStepOnce) {
  make();
  ask("look at my screen and click the blue button");
  rig.model.answer(replyTools({"view_screen"}));
  rig.settle();
  // Stands in for what a screen tool would leave behind. It must be placed before the
  // continuation, because that is the step that picks it up.
  SessionModelTestAccess::leaveContinuationImage(*session, "\x89PNG-screen");
  SessionModelTestAccess::continueAfterToolStep(*session, "view_screen");
  // Two requests in all: the ask's own step and the continuation that carries the image.
  ASSERT_TRUE(rig.awaitSteps(2));
  EXPECT_EQ(rig.model.last().image, std::string("\x89PNG-screen"));
  const LLMRequest& after = continueLoop("screen_click_at");
  // The image was used up by the step before, so it isn't sent a second time.
  EXPECT_FALSE(after.image);
}

// While no tool slug is known for the words, the model is forced to call the search tool. Once a
// search result has been observed, the same words leave the choice to the model.
TEST_F(SessionContextTest, AConnectedAppAskIsForcedToSearchUntilItsToolsAreKnown) {
  rig.registry.registerTools({mcpTool("composio", "COMPOSIO_SEARCH_TOOLS"),
                              mcpTool("composio", "COMPOSIO_MULTI_EXECUTE_TOOL"),
                              mcpTool("composio", "COMPOSIO_GET_TOOL_SCHEMAS")});
  make();
  const std::string words = "send an email to Dana in gmail saying the deck is ready";
  const LLMRequest& first = ask(words);
  EXPECT_EQ(first.toolChoice, LLMToolChoice::forced("mcp__composio__COMPOSIO_SEARCH_TOOLS"));
  EXPECT_NE(first.cacheableContext.find("Composio tool-router tools"), std::string::npos);
  rig.model.answer(replyText("ok"));
  rig.settle();

  // Feeds in a successful search result directly, without running a tool. The slug
  // GMAIL_SEND_EMAIL in it is what makes knownSlugs non-empty for the same words.
  rig.composio.observe("mcp__composio__COMPOSIO_SEARCH_TOOLS", std::nullopt, R"({"tool_slug":"GMAIL_SEND_EMAIL"})",
                       true);
  ASSERT_FALSE(rig.composio.knownSlugs(words).empty());
  const LLMRequest& known = ask(words);
  EXPECT_EQ(known.toolChoice, LLMToolChoice::automatic());
  // The learned slug travels in the volatile context, apart from the cacheable context that
  // carries the general instructions.
  EXPECT_NE(known.volatileContext.find("GMAIL_SEND_EMAIL"), std::string::npos);
}

// Goes through the ways to have no name, a null workspace, no active application and an active one
// with an empty name, before the one case that gives a name.
TEST(SessionContextProvider, TheFrontmostApplicationIsNamedOrNone) {
  testing::ensureCoreApplication();
  platform::SimWorkspace workspace;
  EXPECT_EQ(SessionContextProvider::currentFrontmostApp(nullptr), std::nullopt);
  EXPECT_EQ(SessionContextProvider::currentFrontmostApp(&workspace), std::nullopt);
  workspace.activate(platform::SimWorkspace::app("/usr/bin/gedit", ""));
  EXPECT_EQ(SessionContextProvider::currentFrontmostApp(&workspace), std::nullopt);  // no name
  workspace.activate(platform::SimWorkspace::app("/usr/bin/gedit", "Text Editor"));
  EXPECT_EQ(SessionContextProvider::currentFrontmostApp(&workspace), "Text Editor");
}

TEST(SessionDesktop, TurnFactsComeFromTheAutomationServices) {
  testing::ensureCoreApplication();
  platform::SimWorkspace workspace;
  platform::SimAccessibility ax;
  auto app = ax.addApplication(42);
  // The title's square brackets come back as round ones in the check below. The turn line uses
  // square brackets to mark its own facts.
  auto window = app->add(platform::SimAXNode::make("AXWindow", "Quarterly plan [draft]"));
  app->focusedWindow = window;
  workspace.activate(platform::SimWorkspace::app("/usr/bin/writer", "Writer", 42));
  AXController accessibility(ax, workspace);
  ViewScreenMemory screens;
  HttpClient http;
  ManualScheduler scheduler;
  BrowserBridge browser(workspace, http, scheduler, [] { return 0; });  // DevTools port off

  const DesktopContext desktop =
      sessionDesktopContext({&workspace, &accessibility, &browser, &screens});
  EXPECT_EQ(desktop.frontmostApp(), "Writer");
  EXPECT_EQ(desktop.focusedWindowTitle(), "Quarterly plan (draft)");
  EXPECT_EQ(testing::runTask(desktop.browserTabURL(2.5)), std::nullopt);
  // An image filed under another loop's id must not reach the session. The session's own image is
  // then handed out once, and the second take finds nothing.
  screens.storePendingImage("delegate-7", QByteArray("other loop"));
  EXPECT_EQ(desktop.takePendingImage(), std::nullopt);
  screens.storePendingImage(kSessionLoopId, QByteArray("\xff\xd8jpeg"));
  EXPECT_EQ(desktop.takePendingImage(), std::string("\xff\xd8jpeg"));
  EXPECT_EQ(desktop.takePendingImage(), std::nullopt);

  // Without services the four lookups are empty functions, not functions that answer none, so
  // callers have to test them before calling. The coding agent's lookup doesn't depend on a
  // service and is set regardless.
  const DesktopContext none = sessionDesktopContext({});
  EXPECT_FALSE(none.frontmostApp || none.focusedWindowTitle || none.browserTabURL || none.takePendingImage);

  // The coding agent is offered only on the user's own key (whether it is installed is looked
  // up then).
  testing::TempHome home;
  UserDefaults defaults(home.path() / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ManualClock clock;
  AppSettings settings(defaults, keychain, clock);
  settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  ASSERT_TRUE(none.codingAgentAvailable);
  EXPECT_FALSE(none.codingAgentAvailable(settings));
}

// ---- The installed-Shortcuts listing, by fake executables ----------------------------------

class ShortcutsListingTest : public ::testing::Test {
 protected:
  // Writes a shell script under a fresh numbered name, so one test can use several. The stream is
  // a temporary that closes at the end of its statement: Linux refuses to execute a file that is
  // still open for writing.
  QString script(const std::string& body) {
    const std::filesystem::path path = home.path() / ("shortcuts-" + std::to_string(++count));
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return QString::fromStdString(path.string());
  }
  ShortcutsList list(QString program, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    platform::Shortcuts::Options options;
    options.program = std::move(program);
    options.listLimit = limit;
    auto shortcuts = std::make_shared<platform::Shortcuts>(options);
    return testing::runTask(SessionContextProvider::loadShortcutsList(shortcuts));
  }

  // Declared first because members are built in order: the application object exists before the
  // other members. The comma expression serves only to run the call in an initializer.
  bool app = (testing::ensureCoreApplication(), true);
  testing::TempHome home;
  int count = 0;
};

TEST_F(ShortcutsListingTest, NamesComeBackTrimmedWithBlanksDroppedAndRepeatsKept) {
  // The script exits with 9 unless its first argument is "list", so the command line is checked
  // too. Of the five printed lines, the empty one and the blank one are dropped, the first is
  // trimmed, and the repeated "Log Water" stays, which leaves three names.
  const ShortcutsList listed =
      list(script("[ \"$1\" = list ] || exit 9\nprintf '  Log Water \\n\\n \\nMorning Brief\\nLog Water\\n'"));
  EXPECT_TRUE(listed.listed);
  EXPECT_EQ(listed.names, (std::vector<std::string>{"Log Water", "Morning Brief", "Log Water"}));
  // Success with no output is a real answer: listed is true with no names, unlike the failures
  // tested below.
  const ShortcutsList none = list(script("exit 0"));
  EXPECT_TRUE(none.listed);
  EXPECT_TRUE(none.names.empty());
}

// Names printed before a failure are discarded as well: "Morning Brief" appears before the exit
// code 1 and is not returned.
TEST_F(ShortcutsListingTest, AFailureListsNothing) {
  const ShortcutsList failed = list(script("echo 'Morning Brief'\necho 'boom' >&2\nexit 1"));
  EXPECT_FALSE(failed.listed);
  EXPECT_TRUE(failed.names.empty());
  // The octal bytes 377 and 376 can't occur in UTF-8. They spoil the whole listing, so even the
  // readable "Good" before them is not returned.
  const ShortcutsList garbled = list(script("printf 'Good\\n\\377\\376\\n'"));
  EXPECT_TRUE(garbled.names.empty());
}

TEST_F(ShortcutsListingTest, WithoutTheToolLinuxSaysSo) {
  const ShortcutsList missing = list(QStringLiteral("/nonexistent/shortcuts"));
  EXPECT_FALSE(missing.listed);
  EXPECT_EQ(missing.error, "Shortcuts isn't available on Linux.");
  EXPECT_EQ(platform::Shortcuts::Options{}.listLimit, std::chrono::seconds(10));
}

// A listing that hangs is stopped at its limit, child and grandchildren, instead of piling up
// one stuck listing per session start.
TEST_F(ShortcutsListingTest, AHangingListingIsStoppedAtItsLimit) {
  const std::filesystem::path pidFile = home.path() / "sleeper.pid";
  // The script starts a grandchild, records its process id, prints one name and then waits, so it
  // runs past the 300 ms limit. The name printed before that must not appear in the result.
  const ShortcutsList hung = list(script("sleep 30 & echo $! > '" + pidFile.string() + "'\necho 'Partial'\nwait"),
                                  std::chrono::milliseconds(300));
  EXPECT_FALSE(hung.listed);
  EXPECT_TRUE(hung.names.empty());
  pid_t sleeper = 0;
  std::ifstream(pidFile) >> sleeper;
  // Guards the check below: if no id had been recorded, /proc/0 wouldn't exist and the process
  // would wrongly count as gone.
  ASSERT_GT(sleeper, 0);
  // The kill reaches the group at once; the kernel takes a moment to finish the child off.
  auto gone = [sleeper] {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, comm, state;
    // The first three fields are the id, the command name in brackets and the state. Reading by
    // blanks works because "(sleep)" contains none. A missing entry makes the read fail, and state
    // Z is a process that has ended but hasn't been collected by its parent; both count as gone.
    stat >> pid >> comm >> state;
    return !stat || state == "Z";
  };
  EXPECT_TRUE(testing::waitUntil(gone, std::chrono::seconds(5))) << "the listing's child still runs";
}

}  // namespace
}  // namespace kestro
