#pragma once
// A folder that lives as long as one piece of work (a conversion, a script run): made fresh and
// removed with everything in it when the object goes, whatever happened in between.

#include <filesystem>
#include <string>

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

}  // namespace kestro::fs
