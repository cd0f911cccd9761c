#pragma once
// The breadth-first name search behind the file search: reads each folder once with readdir,
// skips hidden entries and symbolic links, and keeps every path whose name holds all the query
// words. Plain C++ (no Qt) so that it can run on any thread and be measured on its own.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform {

struct DirectoryWalkResult {
  std::vector<std::string> paths;  // the first `maxPaths` matches
  std::uint64_t matches = 0;       // every match
  std::uint64_t entriesVisited = 0;
  bool stopped = false;  // `shouldStop` answered true before the walk was complete
};

// The query's words, lower-cased (split on white space); empty words are dropped.
std::vector<std::string> nameSearchWords(std::string_view query);
// Whether the name holds every word (letter case ignored); false when there are no words.
bool nameMatches(std::string_view name, const std::vector<std::string>& words);

// `shouldStop` is asked every few hundred entries; `maxPaths` bounds the paths kept (matches
// beyond it are still counted).
DirectoryWalkResult walkForNames(const std::string& root, const std::vector<std::string>& words,
                                 const std::function<bool()>& shouldStop, std::size_t maxPaths = 100000);

}  // namespace kestro::platform
