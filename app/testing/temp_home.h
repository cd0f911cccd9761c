#pragma once
// A temporary KESTRO_HOME for one test: created empty, set in the environment, removed and the
// previous value restored afterwards, once every line the program's logs queued has been written.

#include <filesystem>
#include <optional>
#include <string>

namespace kestro::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace kestro::testing
