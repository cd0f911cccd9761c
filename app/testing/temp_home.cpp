#include "app/testing/temp_home.h"

#include "app/base/serial_queue.h"
#include "app/testing/secret_canary.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>
#include <stdexcept>

namespace kestro::testing {

TempHome::TempHome() {
  if (const char* old = std::getenv("KESTRO_HOME")) previous_ = old;
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  setenv("KESTRO_HOME", path_.c_str(), 1);
}

std::vector<std::string> TempHome::filesHoldingCanaries() const {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only regular files: a FIFO a test left would block the read.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string carry;
    std::vector<char> block(1 << 20);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      std::string window = carry + std::string(block.data(), static_cast<std::size_t>(in.gcount()));
      if (holdsCanary(window)) {
        found.push_back(std::filesystem::relative(it->path(), path_, ec).string());
        break;
      }
      // A marker cut at the block's end is found with the next block.
      carry = window.substr(window.size() - std::min(window.size(), kCanaryMarker.size()));
    }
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
