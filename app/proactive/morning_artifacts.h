#pragma once
// What a morning card's Open may hand to the desktop. A card's artifact comes from an unattended
// overnight run (or from the cards file, which anything can write), so it is never opened just
// because it names something: only what every Open may hand over (platform::judgeOpen: an
// http(s) address with a host, or a file in the home folder or the coding workspace that the
// desktop types as a document), and of files only those the assistant itself created (a document
// it wrote, or a file in its coding workspace). Such files are recorded when the overnight run's
// result is merged into the store, with their device, inode, size and modification time, in
// "morning-artifacts.json" (private, in the support folder), so that the check still holds after
// a relaunch and a file swapped in meanwhile is not opened. Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/tools/open_rule.h"

namespace kestro {

class MorningArtifacts {
 public:
  static constexpr const char* fileName = "morning-artifacts.json";
  static constexpr std::size_t maxEntries = 200;

  // `createdByAssistant` answers whether the assistant made the file at a standardised absolute
  // path (CreatedDocuments); files below `workspaceRoot` (its coding workspace) count as made
  // by it too.
  MorningArtifacts(std::filesystem::path file, std::function<bool(const std::string& path)> createdByAssistant,
                   std::filesystem::path workspaceRoot, PrivateFiles::Places places = PrivateFiles::thisProcess());

  // Records the artifact of a built card when it names a regular file the assistant created;
  // true when it did.
  bool record(const std::string& artifact);
  // The address to hand to the desktop: what the Open rule lets through, of files only a recorded
  // one that is still that very file; else the sentence saying why nothing opens (another scheme,
  // a system file, a program, a file the assistant did not make or that changed since).
  OpenRule::Verdict openTarget(const std::string& artifact) const;

  // The absolute, standardised path an artifact names (a path, or a "file://" address), if any.
  static std::optional<std::string> localPath(const std::string& artifact);

 private:
  struct Entry {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Entry&) const = default;
  };
  static std::optional<Entry> identify(const std::string& path);
  bool inWorkspace(const std::string& path) const;
  void persist();  // lock held

  std::filesystem::path file_;
  std::function<bool(const std::string&)> createdByAssistant_;
  std::filesystem::path workspaceRoot_;
  PrivateFiles::Places places_;  // the coding workspace among its output folders
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool writable_ = true;
};

}  // namespace kestro
