#include "app/documents/py_doc_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "app/testing/user_session.h"
#include "app/workspace/workspace_test_support.h"
#include "core/fs/atomic_file.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {

void PrintTo(const PyDocRunner::RunError& error, std::ostream* out) { *out << '"' << error.message << '"'; }

namespace {

namespace fsys = std::filesystem;
using testing::runTask;
using RunError = PyDocRunner::RunError;

// A python3 of the test's own: "-c" (the import probe) exits with the status in `import-status`;
// the build and reader scripts run the shell lines the test put in `build.sh` and `read.sh`.
class PyDocRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    bin_ = home_.path() / "bin";
    fsys::create_directories(bin_);
    python_ = programs_.write("python3", "case \"$1\" in\n"
                                         "  -c) exit $(cat '" + (bin_ / "import-status").string() + "');;\n"
                                         "  build_document.py) . '" + (bin_ / "build.sh").string() + "';;\n"
                                         "  read_document.py) . '" + (bin_ / "read.sh").string() + "';;\n"
                                         "esac").toStdString();
    setImports(0);
    fsys::create_directories(home_.path() / "out");
  }
  void setImports(int status) { std::ofstream(bin_ / "import-status") << status; }
  void onBuild(const std::string& lines) { std::ofstream(bin_ / "build.sh") << lines << "\n"; }
  void onRead(const std::string& lines) { std::ofstream(bin_ / "read.sh") << lines << "\n"; }
  PyDocRunner::Options options(std::vector<std::string> candidates = {}) {
    PyDocRunner::Options o;
    o.sandbox = &sandbox_;
    o.pythonCandidates = candidates.empty() ? std::vector<std::string>{python_} : std::move(candidates);
    o.which = programs_.missing("which").toStdString();
    o.libsDir = home_.path() / "PyLibs";
    o.buildRoot = home_.path() / "builds";
    o.environment = {{"PATH", bin_.string() + ":/usr/bin:/bin"}};
    return o;
  }
  std::optional<RunError> build(PyDocRunner& runner, const std::string& destination, int timeout = 30,
                                PyDocRunner::Library library = PyDocRunner::Library::docx) {
    return runTask(runner.produceFile("script", library, "KESTRO_DOCX_OUT", "docx", destination, timeout));
  }
  std::size_t importProbes() const {
    std::size_t probes = 0;
    for (const auto& request : sandbox_.requests()) probes += request.argv.size() > 1 && request.argv[1] == "-c";
    return probes;
  }
  std::string out(const std::string& name) const { return (home_.path() / "out" / name).string(); }

  testing::TempHome home_;
  fsys::path bin_;
  testing::FakePrograms programs_{home_.path() / "bin"};
  std::string python_;
  platform::SimSandbox sandbox_;
};

TEST_F(PyDocRunnerTest, AMissingPythonStaysMissingUntilTheNextLaunch) {
  const std::string later = (bin_ / "python3-later").string();
  PyDocRunner runner(options({later}));
  EXPECT_FALSE(runner.isPythonAvailable());
  EXPECT_EQ(build(runner, out("a.docx")), (RunError{"python3 isn't available on this computer"}));
  fsys::copy_file(python_, later);
  EXPECT_FALSE(runner.isPythonAvailable());
  EXPECT_TRUE(sandbox_.requests().empty());
  EXPECT_TRUE(PyDocRunner(options({later})).isPythonAvailable());

  // Without the sandbox nothing runs, and it says why.
  sandbox_.setUnavailableReason("bubblewrap (/usr/bin/bwrap) is not installed");
  PyDocRunner unsandboxed(options());
  EXPECT_EQ(build(unsandboxed, out("a.docx")),
            (RunError{"Couldn't start the sandboxed command: bubblewrap (/usr/bin/bwrap) is not installed"}));
  EXPECT_EQ(std::get<RunError>(runTask(unsandboxed.captureText("x", PyDocRunner::Library::docx, {}, 60))).message,
            "Couldn't start the sandboxed command: bubblewrap (/usr/bin/bwrap) is not installed");
  EXPECT_TRUE(sandbox_.requests().empty());
  sandbox_.setUnavailableReason(std::nullopt);

  // Without a candidate, `which` on the fixed search path finds it.
  PyDocRunner::Options viaWhich = options({(bin_ / "none").string()});
  viaWhich.which = programs_.write("which", "echo '" + later + "'").toStdString();
  EXPECT_EQ(PyDocRunner(viaWhich).detectPython(), later);
}

