#pragma once
// Which documents an application has open, as its process shows them: the files it holds open
// now and the files it was started with. Linux viewers expose no "front document" to other
// programs, so the smart reader finds the PDF a viewer shows this way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

class OpenDocuments {
 public:
  virtual ~OpenDocuments() = default;
  // Absolute paths of the existing regular files named "*.pdf" (any letter case) that the
  // process holds open, the most recently opened first, then those named on its command line
  // (paths or file:// addresses, relative ones taken from its working folder), in order; each
  // once. Empty when the process cannot be read.
  virtual std::vector<std::string> pdfFiles(std::int64_t pid) = 0;
};

// /proc/<pid>/fd, /proc/<pid>/cmdline and /proc/<pid>/cwd.
std::unique_ptr<OpenDocuments> makeSystemOpenDocuments();

}  // namespace kestro::platform
