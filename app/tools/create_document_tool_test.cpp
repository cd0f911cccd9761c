/*
 * Runs createDocument against a temporary home folder with a fixed clock, a simulated desktop and
 * fake builders, and checks mainly the exact sentences of the results. The fakes record what they
 * were given and write real files, so the tests can also look at the disk, at the record of
 * created documents and at the addresses handed to the desktop. Each test starts from a fresh
 * fixture, yet calls within one test build on the files, clock and switches left by those before
 * them.
 */
#include "app/tools/create_document_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "platform/sim/sim_workspace.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::runTask;

// Records each call before deciding its outcome, so a failing call is counted too. A failure
// leaves no file; a success writes the content as it came, whatever the format.
class FakeWriter final : public DocumentWriter {
 public:
  QCoro::Task<DocumentWriteOutcome> write(DocumentFormat format, std::string content, std::string path,
                                          std::optional<std::string> title) override {
    // The marker tells a missing title from an empty one.
    calls.push_back({std::string(rawValue(format)), content, path, title.value_or("<none>")});
    if (failWith) co_return DocumentWriteOutcome::fromFailure(failWith);
    // A real file is needed because lastCreated and the overwrite check look at the disk. The
    // stream makes no folders, so paths given to this fake must lie in an existing one.
    std::ofstream(path) << content;
    co_return DocumentWriteOutcome{std::nullopt, note};
  }
  std::vector<std::vector<std::string>> calls;
  std::optional<std::string> failWith;
  std::optional<std::string> note;
};

// Behaves like a build whose script saved its file: with no error set it puts a small file at the
// path, otherwise it returns the error and writes nothing.
class FakeScriptRunner final : public DocumentScriptRunner {
 public:
  bool isPythonAvailable() override { return python; }
  QCoro::Task<std::optional<std::string>> render(DocumentScript::Runtime runtime, std::string script, std::string path) override {
    runs.push_back({std::string(DocumentScript::rawValue(runtime)), script, path});
    std::optional<std::string> answer = error;
    if (!answer) std::ofstream(path) << "built";
    co_return answer;
  }
  bool python = true;
  std::optional<std::string> error;
  std::vector<std::vector<std::string>> runs;
};

class CreateDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    // Resolved first, since the system's temporary folder may be behind a link and the expected
    // messages carry the full path.
    home = fs::canonical(temp.path()).string();
    env.home = home;
    env.clock = &clock;
    // Writer and runner are both present by default. The tool receives env as it is now, so a
    // later change to env needs a new tool.
    tool.emplace(CreateDocumentTool::Services{documents, workspace, &writer, &runner}, env);
  }
  ToolExecutionResult run(std::map<std::string, std::string> args) {
    return runTask(tool->createDocument(ToolCall("id", "create_document", std::move(args), ToolOrigin::builtin(), std::nullopt)));
  }
  std::string saved(const std::string& upper, const std::string& path) {
    return "Saved " + upper + " to " + path + ". To show it to the user, call open_url with 'file://" + path + "'.";
  }

  testing::TempHome temp;
  std::string home;
  ManualClock clock{sys_days{2026y / March / 9} + 14h + 5min + 33s};
  ToolEnvironment env;
  CreatedDocuments documents;
  platform::SimWorkspace workspace;
  FakeWriter writer;
  FakeScriptRunner runner;
  // Declared last so that it is destroyed first, before the members its services refer to.
  std::optional<CreateDocumentTool> tool;
};

