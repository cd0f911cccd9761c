#include "core/memory/pending_extraction_store.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"
#include "core/text/iso_timestamp.h"
#include "core/text/text.h"

namespace kestro::PendingExtractionStore {

namespace {

using Json = nlohmann::json;

std::optional<TimePoint> dateMember(const Json& object, const char* key, bool& malformed) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    malformed = true;
    return std::nullopt;
  }
  auto parsed = parseIsoTimestamp(it->get_ref<const std::string&>());
  if (!parsed) malformed = true;
  return parsed ? std::optional<TimePoint>(*parsed) : std::nullopt;
}

std::optional<int> wholeNumber(const Json& value) {
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

// Each missing folder of the chain is made private to the user; the folder itself is kept so.
std::optional<std::string> privateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (dir.has_parent_path() && dir.parent_path() != dir)
      if (auto failed = privateFolder(dir.parent_path())) return failed;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return dir.string() + ": " + std::strerror(errno);
    if (!std::filesystem::is_directory(dir, ec)) return dir.string() + ": not a folder";
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path defaultDirectory() { return supportFolderPath(currentSupportFolderEnv()) / "pending-extractions"; }

std::string fileName(std::string_view id) { return text::replaceAll(id, "/", "_") + ".json"; }

std::string encode(const PendingExtraction& record) {
  Json object = Json::object();
  object["id"] = record.id;
  object["savedAt"] = isoTimestamp(record.savedAt);
  if (record.startedAt) object["startedAt"] = isoTimestamp(*record.startedAt);
  object["transcript"] = record.transcript.toJson();
  if (record.attemptCount) object["attemptCount"] = *record.attemptCount;
  return json::canonicalEscapingSlash(object);
}

std::optional<PendingExtraction> decode(std::string_view text) {
  std::optional<Json> object = json::parseObject(text);
  if (!object) return std::nullopt;
  PendingExtraction record;
  auto id = object->find("id");
  if (id == object->end() || !id->is_string()) return std::nullopt;
  record.id = id->get<std::string>();
  bool malformed = false;
  std::optional<TimePoint> saved = dateMember(*object, "savedAt", malformed);
  if (!saved || malformed) return std::nullopt;
  record.savedAt = *saved;
  record.startedAt = dateMember(*object, "startedAt", malformed);
  if (malformed) return std::nullopt;
  auto transcript = object->find("transcript");
  if (transcript == object->end()) return std::nullopt;
  std::optional<SessionTranscript> turns = SessionTranscript::fromJson(*transcript);
  if (!turns) return std::nullopt;
  record.transcript = std::move(*turns);
  if (auto count = object->find("attemptCount"); count != object->end() && !count->is_null()) {
    record.attemptCount = wholeNumber(*count);
    if (!record.attemptCount) return std::nullopt;
  }
  return record;
}

std::optional<std::string> save(const PendingExtraction& record, const std::filesystem::path& dir) {
  if (auto failed = privateFolder(dir)) return failed;
  ::chmod(dir.c_str(), 0700);
  const std::string content = encode(record);
  if (content.empty()) return "the record could not be written as JSON";
  if (auto failed = fs::writeAtomically(dir / fileName(record.id), content, fs::FileMode::Private))
    return failed->message;
  return std::nullopt;
}

void remove(std::string_view id, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove(dir / fileName(id), ec);
}

std::vector<PendingExtraction> loadAll(const std::filesystem::path& dir) {
  std::vector<PendingExtraction> records;
  std::error_code ec;
  std::filesystem::directory_iterator entries(dir, ec);
  if (ec) return records;
  for (const auto& entry : entries) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".json") continue;
    std::optional<std::string> bytes = fs::readFile(path);
    std::optional<PendingExtraction> record = bytes ? decode(*bytes) : std::nullopt;
    if (record) {
      records.push_back(std::move(*record));
      continue;
    }
    // The session in it may still be worth something to someone: keep the bytes, out of the
    // way of the replay.
    if (auto moved = fs::moveAside(path, std::chrono::system_clock::now()))
      std::cerr << "Kestro: unreadable pending extraction moved aside to " << moved->string() << "\n";
    else
      std::cerr << "Kestro: unreadable pending extraction " << path.string() << " could not be moved aside\n";
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const PendingExtraction& a, const PendingExtraction& b) { return a.savedAt < b.savedAt; });
  return records;
}

std::vector<PendingExtraction> drainable(TimePoint now, const std::filesystem::path& dir) {
  std::vector<PendingExtraction> out;
  const double giveUpSeconds = giveUpAfterDays * 86'400.0;
  for (PendingExtraction& record : loadAll(dir)) {
    const double age = std::chrono::duration<double>(now - record.savedAt).count();
    if (age > giveUpSeconds) {
      if (record.attemptCount && *record.attemptCount >= 1) {
        remove(record.id, dir);
        continue;
      }
      out.push_back(std::move(record));
    } else if (age > staleAfterSeconds) {
      out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace kestro::PendingExtractionStore
