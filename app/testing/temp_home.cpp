#include "app/testing/temp_home.h"

#include "app/base/serial_queue.h"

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

TempHome::~TempHome() {
  // The program's logs write on their own queues; a line still queued for this home would create
  // the folder again after it was removed, and leave it behind.
  SerialQueue::barrierAll();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (previous_) setenv("KESTRO_HOME", previous_->c_str(), 1);
  else unsetenv("KESTRO_HOME");
}

}  // namespace kestro::testing
