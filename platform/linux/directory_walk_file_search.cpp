/*
 * Runs the folder walk on a thread pool and hands its outcome back through a coroutine, folding
 * the request's time limit and its optional stop flag into the single question that the walk asks.
 */
#include "platform/file_search.h"
#include "platform/linux/directory_walk.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestro::platform {

namespace {

class DirectoryWalkFileSearch final : public FileSearch {
 public:
  QCoro::Task<FileSearchResult> search(FileSearchRequest request) override {
    auto future = QtConcurrent::run([request = std::move(request)] {
      // The clock starts when the task runs, so waiting for a free pool thread does not use up the
      // limit.
      const auto deadline = std::chrono::steady_clock::now() + request.timeLimit;
      const auto walked = walkForNames(request.root, nameSearchWords(request.query), [deadline, stop = request.stop] {
        return (stop && stop->load()) || std::chrono::steady_clock::now() >= deadline;
      });
      FileSearchResult result;
      result.paths = walked.paths;
      result.totalMatches = static_cast<std::size_t>(walked.matches);
      // A raised stop flag and a passed deadline both arrive here as timedOut.
      result.timedOut = walked.stopped;
      return result;
    });
    co_return co_await future;
  }
};

}  // namespace

std::unique_ptr<FileSearch> makeDirectoryWalkFileSearch() { return std::make_unique<DirectoryWalkFileSearch>(); }

}  // namespace kestro::platform