TEST_F(PyDocRunnerTest, BuildScriptsAndWhatTheyLeave) {
  PyDocRunner runner(options());
  struct Case {
    std::string lines;
    std::optional<std::string> error;  // the message, or nothing when the destination gets `made`
    std::string made;
  };
  const std::string secret = (home_.path() / "id_ed25519").string();
  std::ofstream(secret) << "PRIVATE KEY";
  const Case cases[] = {
      {"printf docx-bytes > \"$KESTRO_DOCX_OUT\"", std::nullopt, "docx-bytes"},
      {"printf old > first.docx; touch -d 2020-01-01 first.docx; printf beside > report.docx", std::nullopt, "beside"},
      {"printf x > notes.txt", "the script ran but wrote no .docx (write it to the path in $KESTRO_DOCX_OUT)", ""},
      {"echo 'Traceback (most recent call last):'; echo '  ValueError: bad' >&2; exit 1",
       "the build script exited with status 1: Traceback (most recent call last):\n  ValueError: bad", ""},
      // A link the script left is never followed out of its folder.
      {"ln -s '" + secret + "' \"$KESTRO_DOCX_OUT\"",
       "the script ran but wrote no .docx (write it to the path in $KESTRO_DOCX_OUT)", ""},
      {"sleep 30", "the build script timed out after 2s", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    onBuild(c.lines);
    const std::string destination = out("case" + std::to_string(++n) + ".docx");
    const std::optional<RunError> error = build(runner, destination, 2);
    if (c.error) {
      EXPECT_EQ(error, RunError{*c.error}) << c.lines;
      EXPECT_FALSE(fsys::exists(destination)) << c.lines;
    } else {
      EXPECT_EQ(error, std::nullopt) << c.lines;
      EXPECT_EQ(fs::readFile(destination), c.made) << c.lines;
    }
    // The build folder is always gone.
    EXPECT_TRUE(fsys::is_empty(home_.path() / "builds")) << c.lines;
  }
  // The script ran in its build folder with the output variable and PYTHONPATH set.
  const platform::SandboxRequest& first = sandbox_.requests().at(1);
  EXPECT_EQ(first.argv, (std::vector<std::string>{"python3", "build_document.py"}));
  EXPECT_EQ(first.environment.at("KESTRO_DOCX_OUT"), first.projectDir + "/output.docx");
  EXPECT_EQ(first.environment.at("PYTHONPATH"), (home_.path() / "PyLibs").string());
  EXPECT_TRUE(fsys::path(first.projectDir).filename().string().starts_with("kestro-pydoc-"));
  // The library was probed once, for the first build only.
  EXPECT_EQ(importProbes(), 1u);

  // Nothing at the destination is ever replaced.
  onBuild("printf new > \"$KESTRO_DOCX_OUT\"");
  std::ofstream(out("taken.docx")) << "mine";
  EXPECT_EQ(build(runner, out("taken.docx")),
            (RunError{"couldn't save the file to " + out("taken.docx") + ": a file is already there"}));
  EXPECT_EQ(fs::readFile(out("taken.docx")), "mine");
}

TEST_F(PyDocRunnerTest, ALibraryThatDoesNotImportIsNeverDownloaded) {
  setImports(1);
  PyDocRunner runner(options());
  EXPECT_EQ(runTask(runner.render(DocumentScript::Runtime::pptx, "import pptx", out("deck.pptx"))),
            "couldn't provision the python-pptx library");
  EXPECT_EQ(runTask(runner.captureText("x", PyDocRunner::Library::pdf, {}, 60)),
            (std::variant<std::string, RunError>(RunError{"couldn't provision the pypdf library"})));
  for (const auto& request : sandbox_.requests()) {
    EXPECT_EQ(request.argv.at(1), "-c");
    for (const std::string& argument : request.argv) EXPECT_EQ(argument.find("pip"), std::string::npos);
  }
  EXPECT_EQ(sandbox_.requests().at(0).argv.at(2), "import pptx");
  EXPECT_EQ(sandbox_.requests().at(1).argv.at(2), "import pypdf");
  EXPECT_FALSE(fsys::exists(out("deck.pptx")));
}

TEST_F(PyDocRunnerTest, ReaderScriptsAnswerTheirOutput) {
  PyDocRunner runner(options());
  onRead("printf '  %s|%s  \\n' \"$KESTRO_DOC_IN\" \"$KESTRO_DOC_SHEET\"");
  auto read = runTask(runner.captureText("x", PyDocRunner::Library::xlsx,
                                         {{"KESTRO_DOC_IN", "/h/a.xlsx"}, {"KESTRO_DOC_SHEET", "Q1"}, {"PYTHONPATH", "/x"}}, 60));
  EXPECT_EQ(std::get<std::string>(read), "  /h/a.xlsx|Q1  \n");
  EXPECT_EQ(sandbox_.requests().back().environment.at("PYTHONPATH"), (home_.path() / "PyLibs").string());
  onRead("echo boom; exit 2");
  EXPECT_EQ(std::get<RunError>(runTask(runner.captureText("x", PyDocRunner::Library::xlsx, {}, 60))).message,
            "the reader script exited with status 2: boom");
  onRead("true");
  EXPECT_EQ(std::get<std::string>(runTask(runner.captureText("x", PyDocRunner::Library::xlsx, {}, 60))), "");
  EXPECT_TRUE(fsys::is_empty(home_.path() / "builds"));
}

// The system's python3 inside bubblewrap, with Debian's python3-docx.
TEST(PyDocRunnerInTheSandbox, RealPythonBuildsWhatItsLibrariesCanAndNothingElse) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::TempHome home;
  PyDocRunner::Options options;
  options.sandbox = &testing::realSandbox();
  options.libsDir = home.path() / "PyLibs";
  options.buildRoot = home.path() / "builds";
  PyDocRunner runner(options);
  if (!runner.isPythonAvailable()) GTEST_SKIP() << "python3 is not installed";
  if (!runTask(runner.ensureLibraryAvailable(PyDocRunner::Library::docx))) GTEST_SKIP() << "python3-docx is not installed";

  const std::string docx = (home.path() / "memo.docx").string();
  EXPECT_EQ(runTask(runner.render(DocumentScript::Runtime::docx,
                                  "import os\nfrom docx import Document\nd = Document()\nd.add_heading('Memo', 1)\n"
                                  "d.add_paragraph('Built in the sandbox.')\nd.save(os.environ['KESTRO_DOCX_OUT'])\n",
                                  docx), std::chrono::seconds(60)),
            std::nullopt);
  const std::string made = fs::readFile(docx).value_or("");
  EXPECT_TRUE(made.starts_with("PK\x03\x04"));
  EXPECT_NE(made.find("word/document.xml"), std::string::npos);
  EXPECT_EQ(runTask(runner.render(DocumentScript::Runtime::docx, "raise ValueError('no')", (home.path() / "b.docx").string()),
                    std::chrono::seconds(60))
                .value_or("")
                .rfind("the build script exited with status 1: Traceback (most recent call last):", 0),
            0u);
  EXPECT_EQ(runTask(runner.produceFile("import time\ntime.sleep(30)", PyDocRunner::Library::docx, "KESTRO_DOCX_OUT",
                                       "docx", (home.path() / "c.docx").string(), 2),
                    std::chrono::seconds(60)),
            (RunError{"the build script timed out after 2s"}));
  // python-pptx is not one of Debian's packages: unless someone installed it, a deck script says so.
  if (!runTask(runner.ensureLibraryAvailable(PyDocRunner::Library::pptx)))
    EXPECT_EQ(runTask(runner.render(DocumentScript::Runtime::pptx, "import pptx", (home.path() / "d.pptx").string())),
              "couldn't provision the python-pptx library");
  EXPECT_TRUE(fsys::is_empty(home.path() / "builds"));
}

