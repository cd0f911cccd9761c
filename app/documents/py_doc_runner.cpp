/*
 * Runs document scripts with python3 in a sandbox and hands back either the file they build or the
 * text they print. Both kinds of run share one path: check that a run is possible, make a scratch
 * folder, stage the script in it, run it, and judge the result. A built file is then copied out
 * while the scratch folder still exists, since leaving the coroutine removes it. The python3
 * lookup, the libraries found importable and the private parent folder are kept between runs,
 * under a mutex apiece.
 */
#include "app/documents/py_doc_runner.h"

#include <QCoroFuture>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/workspace/workspace_exec.h"
#include "core/fs/atomic_file.h"
#include "core/fs/open_without_links.h"
#include "core/fs/scratch_folder.h"
#include "core/shell/support_folder.h"
#include "core/text/text.h"
#include "core/threads/sandbox_layout.h"
#include "platform/sandbox.h"

namespace kestro {

namespace fsys = std::filesystem;

const PyDocRunner::Library PyDocRunner::Library::docx{"docx", {"python-docx"}, {"docx"}};
const PyDocRunner::Library PyDocRunner::Library::xlsx{"xlsx", {"openpyxl"}, {"openpyxl"}};
const PyDocRunner::Library PyDocRunner::Library::pptx{"pptx", {"python-pptx"}, {"pptx"}};
const PyDocRunner::Library PyDocRunner::Library::pdf{"pdf", {"pypdf"}, {"pypdf"}};
// These modules come with Python itself, so the probe needs no added package. The package name
// serves the error text, here "couldn't provision the python3 library".
const PyDocRunner::Library PyDocRunner::Library::slides{"slides", {"python3"}, {"zipfile", "xml.etree.ElementTree"}};

namespace {

// Each run's private parent of the document scripts' build folders, in the temporary folder.
constexpr std::string_view kScriptsPrefix = "kestro-scripts-";

// The probe's limit is separate from the script's: a first render can wait up to 30 seconds here
// and then up to 90 for the build.
constexpr int kImportProbeSeconds = 30;
constexpr int kBuildSeconds = 90;

// stat follows links, so a python3 that links to a versioned binary qualifies. The regular-file
// test matters because a directory with its search bit set would also pass access.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Success is reported through `good`, not through an empty message. The order matters: the result
// holds a value only once ok() is true, and a timeout is reported without looking at the exit
// status. Status 2 with the output "boom\n" gives "the reader script exited with status 2: boom".
PyDocRunner::RunError judged(const WorkspaceExec::Result& result, int timeoutSeconds, std::string_view what,
                             bool& good) {
  good = false;
  if (!result.ok()) return {result.error().description()};
  if (result->timedOut) return {"the " + std::string(what) + " timed out after " + std::to_string(timeoutSeconds) + "s"};
  if (result->exitStatus != 0) {
    std::string message = "the " + std::string(what) + " exited with status " + std::to_string(result->exitStatus);
    const std::string output = text::trimmed(result->output);
    if (!output.empty()) message += ": " + output;
    return {message};
  }
  good = true;
  return {};
}

// A build folder of the run's own, removed with everything in it when the run ends.
std::string buildFolderName() {
  return "kestro-pydoc-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// writeAtomically answers an error or nothing, so an empty optional means the script was written.
bool stage(const std::string& script, const fsys::path& file) {
  return !fs::writeAtomically(file, script, fs::FileMode::Private).has_value();
}

// The file the script made: the expected output when it is a regular file, else the newest
// regular file of the wanted extension in the build folder (the first listed among equals). A
// symbolic link never qualifies: the script must not hand over a file it could not read itself.
std::optional<fsys::path> producedFile(const fsys::path& preferred, std::string_view extension, const fsys::path& folder) {
  struct stat info {};
  // lstat describes the link itself, where stat would describe its target and let a link to a
  // regular file pass.
  if (::lstat(preferred.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return preferred;
  std::error_code error;
  fsys::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::optional<fsys::path> best;
  timespec bestTime{};
  // extension() includes the dot, so one is added here. Both sides are lowercased: "Report.DOCX"
  // matches "docx".
  const std::string wanted = "." + text::lowercased(extension);
  for (const fsys::directory_entry& entry : entries) {
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (text::lowercased(entry.path().extension().string()) != wanted) continue;
    const timespec when = info.st_mtim;
    // Nanoseconds count only when the seconds are equal: 11.1 s is newer than 10.9 s although its
    // fraction is smaller. The strict comparisons keep the earlier entry on a tie.
    if (!best || when.tv_sec > bestTime.tv_sec || (when.tv_sec == bestTime.tv_sec && when.tv_nsec > bestTime.tv_nsec)) {
      best = entry.path();
      bestTime = when;
    }
  }
  return best;
}

// Copies the produced file to the destination as a new file (never replacing one), reading it
// without following a link.
std::optional<std::string> saveTo(const fsys::path& produced, const std::string& destination) {
  // The path is opened afresh after producedFile looked at it, so the checks are repeated on the
  // open descriptor. O_NOFOLLOW fails on a link in the last component, and O_NONBLOCK keeps the
  // open from waiting for a writer if the path is now a FIFO.
  const fs::OpenFile file(::open(produced.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::string(std::strerror(errno));
  struct stat info {};
  // fstat sets no errno for a file that is merely of the wrong kind, so EINVAL stands in for both
  // failures.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string(std::strerror(EINVAL));
  const auto error = fs::copyToNewFile(file.get(), destination, fs::FileMode::Default);
  if (!error) return std::nullopt;
  if (error->alreadyExists) return std::string("a file is already there");
  // produceFile already names the destination in its own message, so just the part after the last
  // ": " is kept: "a: b: c" becomes "c".
  const std::size_t colon = error->message.rfind(": ");
  return colon == std::string::npos ? error->message : error->message.substr(colon + 2);
}

}  // namespace

PyDocRunner::PyDocRunner() : PyDocRunner(Options{}) {}

PyDocRunner::PyDocRunner(Options options) : options_(std::move(options)) {
  // Both defaults are settled here, so later code uses libsDir and dereferences the sandbox
  // without checking. The runner does not own the sandbox, which must outlive it.
  if (options_.libsDir.empty()) options_.libsDir = supportFolder() / "PyLibs";
  if (options_.sandbox == nullptr) options_.sandbox = &WorkspaceExec::defaultSandbox();
}

PyDocRunner::~PyDocRunner() {
  std::error_code ignored;
  // A build root given in the options belongs to the caller and stays. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  if (!privateBuildRoot_.empty()) fsys::remove_all(privateBuildRoot_, ignored);
}

std::variant<fsys::path, std::string> PyDocRunner::buildRoot() {
  if (!options_.buildRoot.empty()) return options_.buildRoot;
  // Held through the cleanup and mkdtemp, so that two first runs at once share one folder. After a
  // failure the path stays empty and the next run tries again.
  std::lock_guard<std::mutex> guard(buildRootLock_);
  if (privateBuildRoot_.empty()) {
    // Named after this process, so that the next start removes what a killed Kestro left.
    const std::filesystem::path temporary = QDir::tempPath().toStdString();
    fs::removeFoldersOfGoneProcesses(temporary, kScriptsPrefix);
    // mkdtemp needs the six X's at the very end and overwrites them in place, hence a mutable
    // string. It creates the folder with mode 0700.
    std::string pattern = (temporary / (fs::nameOfThisProcess(kScriptsPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::string(std::strerror(errno));
    privateBuildRoot_ = pattern;
  }
  return privateBuildRoot_;
}

std::optional<std::string> PyDocRunner::detectPython() {
  // The lock is held for the whole lookup, so simultaneous callers wait for one answer. The lookup
  // blocks its thread, for up to about 11 seconds if `which` hangs.
  std::lock_guard<std::mutex> guard(detectLock_);
  // The outer optional says whether the lookup was done, the inner one whether python3 was found.
  if (cachedPython_) return *cachedPython_;
  std::optional<std::string> found;
  for (const std::string& candidate : options_.pythonCandidates)
    if (isExecutableFile(candidate)) {
      found = candidate;
      break;
    }
  if (!found && isExecutableFile(options_.which)) {
    QProcess which;
    QProcessEnvironment environment;
    // The environment holds this one variable, so the PATH Kestro was started with has no say in
    // what is found.
    environment.insert("PATH", WorkspaceCommand::searchPath);
    which.setProcessEnvironment(environment);
    which.setStandardErrorFile(QProcess::nullDevice());
    which.start(QString::fromStdString(options_.which), {"python3"});
    if (which.waitForFinished(10000) && which.exitStatus() == QProcess::NormalExit && which.exitCode() == 0) {
      const std::string path = text::trimmed(which.readAllStandardOutput().toStdString());
      if (!path.empty() && text::isValidUtf8(path)) found = path;
    } else {
      // Reached on a timeout, a failed start or a non-zero exit. The kill matters for the timeout;
      // on a process that has ended it does nothing.
      which.kill();
      which.waitForFinished(1000);
    }
  }
  cachedPython_ = found;
  return found;
}

bool PyDocRunner::isPythonAvailable() { return detectPython().has_value(); }

QCoro::Task<bool> PyDocRunner::ensureLibraryAvailable(Library library) {
  {
    // The lock is released before the co_await below: a coroutine may resume on another thread,
    // and a std::mutex must be unlocked by the thread that locked it. Two callers may therefore
    // both probe, which is harmless because inserting a name twice changes nothing.
    std::lock_guard<std::mutex> guard(libraryLock_);
    if (readyLibraries_.count(library.name)) co_return true;
  }
  if (!detectPython()) co_return false;
  std::error_code ignored;
  fsys::create_directories(options_.libsDir, ignored);
  std::vector<std::string> imports;
  for (const std::string& module : library.modules) imports.push_back("import " + module);
  WorkspaceExec::Request request;
  // For slides this is "import zipfile; import xml.etree.ElementTree". The command is plain
  // "python3", looked up when it runs; the path from detectPython serves just to show that one
  // exists.
  request.argv = {"python3", "-c", text::join(imports, "; ")};
  request.projectDir = options_.libsDir;
  request.timeoutSeconds = kImportProbeSeconds;
  request.network = false;
  request.extraEnv = options_.environment;
  request.extraEnv["PYTHONPATH"] = options_.libsDir.string();
  const WorkspaceExec::Result probe = co_await WorkspaceExec::run(std::move(request), *options_.sandbox);
  // A failure is not remembered, so a library installed later is found by the next call.
  if (!probe.ok() || probe->timedOut || probe->exitStatus != 0) co_return false;
  std::lock_guard<std::mutex> guard(libraryLock_);
  readyLibraries_.insert(library.name);
  co_return true;
}

QCoro::Task<std::optional<PyDocRunner::RunError>> PyDocRunner::ready(Library library) {
  if (!detectPython()) co_return RunError{"python3 isn't available on this computer"};
  // Never outside the sandbox: without it, nothing runs (and no import probe is mistaken for a
  // missing library).
  if (std::optional<std::string> reason = options_.sandbox->unavailableReason(false))
    co_return RunError{"Couldn't start the sandboxed command: " + *reason};
  // A probe that timed out or could not run gives this same message, not just a failed import.
  if (!co_await ensureLibraryAvailable(library))
    co_return RunError{"couldn't provision the " + text::join(library.packages, " / ") + " library"};
  co_return std::nullopt;
}

WorkspaceExec::Request PyDocRunner::scriptRun(const std::filesystem::path& folder, const std::string& script,
                                              int timeoutSeconds) const {
  // The callers add their own variables to this request afterwards, so theirs win over the
  // runner's environment.
  WorkspaceExec::Request request;
  request.argv = {"python3", script};
  request.projectDir = folder;
  request.timeoutSeconds = timeoutSeconds;
  // A document script reads its libraries and writes its build folder; it never needs the
  // network, and gets none.
  request.network = false;
  request.readOnly = {options_.libsDir.string()};
  request.extraEnv = options_.environment;
  return request;
}

QCoro::Task<std::optional<PyDocRunner::RunError>> PyDocRunner::produceFile(std::string script, Library library,
                                                                           std::string outputEnvVar,
                                                                           std::string outputExtension,
                                                                           std::string destination, int timeoutSeconds) {
  if (std::optional<RunError> error = co_await ready(library)) co_return error;
  const std::variant<fsys::path, std::string> root = buildRoot();
  if (const auto* why = std::get_if<std::string>(&root)) co_return RunError{"couldn't create a build directory: " + *why};
  // Lives in the coroutine's frame, so the folder outlasts the awaited run and is removed at
  // whichever co_return comes next.
  const fs::ScratchFolder folder(std::get<fsys::path>(root), buildFolderName());
  if (folder.path().empty()) co_return RunError{"couldn't create a build directory: " + folder.error()};
  const fsys::path expected = folder.path() / ("output." + outputExtension);
  if (!stage(script, folder.path() / "build_document.py")) co_return RunError{"couldn't stage the build script"};
  WorkspaceExec::Request request = scriptRun(folder.path(), "build_document.py", timeoutSeconds);
  request.extraEnv["PYTHONPATH"] = options_.libsDir.string();
  request.extraEnv[outputEnvVar] = expected.string();
  const WorkspaceExec::Result result = co_await WorkspaceExec::run(std::move(request), *options_.sandbox);
  bool good = false;
  RunError error = judged(result, timeoutSeconds, "build script", good);
  // A script that fails has its file discarded with the folder, even if it wrote a complete one.
  if (!good) co_return error;
  const std::optional<fsys::path> produced = producedFile(expected, outputExtension, folder.path());
  if (!produced)
    co_return RunError{"the script ran but wrote no ." + outputExtension + " (write it to the path in $" + outputEnvVar + ")"};
  if (std::optional<std::string> why = saveTo(*produced, destination))
    co_return RunError{"couldn't save the file to " + destination + ": " + *why};
  co_return std::nullopt;
}

QCoro::Task<std::variant<std::string, PyDocRunner::RunError>> PyDocRunner::captureText(
    std::string script, Library library, std::map<std::string, std::string> extraEnv, int timeoutSeconds,
    std::optional<Input> input) {
  if (std::optional<RunError> error = co_await ready(library)) co_return *error;
  const std::variant<fsys::path, std::string> root = buildRoot();
  if (const auto* why = std::get_if<std::string>(&root)) co_return RunError{"couldn't create a build directory: " + *why};
  const fs::ScratchFolder folder(std::get<fsys::path>(root), buildFolderName());
  if (folder.path().empty()) co_return RunError{"couldn't create a build directory: " + folder.error()};
  if (!stage(script, folder.path() / "read_document.py")) co_return RunError{"couldn't stage the reader script"};
  WorkspaceExec::Request request = scriptRun(folder.path(), "read_document.py", timeoutSeconds);
  // Later assignments win: the caller's variables replace the runner's, the input's variable
  // replaces the caller's, and PYTHONPATH, set last, cannot be changed by either.
  for (auto& [name, value] : extraEnv) request.extraEnv[name] = std::move(value);
  if (input) {
    const fsys::path copy = folder.path() / input->name;
    // A large document takes a moment to copy: off the caller's thread.
    QFuture<std::optional<fs::NewFileError>> copying =
        QtConcurrent::run([fd = input->fd, copy] { return fs::copyToNewFile(fd, copy, fs::FileMode::Private); });
    const std::optional<fs::NewFileError> failed = co_await copying;
    if (failed) co_return RunError{"couldn't copy the document for the reader script"};
    request.extraEnv[input->variable] = copy.string();
  }
  request.extraEnv["PYTHONPATH"] = options_.libsDir.string();
  const WorkspaceExec::Result result = co_await WorkspaceExec::run(std::move(request), *options_.sandbox);
  bool good = false;
  RunError error = judged(result, timeoutSeconds, "reader script", good);
  if (!good) co_return error;
  // Passed on untrimmed, since leading and trailing space may belong to the document's text. Empty
  // output is a success.
  co_return result->output;
}

QCoro::Task<std::optional<std::string>> PyDocRunner::render(DocumentScript::Runtime runtime, std::string script,
                                                            std::string path) {
  // The docx settings also serve a runtime that matches neither branch below. The variable name is
  // a contract with the script, which reads its output path from it.
  Library library = Library::docx;
  std::string variable = "KESTRO_DOCX_OUT";
  std::string extension = "docx";
  if (runtime == DocumentScript::Runtime::pptx) {
    library = Library::pptx;
    variable = "KESTRO_PPTX_OUT";
    extension = "pptx";
  } else if (runtime == DocumentScript::Runtime::xlsx) {
    library = Library::xlsx;
    variable = "KESTRO_XLSX_OUT";
    extension = "xlsx";
  }
  const std::optional<RunError> error =
      co_await produceFile(std::move(script), library, variable, extension, std::move(path), kBuildSeconds);
  if (error) co_return error->message;
  co_return std::nullopt;
}

}  // namespace kestro
