#pragma once
// The skills in force: the built-in ones shipped in the resources' "Skills" folder and the user's
// own in the support folder's "Skills" folder, where a user skill with the same id as a built-in
// one replaces it.
//
// The built-in list is read once per catalog. The user folder is listed on every call (names and
// modification times only); its files are parsed again only when that fingerprint changes. Safe
// to use from any thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skills/skill.h"

namespace kestro {

class SkillCatalog {
 public:
  // userDirectory absent: the support folder's "Skills", looked up on every call.
  explicit SkillCatalog(std::filesystem::path bundledDirectory,
                        std::optional<std::filesystem::path> userDirectory = std::nullopt);
  SkillCatalog(const SkillCatalog&) = delete;
  SkillCatalog& operator=(const SkillCatalog&) = delete;

  // The process-wide catalog over the default folders.
  static SkillCatalog& shared();
  // $KESTRO_RESOURCES_DIR/Skills when that is set, else the build's resources folder.
  static std::filesystem::path defaultBundledDirectory();

  // Built-in skills in file-name order, read on first use.
  const std::vector<Skill>& bundled() const;
  std::filesystem::path userSkillsDirectory() const;
  // The user's valid skills in file-name order; a missing or unreadable folder gives none.
  std::vector<Skill> userSkills() const;
  // Built-in skills no user skill replaces, then every user skill.
  std::vector<Skill> all() const;

  // One skill file's text, or nothing when it is not a valid skill.
  static std::optional<Skill> parse(std::string_view fileText);
  // A comma-separated value: pieces trimmed of spaces and tabs, lower-cased, empty ones dropped.
  static std::vector<std::string> csv(const std::optional<std::string>& value);

 private:
  struct UserCache {
    std::filesystem::path directory;
    std::string fingerprint;
    std::vector<Skill> skills;
  };

  std::filesystem::path bundledDirectory_;
  std::optional<std::filesystem::path> userDirectory_;
  mutable std::once_flag bundledOnce_;
  mutable std::vector<Skill> bundled_;
  mutable std::mutex userCacheLock_;
  mutable std::optional<UserCache> userCache_;
};

}  // namespace kestro