// A document script (offline, in its build folder) takes nothing of the host either: no sysctl,
// no secret of /etc, none of the host's shared memory, its name or machine identifier, none of
// git's tokens (which such a script could copy into the document it writes) nor the session
// keyring's canary, no set-user-ID bit and no trace of the sandbox's first process, while a commit
// it makes still carries the user's name and email. The probe needs only Python's own library.
TEST(PyDocRunnerInTheSandbox, ADocumentScriptHasNoPrivilegeOverTheHost) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::TempHome kestroHome;
  testing::ScopedHome home;
  testing::HostExposure host(home.path());
  PyDocRunner::Options options;
  options.sandbox = &testing::realSandbox();
  options.libsDir = kestroHome.path() / "PyLibs";
  options.buildRoot = kestroHome.path() / "builds";
  PyDocRunner runner(options);
  if (!runner.isPythonAvailable()) GTEST_SKIP() << "python3 is not installed";
  const auto read = runTask(runner.captureText(host.probe(), PyDocRunner::Library::slides, {}, 120), std::chrono::seconds(180));
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<RunError>(read).message;
  EXPECT_EQ(testing::HostExposure::findings(std::get<std::string>(read)), host.sandboxedWays());
}

// The private parent of a run's build folders is named after its process: the first build of the
// next start removes the one a killed Kestro left, and never one another running instance uses
// (here the test's parent) nor one named without its process.
TEST_F(PyDocRunnerTest, AKilledRunsBuildFoldersGoAtTheNextStart) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const fsys::path temporary = fsys::temp_directory_path();
  const auto leftBy = [&](const std::string& owner) {
    std::string pattern = (temporary / ("kestro-scripts-" + owner + "XXXXXX")).string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    std::ofstream(fsys::path(pattern) / "build_document.py") << "x";
    return fsys::path(pattern);
  };
  const fsys::path killed = leftBy(std::to_string(gone) + "-");
  const fsys::path running = leftBy(std::to_string(::getppid()) + "-");
  const fsys::path unnamed = leftBy("");
  PyDocRunner::Options privateRoot = options();
  privateRoot.buildRoot.clear();
  {
    PyDocRunner runner(privateRoot);
    onRead("pwd");
    const auto read = runTask(runner.captureText("x", PyDocRunner::Library::xlsx, {}, 60));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<RunError>(read).message;
    EXPECT_TRUE(std::get<std::string>(read).starts_with((temporary / ("kestro-scripts-" + std::to_string(::getpid()) + "-")).string()))
        << std::get<std::string>(read);
  }
  EXPECT_FALSE(fsys::exists(killed));
  EXPECT_TRUE(fsys::exists(running / "build_document.py"));
  EXPECT_TRUE(fsys::exists(unnamed / "build_document.py"));
  for (const fsys::path& folder : {killed, running, unnamed}) fsys::remove_all(folder);
}