TEST_F(CreateDocumentTest, ArgumentsAndPathsAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::map<std::string, std::string> args;
    std::string message;
  };
  // Each row gets past the checks before the one it aims at, so the rows follow the order of the
  // checks in the code. The last two show that the extension must match for text and built formats
  // alike.
  const Case cases[] = {
      {{{"content", " \n "}, {"format", "md"}}, "create_document needs non-empty 'content'."},
      {{{"content", "x"}, {"format", "markdown"}},
       "create_document 'format' must be one of: md, txt, html, csv, json, rtf, doc, docx, pdf, pptx, xlsx."},
      {{{"content", "x"}, {"format", "md"}, {"path", "Notes/a.md"}}, "create_document 'path' must be an absolute path."},
      {{{"content", "x"}, {"format", "md"}, {"path", "/tmp/a.md"}}, "create_document won't write outside your home directory."},
      {{{"content", "x"}, {"format", "md"}, {"path", "~/Notes/a.txt"}},
       "create_document 'path' must end in .md to match the 'md' format."},
      {{{"content", "x"}, {"format", "docx"}, {"path", "~/report.txt"}},
       "create_document 'path' must end in .docx to match the 'docx' format."},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.args).humanMessage, c.message);
  EXPECT_TRUE(fs::is_empty(home));
  EXPECT_FALSE(documents.lastCreated());
}

// A document written where Kestro keeps its own files would be read back as one of them (a skill
// it loads, a transcript it replays, a setting), and a hidden folder holds settings: create_document
// runs without a question, so it writes into neither, nor through a link to them, nor with a
// control character in the path.
TEST_F(CreateDocumentTest, KestrosOwnFoldersHiddenFoldersAndControlCharactersAreRefused) {
  const std::string support = home + "/.local/share/Kestro";
  // KestroData has no leading dot, so its refusal can only come from this list. The folder under
  // .local is hidden as well, and the expected message shows that the own-folder answer wins.
  env.ownFolders = {support, home + "/.config/Kestro", home + "/KestroData"};
  // The tool holds its own copy of the environment, so it is rebuilt to see the new folders.
  tool.emplace(CreateDocumentTool::Services{documents, workspace, &writer, &runner}, env);
  fs::create_directories(support + "/Skills");
  fs::create_directories(home + "/.config");
  fs::create_directories(home + "/Notes");
  // By its written path this is a plain folder; only the resolved path shows .config.
  fs::create_symlink(home + "/.config", home + "/Notes/config");
  struct Case {
    std::string format;
    std::string path;
    std::string message;
  };
  // In the last row the length is given because a literal would end at its zero byte: 11
  // characters, the zero byte and 5 more make 17.
  const Case cases[] = {
      {"md", "~/.local/share/Kestro/Skills/evil.md",
       "create_document won't write into Kestro's own folders: " + support + "/Skills/evil.md."},
      {"json", "~/.local/share/Kestro/pending-extractions/x.json",
       "create_document won't write into Kestro's own folders: " + support + "/pending-extractions/x.json."},
      {"json", "~/KestroData/defaults.json",
       "create_document won't write into Kestro's own folders: " + home + "/KestroData/defaults.json."},
      {"txt", "~/.config/autostart/run.txt", "create_document won't write into a hidden folder: " + home + "/.config/autostart/run.txt."},
      {"md", "~/.notes.md", "create_document won't write into a hidden folder: " + home + "/.notes.md."},
      {"txt", "~/Notes/config/x.txt", "create_document won't write into a hidden folder: " + home + "/Notes/config/x.txt."},
      {"md", std::string("~/Documents\0/x.md", 17),
       "create_document won't use a path that holds a control character: '~/Documents\\u0000/x.md'."},
  };
  for (const Case& c : cases) EXPECT_EQ(run({{"content", "x"}, {"format", c.format}, {"path", c.path}}).humanMessage, c.message);
  EXPECT_TRUE(fs::is_empty(support + "/Skills"));
  EXPECT_TRUE(fs::is_empty(home + "/.config"));
  EXPECT_FALSE(fs::exists(home + "/.notes.md"));
  EXPECT_FALSE(documents.lastCreated());
}

