#pragma once
// Finding the user's files by name: every word of the query must appear in the file's name
// (letter case ignored). The query is data, never an option or a pattern: "-rf" finds
// "-rf notes.txt". The search is bounded by a time limit; what was found before the limit
// passed is kept.

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

struct FileSearchRequest {
  std::string query;
  std::string root;  // the folder searched, with everything below it (the home folder)
  std::chrono::milliseconds timeLimit{8000};
  // Set (from any thread) to stop the search early, as if its time were up; may be null.
  std::shared_ptr<std::atomic<bool>> stop;
};

struct FileSearchResult {
  std::vector<std::string> paths;  // absolute, in the order found (nearest folders first)
  std::size_t totalMatches = 0;    // at least paths.size(); more when the kept list is capped
  bool timedOut = false;           // the limit passed before the search was complete
  std::string error;               // not empty when the search could not run at all
};

class FileSearch {
 public:
  virtual ~FileSearch() = default;
  virtual QCoro::Task<FileSearchResult> search(FileSearchRequest request) = 0;
};

// A breadth-first walk of the root on a worker thread: hidden entries (names starting with ".")
// and symbolic links are skipped, so the walk never leaves the root or loops.
std::unique_ptr<FileSearch> makeDirectoryWalkFileSearch();

}  // namespace kestro::platform
