#pragma once
// A temporary KESTRO_HOME for one test: created empty, set in the environment, removed and the
// previous value restored afterwards, once every line the program's logs queued has been written.
// Before it goes, every regular file in it is searched for a canary secret (secret_canary.h): a
// test that let one reach a file fails, naming the file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The files under the home that hold a canary secret, by path relative to the home.
  std::vector<std::string> filesHoldingCanaries() const;

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// A temporary folder outside Kestro's own (a TempHome is its support folder, whose files are never
// a local MCP server's input): created empty, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestro::testing