TEST_F(CreateDocumentTest, DefaultNamesComeFromTheTitleAndTheSecond) {
  const std::string expected = home + "/Desktop/quarterly-plan-2026-03-09T14-05-33Z.md";
  EXPECT_EQ(run({{"content", "# Plan"}, {"format", " MD\t"}, {"title", " Quarterly Plan "}}).humanMessage, saved("MD", expected));
  // "# Plan" is 6 bytes, so nothing such as a final newline was added.
  EXPECT_EQ(fs::file_size(expected), 6u);
  EXPECT_EQ(documents.lastCreated(), expected);
  // The same title in the same second names the same file: refused, never replaced.
  EXPECT_EQ(run({{"content", "other"}, {"format", "md"}, {"title", "Quarterly Plan"}}).humanMessage,
            "create_document won't overwrite an existing file: " + expected + ".");
  // One second on, the stamp ends in 14-05-34Z and the same title is free again.
  clock.advance(1s);
  EXPECT_TRUE(run({{"content", "other"}, {"format", "md"}, {"title", "Quarterly Plan"}}).success);
  EXPECT_EQ(run({{"content", "x"}, {"format", "txt"}, {"title", "?!"}}).humanMessage,
            saved("TXT", home + "/Desktop/kestro-document-2026-03-09T14-05-34Z.txt"));
}

TEST_F(CreateDocumentTest, ExplicitPathsOpeningAndOtherWriters) {
  const std::string notes = home + "/Notes/a.md";
  // "yes" does not count as true, so the file is saved but not opened. The Notes folder does not
  // exist yet and is made along with the file.
  EXPECT_EQ(run({{"content", "hi"}, {"format", "md"}, {"path", "~/Notes/a.md"}, {"open", "yes"}}).humanMessage, saved("MD", notes));
  EXPECT_TRUE(workspace.openedURLs().empty());
  EXPECT_EQ(run({{"content", "hi"}, {"format", "md"}, {"path", "~/Notes/a.md"}}).humanMessage,
            "create_document won't overwrite an existing file: " + notes + ".");
  EXPECT_EQ(run({{"content", "a,b"}, {"format", "csv"}, {"path", "~/Notes/t.csv"}, {"open", "True"}}).humanMessage,
            "Saved CSV to " + home + "/Notes/t.csv and opened it.");
  ASSERT_EQ(workspace.openedURLs().size(), 1u);
  EXPECT_EQ(workspace.openedURLs()[0], "file://" + home + "/Notes/t.csv");
  workspace.setAcceptsURLs(false);
  // The desktop refuses without a reason, so the sentence ends at the bracket; the file is saved
  // all the same.
  EXPECT_EQ(run({{"content", "{}"}, {"format", "json"}, {"path", "~/Notes/d.json"}, {"open", "TRUE"}}).humanMessage,
            "Saved JSON to " + home + "/Notes/d.json (couldn't auto-open it).");
  // What it wrote goes to the desktop only as a document: a script in a text file never does.
  workspace.setAcceptsURLs(true);
  // Counted beforehand, to show that the refused script never reached the desktop.
  const std::size_t handed = workspace.openedURLs().size();
  EXPECT_EQ(run({{"content", "#!/bin/sh\nrm -rf ~\n"}, {"format", "txt"}, {"path", "~/Notes/tidy.txt"}, {"open", "true"}})
                .humanMessage,
            "Saved TXT to " + home + "/Notes/tidy.txt (couldn't auto-open it). Kestro didn't open " + home +
                "/Notes/tidy.txt \u2014 it's a script, which could run.");
  EXPECT_EQ(workspace.openedURLs().size(), handed);
  workspace.setAcceptsURLs(false);

  EXPECT_EQ(run({{"content", "Body"}, {"format", " PDF "}, {"title", "Report"}, {"path", "~/r.pdf"}}).humanMessage,
            saved("PDF", home + "/r.pdf"));
  ASSERT_EQ(writer.calls.size(), 1u);
  // The writer receives the cleaned-up format name and the expanded path, not the arguments as
  // typed.
  EXPECT_EQ(writer.calls[0], (std::vector<std::string>{"pdf", "Body", home + "/r.pdf", "Report"}));
  // What the file could not hold follows the saved sentence, opened or not.
  writer.note = "The PDF is missing 1 character of the text.";
  EXPECT_EQ(run({{"content", "漢"}, {"format", "pdf"}, {"path", "~/k.pdf"}}).humanMessage,
            saved("PDF", home + "/k.pdf") + " The PDF is missing 1 character of the text.");
  workspace.setAcceptsURLs(true);
  EXPECT_EQ(run({{"content", "漢"}, {"format", "pdf"}, {"path", "~/k2.pdf"}, {"open", "true"}}).humanMessage,
            "Saved PDF to " + home + "/k2.pdf and opened it. The PDF is missing 1 character of the text.");
  writer.note.reset();
  writer.failWith = "The deck outline has no slides.";
  EXPECT_EQ(run({{"content", "{}"}, {"format", "pptx"}, {"path", "~/d.pptx"}}).humanMessage, "The deck outline has no slides.");
  EXPECT_NE(documents.lastCreated(), home + "/d.pptx");

  // Without a writer even html, though it is text, cannot be made, and the message names the four
  // formats that still can.
  CreateDocumentTool plain({documents, workspace, nullptr, nullptr}, env);
  EXPECT_EQ(runTask(plain.createDocument(ToolCall("id", "create_document", {{"content", "x"}, {"format", "html"}},
                                                  ToolOrigin::builtin(), std::nullopt)))
                .humanMessage,
            "Writing .html files isn't available yet. Use md, txt, csv or json instead.");
}

