#pragma once
// For tests only. WithoutFileOverride lets a test that runs as root see the permission errors an
// ordinary user gets. Root reads a mode-000 file through CAP_DAC_OVERRIDE; while an instance lives, the
// calling thread runs without that capability (and CAP_DAC_READ_SEARCH). For other users it
// does nothing. Capabilities are per thread: the code under test must run on this thread.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/fs/atomic_file.h"

namespace kestro::fs {

class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutFileOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// The odd things a user (or a crash, or a mistake) can leave at a store's path.
enum class OddFile { fifo, folder, unreadable };

// Puts `odd` at `path`; an unreadable file holds `content`. False when it could not.
inline bool placeOddFile(const std::filesystem::path& path, OddFile odd, std::string_view content = "{}") {
  std::error_code ec;
  switch (odd) {
    case OddFile::fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case OddFile::folder: return std::filesystem::create_directories(path / "inside", ec);
    case OddFile::unreadable: return !writeAtomically(path, content) && ::chmod(path.c_str(), 0) == 0;
  }
  return false;
}

inline const char* describe(OddFile odd) {
  switch (odd) {
    case OddFile::fifo: return "fifo";
    case OddFile::folder: return "folder";
    case OddFile::unreadable: return "mode 000";
  }
  return "";
}

}  // namespace kestro::fs
