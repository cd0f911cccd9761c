#pragma once
// A folder that lives as long as one piece of work (a conversion, a script run): made fresh and
// removed with everything in it when the object goes, whatever happened in between.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::fs {

class ScratchFolder {
 public:
  // Makes parent/name, private to this user (missing parents are made too). A name that is
  // already taken is not reused: path() is then empty and error() says why.
  ScratchFolder(const std::filesystem::path& parent, const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// Folders that outlive a piece of work by design (a run's whole life) are named after the process
// that made them, "<prefix><pid>-…", so that one a killed Kestro left behind can be told from one
// another running instance still uses. This is the start of such a name for this process.
std::string nameOfThisProcess(std::string_view prefix);

// Removes this user's parent/<prefix><pid>-… folders whose process is gone (a reused number keeps
// its folder: never another's work). A folder named without its process, as older versions made
// them, is taken once it has not changed for `unnamedAfter`, and never when that is not given.
void removeFoldersOfGoneProcesses(const std::filesystem::path& parent, std::string_view prefix,
                                  std::optional<std::chrono::seconds> unnamedAfter = std::nullopt);

}  // namespace kestro::fs