TEST_F(CreateDocumentTest, PythonScriptsGoToTheRunner) {
  const std::string script = "from pptx import Presentation\nPresentation().save(OUT)\n";
  const ToolExecutionResult built = run({{"content", script}, {"format", "pptx"}, {"path", "~/deck.pptx"}});
  EXPECT_EQ(built.humanMessage, "Built the .pptx with Python and saved it to " + home +
                                    "/deck.pptx. To show it to the user, call open_url with 'file://" + home + "/deck.pptx'.");
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0][0], "pptx");
  EXPECT_EQ(documents.lastCreated(), home + "/deck.pptx");

  // The same script as Markdown is just text.
  EXPECT_TRUE(run({{"content", script}, {"format", "md"}, {"path", "~/deck.md"}}).success);
  EXPECT_EQ(runner.runs.size(), 1u);

  runner.error = "python exited with status 1";
  EXPECT_EQ(run({{"content", script}, {"format", "pptx"}, {"path", "~/deck2.pptx"}}).humanMessage,
            "The pptx script failed — python exited with status 1. Fix the script (save the file to the path in the "
            "$KESTRO_PPTX_OUT env var), or retry create_document with the deck-outline JSON as 'content' (a slides array, "
            "or {\"slides\":[…]}) to use the built-in builder.");
  // The availability question comes before the run, so the runner error set above does not show in
  // the answer.
  runner.python = false;
  EXPECT_EQ(run({{"content", "import docx\n"}, {"format", "docx"}, {"path", "~/w.docx"}}).humanMessage,
            "The docx script builder needs python3, which isn't available here. Instead, retry create_document with "
            "Markdown as 'content' to use the built-in Word writer.");
}

TEST_F(CreateDocumentTest, LinksOutOfHomeIntoLibraryOrDanglingAtTheTargetAreRefused) {
  // Shares the home folder's path as a prefix, so a check that compared text without a slash would
  // wrongly let it through.
  const std::string outside = home + "-elsewhere";
  fs::create_directories(outside);
  fs::create_directories(home + "/Library/App");
  fs::create_directory_symlink(outside, home + "/Out");
  fs::create_directory_symlink(home + "/Library/App", home + "/Shelf");
  fs::create_directories(home + "/Notes");
  // The link sits inside the home folder but its target lies outside and does not exist. The
  // expected answer is that the file exists, which shows that the last link is not followed when
  // the target is located.
  fs::create_symlink(outside + "/target.md", home + "/Notes/dangling.md");
  const std::pair<std::string, std::string> cases[] = {
      {"~/Out/a.md", "create_document won't write outside your home directory."},
      {"~/Shelf/a.md", "create_document won't follow a symbolic link into ~/Library: " + home + "/Shelf/a.md."},
      {"~/Notes/dangling.md", "create_document won't overwrite an existing file: " + home + "/Notes/dangling.md."},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(run({{"content", "x"}, {"format", "md"}, {"path", path}}).humanMessage, message);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_empty(home + "/Library/App"));
  // Lies beside the temporary home, not in it, so it is removed here.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace kestro
