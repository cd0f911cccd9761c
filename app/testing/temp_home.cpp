#include "app/testing/temp_home.h"

#include "app/base/serial_queue.h"
#include "app/testing/secret_canary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kestro::testing {

TempHome::TempHome() {
  if (const char* old = std::getenv("KESTRO_HOME")) previous_ = old;
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  setenv("KESTRO_HOME", path_.c_str(), 1);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-folder-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Whether the file holds a canary. Only the file's data is read: a hole (a test's sparse file of
// gigabytes, say) reads as zeros and cannot hold one, and reading it would take minutes in the
// sanitized builds.
bool fileHoldsCanary(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::vector<char> buffer(kCanaryMarker.size() + (1 << 20));
  bool found = false;
  off_t position = 0;
  while (!found && position < size) {
    off_t start = ::lseek(fd, position, SEEK_DATA);
    if (start < 0 && errno == ENXIO) break;  // only a hole is left
    if (start < 0) start = position;         // a file system that cannot tell: all of it is data
    off_t end = ::lseek(fd, start, SEEK_HOLE);
    if (end < 0 || end > size) end = size;
    // A marker cut at a block's end is found with the next block; none spans a hole.
    std::size_t carry = 0;
    for (off_t at = start; !found && at < end;) {
      const std::size_t room = buffer.size() - carry;
      const ssize_t got = ::pread(fd, buffer.data() + carry, std::min<off_t>(static_cast<off_t>(room), end - at), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        end = at;
        break;
      }
      at += got;
      const std::size_t filled = carry + static_cast<std::size_t>(got);
      found = holdsCanary(std::string_view(buffer.data(), filled));
      carry = std::min(filled, kCanaryMarker.size());
      std::memmove(buffer.data(), buffer.data() + filled - carry, carry);
    }
    position = std::max(end, start + 1);
  }
  ::close(fd);
  return found;
}

}  // namespace

std::vector<std::string> TempHome::filesHoldingCanaries() const {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only regular files: a FIFO a test left would block the read.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (fileHoldsCanary(it->path())) found.push_back(std::filesystem::relative(it->path(), path_, ec).string());
  }
  return found;
}

TempHome::~TempHome() {
  // The program's logs write on their own queues; a line still queued for this home would create
  // the folder again after it was removed, and leave it behind.
  SerialQueue::barrierAll();
  for (const std::string& file : filesHoldingCanaries()) {
    ADD_FAILURE() << "A canary secret was written to " << file << " in the test's home.";
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (previous_) setenv("KESTRO_HOME", previous_->c_str(), 1);
  else unsetenv("KESTRO_HOME");
}

}  // namespace kestro::testing
