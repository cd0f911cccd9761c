#include "core/fs/scratch_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestro::fs {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  const std::filesystem::path folder = parent / name;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  path_ = folder;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kestro::fs
