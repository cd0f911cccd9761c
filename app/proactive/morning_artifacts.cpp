/*
 * Keeps a list of files with the identity each had when it was recorded, and compares that
 * identity again before a file may open. record() turns an artifact into a path, checks who made
 * it, takes its identity and saves the list. openTarget() lets platform::judgeOpen decide first
 * and then, for a local path, demands an equal entry. Both look at the disk before taking mutex_,
 * which guards the entries and their saving.
 */
#include "app/proactive/morning_artifacts.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "platform/file_types.h"

namespace kestro {

namespace {

using Json = nlohmann::json;

}  // namespace

bool MorningArtifacts::inWorkspace(const std::string& path) const {
  // With an empty root the prefix below could shrink to "/", which every absolute path starts
  // with.
  if (workspaceRoot_.empty()) return false;
  // Judged on the real paths: a link inside the workspace may lead anywhere.
  std::error_code ec;
  const std::string real = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) return false;
  const std::string root = std::filesystem::weakly_canonical(workspaceRoot_, ec).string();
  // The added slash keeps siblings out: for a root /home/u/Projects, neither
  // /home/u/Projects-old/a.md nor the root itself matches.
  return !ec && text::startsWith(real, root + "/");
}

MorningArtifacts::MorningArtifacts(std::filesystem::path file, std::function<bool(const std::string&)> createdByAssistant,
                                   std::filesystem::path workspaceRoot, PrivateFiles::Places places)
    : file_(std::move(file)),
      createdByAssistant_(std::move(createdByAssistant)),
      workspaceRoot_(std::move(workspaceRoot)),
      places_(std::move(places)) {
  if (!workspaceRoot_.empty()) places_.outputFolders.push_back(workspaceRoot_.string());
  fs::StoreLoad load = fs::loadStoreFile(file_, "morning artifacts");
  writable_ = load.writable;
  if (load.status != fs::StoreLoad::Status::content) return;
  const auto parsed = json::parse(load.bytes);
  bool readable = parsed && parsed->is_array();
  if (readable) {
    // All or nothing: one malformed entry rejects the whole list, and those already taken over are
    // cleared below. is_number_integer also accepts numbers the parser holds as unsigned, so
    // ordinary positive sizes pass.
    for (const Json& e : *parsed) {
      if (!e.is_object() || !e.contains("path") || !e["path"].is_string() || !e.contains("device") ||
          !e["device"].is_number_unsigned() || !e.contains("inode") || !e["inode"].is_number_unsigned() ||
          !e.contains("size") || !e["size"].is_number_integer() || !e.contains("modifiedNs") ||
          !e["modifiedNs"].is_number_integer()) {
        readable = false;
        break;
      }
      entries_.push_back({e["path"].get<std::string>(), e["device"].get<std::uint64_t>(), e["inode"].get<std::uint64_t>(),
                          e["size"].get<std::int64_t>(), e["modifiedNs"].get<std::int64_t>()});
    }
  }
  if (readable) return;
  entries_.clear();
  // Saving stays on only if the damaged file could be set aside; otherwise the next persist()
  // would overwrite it.
  writable_ = fs::setAsideDamaged(file_, "morning artifacts", "the file is not a list of files").has_value();
}

std::optional<std::string> MorningArtifacts::localPath(const std::string& artifact) {
  std::string path;
  if (text::startsWith(artifact, "/")) {
    path = artifact;
  } else {
    const QUrl url(QString::fromStdString(artifact), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) return std::nullopt;
    path = url.toLocalFile().toStdString();
  }
  if (!text::startsWith(path, "/")) return std::nullopt;
  return text::standardizedPath(path);
}

std::optional<MorningArtifacts::Entry> MorningArtifacts::identify(const std::string& path) {
  // The file itself, never what a link at the path points to.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The seconds are widened to 64 bits before they are multiplied: 1,700,000,000 s becomes 1.7e18
  // ns, within the signed limit of about 9.2e18.
  return Entry{path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool MorningArtifacts::record(const std::string& artifact) {
  const auto path = localPath(artifact);
  if (!path) return false;
  // An unset createdByAssistant_ counts as a no, which leaves only the workspace as proof.
  if (!(createdByAssistant_ && createdByAssistant_(*path)) && !inWorkspace(*path)) return false;
  auto entry = identify(*path);
  if (!entry) return false;
  std::lock_guard lock(mutex_);
  // One entry per path: recording a file again replaces its old identity and moves it to the back,
  // so the front holds the entries recorded longest ago.
  std::erase_if(entries_, [&](const Entry& e) { return e.path == entry->path; });
  entries_.push_back(*entry);
  // With 201 entries, the first one goes.
  if (entries_.size() > maxEntries) entries_.erase(entries_.begin(), entries_.end() - maxEntries);
  persist();
  return true;
}

OpenRule::Verdict MorningArtifacts::openTarget(const std::string& artifact) const {
  const auto path = localPath(artifact);
  OpenRule::Verdict verdict = platform::judgeOpen(path ? *path : artifact, places_);
  // Web addresses end here with judgeOpen's answer; the list holds local files only.
  if (!path || !verdict.address) return verdict;
  // Of files, only one the assistant made, still the very file recorded then.
  const auto now = identify(*path);
  std::lock_guard lock(mutex_);
  // Two lookups, so that the refusal can tell a path never recorded from one whose file is gone or
  // differs in device, inode, size or modification time.
  const bool recorded = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == *path; });
  if (!recorded) return {std::nullopt, "Kestro didn't open " + *path + " \u2014 the assistant didn't make it."};
  if (!now || std::find(entries_.begin(), entries_.end(), *now) == entries_.end())
    return {std::nullopt, "Kestro didn't open " + *path + " \u2014 it changed after the assistant made it."};
  return verdict;
}

void MorningArtifacts::persist() {
  if (!writable_) return;
  Json array = Json::array();
  for (const Entry& e : entries_)
    array.push_back({{"path", e.path}, {"device", e.device}, {"inode", e.inode}, {"size", e.size}, {"modifiedNs", e.modifiedNs}});
  // Bytes that are not valid UTF-8 are replaced instead of making dump throw. Such a path reads
  // back altered after a relaunch, so its file no longer matches and is refused.
  fs::writeAtomically(file_, array.dump(2, ' ', false, Json::error_handler_t::replace), fs::FileMode::Private);
}

}  // namespace kestro
