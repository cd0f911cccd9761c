#pragma once
// Where a test's data files are, however and from wherever the test executable is started: the
// build writes a "source_folder" file beside each test executable holding the module's source
// folder and, on the next line, the source tree's root. (Not compile definitions: the paths differ
// between clones and would make every test file miss the compile cache.)

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kestro::testing {

struct SourceFolders {
  std::filesystem::path module;  // the test's own source folder
  std::filesystem::path root;    // the source tree
};

// Where a test leaves pictures for a person to look at: "pictures" beside its executable, in the
// build folder (never the folder it was started from, which may be the source tree). Made when
// missing.
inline std::filesystem::path picturesFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "pictures";
  std::filesystem::create_directories(folder, ec);
  return folder;
}

inline SourceFolders sourceFolders() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::ifstream file(exe.parent_path() / "source_folder");
  std::string module, root;
  std::getline(file, module);
  std::getline(file, root);
  return {module, root};
}

}  // namespace kestro::testing
