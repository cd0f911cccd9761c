#pragma once
// Runs short Python scripts for document work, always inside the workspace sandbox (bubblewrap),
// without the network: a model-written script that builds a .docx, .xlsx or .pptx file
// (create_document's script seam), and the reader's extractor scripts that print a document's
// text. Each run gets a fresh build folder in the temporary folder, removed when the run ends;
// besides it a script sees the system, the library folder (read-only) and, for a reader, the one
// document it reads.
//
// Nothing is downloaded: a library counts as available when the system's python3 imports it
// (Debian's python3-docx, python3-openpyxl, python3-pypdf), and a script runs with only what is
// installed. python3's presence is probed once per runner (one per process), and libraries found
// importable are remembered for the runner's life.

#include <QCoro/QCoroTask>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/workspace/workspace_exec.h"
#include "core/documents/document_script.h"

namespace kestro {

namespace platform {
class Sandbox;
}

// create_document's runner of build scripts.
class DocumentScriptRunner {
 public:
  virtual ~DocumentScriptRunner() = default;
  virtual bool isPythonAvailable() = 0;
  // The run error (one lower-case sentence without a full stop), or nothing when the file was made.
  virtual QCoro::Task<std::optional<std::string>> render(DocumentScript::Runtime runtime, std::string script,
                                                         std::string path) = 0;
};

class PyDocRunner final : public DocumentScriptRunner {
 public:
  struct Library {
    std::string name;                   // its key in the ready set
    std::vector<std::string> packages;  // named in the provisioning error
    std::vector<std::string> modules;   // imported to test that it is usable

    static const Library docx;    // python-docx
    static const Library xlsx;    // openpyxl
    static const Library pptx;    // python-pptx
    static const Library pdf;     // pypdf
    static const Library slides;  // the standard library's zipfile and ElementTree
  };

  struct RunError {
    std::string message;
    friend bool operator==(const RunError&, const RunError&) = default;
  };

  struct Options {
    platform::Sandbox* sandbox = nullptr;  // absent: the process's bubblewrap sandbox
    std::vector<std::string> pythonCandidates{"/usr/bin/python3", "/usr/local/bin/python3"};
    std::string which = "/usr/bin/which";
    std::filesystem::path libsDir;    // empty: the support folder's PyLibs (PYTHONPATH of every script)
    // Where build folders are made. Empty: a folder private to this user in the temporary folder,
    // made for the runner and removed with it, so that a script that opens its own build folder
    // to everyone opens nothing (a root-run script's files are root's).
    std::filesystem::path buildRoot;
    // Added to every command's environment (a test's PATH with its own python3 first).
    std::map<std::string, std::string> environment;
  };

  PyDocRunner();
  explicit PyDocRunner(Options options);
  ~PyDocRunner() override;
  PyDocRunner(const PyDocRunner&) = delete;
  PyDocRunner& operator=(const PyDocRunner&) = delete;

  // The path of python3, or none; probed once, remembered (also when missing) for the runner's life.
  std::optional<std::string> detectPython();
  bool isPythonAvailable() override;
  // True when the library's modules import; remembered once true.
  QCoro::Task<bool> ensureLibraryAvailable(Library library);

  // Runs `script` as build_document.py with `outputEnvVar` naming "output.<extension>" in its build
  // folder, and moves the file it made to `destination` (never replacing anything there).
  QCoro::Task<std::optional<RunError>> produceFile(std::string script, Library library, std::string outputEnvVar,
                                                   std::string outputExtension, std::string destination,
                                                   int timeoutSeconds);
  // A document of the user's for a reader script: the open file (read from its start; the caller
  // keeps it open until the run ends) is copied into the run's build folder as `name`, and the
  // environment variable `variable` names the copy. The script reads what the caller checked,
  // whatever happens at the file's path meanwhile and whatever the sandbox shows of the home.
  struct Input {
    int fd = -1;
    std::string name;
    std::string variable;
  };

  // Runs `script` as read_document.py and answers its whole output.
  QCoro::Task<std::variant<std::string, RunError>> captureText(std::string script, Library library,
                                                               std::map<std::string, std::string> extraEnv,
                                                               int timeoutSeconds,
                                                               std::optional<Input> input = std::nullopt);

  QCoro::Task<std::optional<std::string>> render(DocumentScript::Runtime runtime, std::string script,
                                                 std::string path) override;

  const std::filesystem::path& libsDir() const { return options_.libsDir; }

 private:
  // Why no script can run with the library: python3 missing, the sandbox unable to run anything,
  // the library not importable.
  QCoro::Task<std::optional<RunError>> ready(Library library);
  // The folder build folders are made in, or why there is none.
  std::variant<std::filesystem::path, std::string> buildRoot();
  // A run of the staged script in its build folder, with the runner's environment.
  WorkspaceExec::Request scriptRun(const std::filesystem::path& folder, const std::string& script,
                                   int timeoutSeconds) const;

  Options options_;
  std::mutex detectLock_;
  std::optional<std::optional<std::string>> cachedPython_;
  std::mutex libraryLock_;
  std::set<std::string> readyLibraries_;
  std::mutex buildRootLock_;
  std::filesystem::path privateBuildRoot_;  // made here, removed with the runner
};

}  // namespace kestro