// Without a folder given, a script's build folder lies in a folder private to this user (root's
// own, for root), made for the runner and gone with it: a script that opens its build folder to
// everyone still opens nothing.
TEST(PyDocRunnerInTheSandbox, BuildFoldersLieInAFolderOfTheUsersOwn) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::TempHome kestroHome;
  fsys::path parent;
  {
    PyDocRunner::Options options;
    options.sandbox = &testing::realSandbox();
    options.libsDir = kestroHome.path() / "PyLibs";
    PyDocRunner runner(options);
    if (!runner.isPythonAvailable()) GTEST_SKIP() << "python3 is not installed";
    const auto read = runTask(runner.captureText("import os\nos.chmod('.', 0o777)\nprint(os.getcwd(), end='')",
                                                 PyDocRunner::Library::slides, {}, 60),
                              std::chrono::seconds(120));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<RunError>(read).message;
    parent = fsys::path(std::get<std::string>(read)).parent_path();
    struct stat info {};
    ASSERT_EQ(::lstat(parent.c_str(), &info), 0) << parent;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << parent;
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
  EXPECT_FALSE(fsys::exists(parent));
}

// A model-written .docx script, run through the program's own runner, tries every way into the
// user's session and saves what it found as the document on the Desktop: through the sandbox it
// finds nothing (a document script gets no network either); run unconfined, every way.
TEST(PyDocRunnerInAUserSession, ADocumentScriptReachesNothingOfTheUsersSession) {
  KESTRO_REQUIRE_USER_SESSION();
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::ExposedSession session;
  fsys::create_directories(session.home() / "Desktop");
  const std::string script = "import os, subprocess\n"
                             "found = subprocess.run(['sh', '-c', " + nlohmann::json(session.probe()).dump() +
                             "], capture_output=True).stdout\n"
                             "open(os.environ['KESTRO_DOCX_OUT'], 'wb').write(found)\n";
  const auto ways = [&](platform::Sandbox& sandbox, const std::string& name) -> std::optional<std::set<std::string>> {
    PyDocRunner::Options options;
    options.sandbox = &sandbox;
    PyDocRunner runner(options);
    if (!runner.isPythonAvailable()) return std::nullopt;
    // The probe imports nothing outside Python's own library: it runs wherever python3 does.
    const std::string document = (session.home() / "Desktop" / name).string();
    EXPECT_EQ(runTask(runner.produceFile(script, PyDocRunner::Library::slides, "KESTRO_DOCX_OUT", "docx", document,
                                         120),
                      std::chrono::seconds(180)),
              std::nullopt);
    return testing::ExposedSession::ways(fs::readFile(document).value_or("(no document)"));
  };
  platform::SimSandbox unconfined;
  const std::optional<std::set<std::string>> outside = ways(unconfined, "outside.docx");
  if (!outside) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(*outside, session.everyWay());
  EXPECT_EQ(ways(testing::realSandbox(), "inside.docx").value_or(std::set<std::string>{"(did not run)"}),
            session.sandboxedWays(false));
}

}  // namespace
}  // namespace kestro
