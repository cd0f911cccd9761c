#pragma once
// Fake command-line programs for tests of code that runs child processes: each is a shell
// script in a test's folder that records its arguments (NUL separated, so that line feeds and
// empty values survive) and then runs the body the test gives it.

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace kestro::testing {

class FakePrograms {
 public:
  // The folder must exist and outlive the programs (a TempHome's, say).
  explicit FakePrograms(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // An executable script `name` that records its arguments, then runs `body` (shell).
  QString write(const std::string& name, const std::string& body) const;
  // A path where no program is.
  QString missing(const std::string& name) const;

  // The arguments of the last run of any of the programs; false/empty when none ran.
  bool ran() const;
  std::vector<std::string> recordedArguments() const;
  void forget() const;

  // A shell line that saves the script's own process id, and whether that process is gone since.
  std::string savePidLine() const;
  bool savedProcessGone() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace kestro::testing
