/*
 * Finds files and folders below a root whose names contain all the given words, ignoring case.
 * nameSearchWords() prepares the words, and both nameMatches() and walkForNames() rely on them
 * being lower-cased already. The walk goes breadth first through a queue of folders, so shallow
 * matches come before deeper ones, and it skips whatever it can't open.
 */
#include "platform/linux/directory_walk.h"

#include "core/text/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace kestro::platform {

namespace {

bool isAscii(std::string_view s) {
  // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
  // negative.
  for (const unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Lower-cases into `out` without allocating for ASCII names (nearly all of them).
void lowerName(std::string_view name, std::string& out) {
  if (isAscii(name)) {
    out.assign(name);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    out = text::lowercased(name);
  }
}

}  // namespace

std::vector<std::string> nameSearchWords(std::string_view query) {
  std::vector<std::string> words;
  for (const auto& word : text::splitWhitespace(query)) words.push_back(text::lowercased(word));
  return words;
}

bool nameMatches(std::string_view name, const std::vector<std::string>& words) {
  // Without words the loop below would accept every name.
  if (words.empty()) return false;
  std::string lowered;
  lowerName(name, lowered);
  for (const auto& word : words) {
    if (lowered.find(word) == std::string::npos) return false;
  }
  return true;
}

DirectoryWalkResult walkForNames(const std::string& root, const std::vector<std::string>& words,
                                 const std::function<bool()>& shouldStop, std::size_t maxPaths) {
  DirectoryWalkResult result;
  if (words.empty()) return result;
  std::deque<std::string> folders{root};
  std::string lowered;
  std::uint32_t sinceCheck = 0;
  while (!folders.empty()) {
    const std::string folder = std::move(folders.front());
    folders.pop_front();
    // O_NOFOLLOW: a folder that was swapped for a link after it was listed is not entered.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // On success the stream owns `fd` and closedir() closes it; only on failure must it be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || name.front() == '.') continue;  // ".", "..", and hidden entries
      ++result.entriesVisited;
      // The count runs on across folders, so `shouldStop` is asked once per 256 visible entries,
      // however small the folders are.
      if (++sinceCheck >= 256) {
        sinceCheck = 0;
        if (shouldStop && shouldStop()) {
          result.stopped = true;
          ::closedir(dir);
          return result;
        }
      }
      unsigned char type = entry->d_type;
      // Some file systems don't fill in the type, so it is looked up without following links.
      // Anything neither folder nor link passes as a regular file.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      // Links are neither matched nor entered, which keeps the walk out of link cycles.
      if (type == DT_LNK) continue;
      const bool isFolder = type == DT_DIR;
      bool matched = true;
      lowerName(name, lowered);
      for (const auto& word : words) {
        if (lowered.find(word) == std::string::npos) {
          matched = false;
          break;
        }
      }
      if (matched || isFolder) {
        std::string path = folder;
        // Root "/" gives "/etc", not "//etc".
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
        if (matched) {
          ++result.matches;
          // Matches are counted beyond the limit: with `maxPaths` 2 and five hits, `matches` is 5
          // and `paths` holds 2.
          if (result.paths.size() < maxPaths) result.paths.push_back(path);
        }
        // Moved last, after a match has copied it. A matching folder is still searched.
        if (isFolder) folders.push_back(std::move(path));
      }
    }
    ::closedir(dir);
  }
  return result;
}

}  // namespace kestro::platform
