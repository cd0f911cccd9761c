/*
 * Loads skills from the markdown files of two folders and merges them into one list. A folder is
 * listed and sorted by name, then each file is read and parsed, and one that fails either step is
 * left out without an error. The built-in list is filled once and only read afterwards, so readers
 * need no lock; the user's list sits in a cache behind a mutex, keyed by folder and fingerprint.
 * The merged list is built from these two on each call.
 */
#include "core/skills/skill_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include "core/fs/atomic_file.h"
#include "core/shell/resources_folder.h"
#include "core/shell/support_folder.h"
#include "core/text/text.h"

namespace kestro {

namespace stdfs = std::filesystem;

namespace {

struct ListedFile {
  stdfs::path path;
  std::string name;
  double modified = 0;  // seconds since 1970; 0 when it cannot be read
};

std::optional<std::string> readUtf8(const stdfs::path& path) {
  // Only regular files, opened without blocking: a FIFO named like a skill must not hang.
  std::optional<std::string> content = kestro::fs::readFile(path);
  if (!content || !text::isValidUtf8(*content)) return std::nullopt;
  return content;
}

// stat follows symbolic links, so a linked skill file reports the time of its target. On failure
// the file stays in the listing with time 0.
double modificationSeconds(const stdfs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// The ".md" entries of a folder (not its subfolders, not hidden ones), sorted by file name.
std::vector<ListedFile> listSkillFiles(const stdfs::path& directory, bool withDates) {
  std::vector<ListedFile> files;
  std::error_code ec;
  stdfs::directory_iterator it(directory, ec);
  // A folder that is missing or cannot be opened counts as an empty one.
  if (ec) return files;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const stdfs::path& path = it->path();
    std::string name = path.filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (text::asciiLower(path.extension().string()) != ".md") continue;
    files.push_back({path, std::move(name), withDates ? modificationSeconds(path) : 0});
  }
  // Directory order is unspecified, so without the sort the same files could give another
  // fingerprint and another skill order. Names compare by bytes: "Another.MD" comes before
  // "mine.md".
  std::sort(files.begin(), files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return files;
}

std::string fingerprintOf(const std::vector<ListedFile>& files) {
  std::string out;
  for (const auto& file : files) {
    if (!out.empty()) out += '|';
    out += file.name;
    out += ':';
    char number[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so two different times never look alike. An entry reads like "habit.md:1700000000.5".
    const auto result = std::to_chars(number, number + sizeof number, file.modified);
    out.append(number, result.ptr);
  }
  return out;
}

std::vector<Skill> parseFiles(const std::vector<ListedFile>& files) {
  std::vector<Skill> skills;
  for (const auto& file : files) {
    const auto content = readUtf8(file.path);
    if (!content) continue;
    if (auto skill = SkillCatalog::parse(*content)) skills.push_back(std::move(*skill));
  }
  return skills;
}

std::string trimSpacesAndTabs(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

SkillCatalog::SkillCatalog(stdfs::path bundledDirectory, std::optional<stdfs::path> userDirectory)
    : bundledDirectory_(std::move(bundledDirectory)), userDirectory_(std::move(userDirectory)) {}

SkillCatalog& SkillCatalog::shared() {
  static SkillCatalog catalog(defaultBundledDirectory());
  return catalog;
}

stdfs::path SkillCatalog::defaultBundledDirectory() { return resourcesFolder() / "Skills"; }

const std::vector<Skill>& SkillCatalog::bundled() const {
  // Concurrent first callers wait here until the list is filled. Nothing writes bundled_ after
  // that, so the returned reference stays good as long as the catalog. Dates are not read because
  // this list has no fingerprint.
  std::call_once(bundledOnce_, [this] { bundled_ = parseFiles(listSkillFiles(bundledDirectory_, false)); });
  return bundled_;
}

stdfs::path SkillCatalog::userSkillsDirectory() const {
  if (userDirectory_) return *userDirectory_;
  return supportFolder() / "Skills";
}

// Returns a copy, since a later call from another thread may replace the cache.
std::vector<Skill> SkillCatalog::userSkills() const {
  // The listing and the fingerprint are made before the lock; reading and parsing under it.
  const stdfs::path directory = userSkillsDirectory();
  const auto files = listSkillFiles(directory, true);
  const std::string fingerprint = fingerprintOf(files);
  std::lock_guard lock(userCacheLock_);
  // The folder is compared too, because the default one is looked up anew on every call and may
  // change.
  if (userCache_ && userCache_->directory == directory && userCache_->fingerprint == fingerprint) {
    return userCache_->skills;
  }
  // The fingerprint is older than the contents read here. If a file is saved in between with a new
  // time, the next listing differs and the folder is parsed again.
  userCache_ = UserCache{directory, fingerprint, parseFiles(files)};
  return userCache_->skills;
}

std::vector<Skill> SkillCatalog::all() const {
  std::vector<Skill> user = userSkills();
  if (user.empty()) return bundled();
  std::vector<std::string> userIds;
  for (const auto& skill : user) userIds.push_back(skill.id);
  std::vector<Skill> out;
  for (const auto& skill : bundled()) {
    if (std::find(userIds.begin(), userIds.end(), skill.id) == userIds.end()) out.push_back(skill);
  }
  // User skills go last, even those that replace a built-in one. The router breaks ties by this
  // order.
  out.insert(out.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  return out;
}

// The views below point into `source`, which must outlive them.
std::optional<Skill> SkillCatalog::parse(std::string_view fileText) {
  const std::string source = text::replaceAll(fileText, "\r\n", "\n");
  constexpr std::string_view kOpening = "---\n";
  if (source.compare(0, kOpening.size(), kOpening) != 0) return std::nullopt;
  const std::string_view afterOpening = std::string_view(source).substr(kOpening.size());
  // The first such line closes the front matter, so later "---" rules stay in the body.
  const auto closing = afterOpening.find("\n---\n");
  if (closing == std::string_view::npos) return std::nullopt;
  const std::string_view frontMatter = afterOpening.substr(0, closing);
  const std::string_view rest = afterOpening.substr(closing + 5);

  std::map<std::string, std::string> entries;
  for (const auto& line : text::split(frontMatter, '\n')) {
    // Only the first colon splits: "name: Plan: week" gives the value "Plan: week".
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = text::lowercased(text::trimmedWhitespace(std::string_view(line).substr(0, colon)));
    if (key.empty()) continue;
    // A repeated key overwrites the earlier value.
    entries[std::move(key)] = trimSpacesAndTabs(std::string_view(line).substr(colon + 1));
  }
  if (entries.empty()) return std::nullopt;
  const auto id = entries.find("id");
  if (id == entries.end() || id->second.empty()) return std::nullopt;

  const auto value = [&](const char* key) -> std::optional<std::string> {
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  };
  Skill skill;
  skill.id = id->second;
  // The id stands in only when the key is absent; an empty "name:" stays empty.
  skill.name = value("name").value_or(skill.id);
  skill.keywords = csv(value("keywords"));
  skill.domains = csv(value("domains"));
  skill.apps = csv(value("apps"));
  skill.body = text::trimmed(rest);
  return skill;
}

std::vector<std::string> SkillCatalog::csv(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  for (const auto& piece : text::split(*value, ',', /*keepEmpty=*/true)) {
    // Lower case is required here: the router lower-cases the user's text and then searches it for
    // the keyword as it stands.
    std::string item = text::lowercased(trimSpacesAndTabs(piece));
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace kestro
