/*
 * Keeps pending extractions as one JSON file each in a private folder and picks out those old
 * enough to be tried again. save encodes a record and replaces its file atomically; loadAll
 * decodes the .json files, sets the unusable ones aside and sorts the rest by save time; drainable
 * clears writer leftovers and then chooses from loadAll by age. Loading and removing start from a
 * folder descriptor opened without following a link, and a refused folder reads as empty. The only
 * state kept between calls is the set of folders already reported.
 */
#include "core/memory/pending_extraction_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "core/fs/atomic_file.h"
#include "core/fs/private_folder.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"
#include "core/text/iso_timestamp.h"
#include "core/text/text.h"

namespace kestro::PendingExtractionStore {

namespace {

using Json = nlohmann::json;

// Has three outcomes: a date, nothing for a missing or null member, or nothing with `malformed`
// set. The flag is only ever raised, so one variable can serve several calls.
std::optional<TimePoint> dateMember(const Json& object, const char* key, bool& malformed) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    malformed = true;
    return std::nullopt;
  }
  const std::string& text = it->get_ref<const std::string&>();
  auto parsed = parseIsoTimestamp(text);
  // A date the clock cannot hold is absent; any other text that is no date spoils the record.
  if (!parsed && !isIsoTimestampShape(text)) malformed = true;
  return parsed ? std::optional<TimePoint>(*parsed) : std::nullopt;
}

// Accepts a float that holds a whole number: 3.0 gives 3, while 3.5 gives nothing.
std::optional<int> wholeNumber(const Json& value) {
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // These checks must come before the cast, since converting a double that is not finite or does
    // not fit an int is undefined behaviour.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

// Says on stderr, once per folder and process, that the folder is not used.
void reportRefusedFolder(const std::filesystem::path& dir, const std::string& why) {
  static std::mutex mutex;
  // Never freed, so a call made while the process is shutting down still finds the set alive.
  static auto* reported = new std::set<std::string>();
  {
    std::lock_guard lock(mutex);
    // insert answers false in `second` for a folder already in the set, which is what limits the
    // report to one. The lock ends with this block and is not held while reporting.
    if (!reported->insert(dir.string()).second) return;
  }
  fs::reportProblem("pending extractions: " + dir.string() + " " + why + "; left it alone and replay nothing from it");
}

// The folder opened without following a link; -1 when it is missing or refused.
int openFolder(const std::filesystem::path& dir) {
  // The caller owns the descriptor and must close it. O_NOFOLLOW concerns the last part of the
  // path only; links in the folders above are still followed.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  // With both flags set, a link may fail with either code depending on the platform, so lstat
  // decides which message is right. Other failures, such as a missing folder, give -1 without a
  // report.
  if (errno == ELOOP || errno == ENOTDIR) {
    struct stat info {};
    const bool link = ::lstat(dir.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    reportRefusedFolder(dir, link ? "is a symbolic link" : "is not a folder");
  }
  return -1;
}

// Reads one entry of the folder: a regular file, never through a link, at most maxFileBytes.
// Absent with `why` set when it cannot be used.
std::optional<std::string> readEntry(int dirFd, const char* name, std::string& why) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below then
  // turns it away.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link" : std::string("it cannot be opened (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat info {};
  // Asks the open descriptor and not the name, so the answer is about the very file that will be
  // read, even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    why = "it is not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxFileBytes) {
    ::close(fd);
    why = "it is " + std::to_string(info.st_size) + " bytes, more than the " + std::to_string(maxFileBytes) +
          " a pending extraction may be";
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("it cannot be read (") + std::strerror(errno) + ")";
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The size checked earlier may be out of date if someone is still writing. Checking after each
    // chunk keeps the buffer within one chunk of the limit.
    if (bytes.size() > maxFileBytes) {
      why = "it grew past the " + std::to_string(maxFileBytes) + " bytes a pending extraction may be";
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::filesystem::path defaultDirectory() { return supportFolderPath(currentSupportFolderEnv()) / "pending-extractions"; }

// A slash in the id would otherwise point into a subfolder: "a/b" becomes "a_b.json".
std::string fileName(std::string_view id) { return text::replaceAll(id, "/", "_") + ".json"; }

// A loaded record keeps the name of the file it came from, so saving it again replaces that file
// even when its name does not follow from the id.
std::string fileOf(const PendingExtraction& record) {
  return record.storedAs.empty() ? fileName(record.id) : record.storedAs;
}

// Optional members are left out when absent, and decode reads a missing one as absent, so the
// difference between no attempt count and a count of 0 survives.
std::string encode(const PendingExtraction& record) {
  Json object = Json::object();
  object["id"] = record.id;
  object["savedAt"] = isoTimestamp(record.savedAt);
  if (record.startedAt) object["startedAt"] = isoTimestamp(*record.startedAt);
  object["transcript"] = record.transcript.toJson();
  if (record.attemptCount) object["attemptCount"] = *record.attemptCount;
  return json::canonicalEscapingSlash(object);
}

// Refuses the whole record when a required member is missing or a member it reads has the wrong
// type; members it does not know are ignored.
std::optional<PendingExtraction> decode(std::string_view text) {
  std::optional<Json> object = json::parseObject(text);
  if (!object) return std::nullopt;
  PendingExtraction record;
  auto id = object->find("id");
  if (id == object->end() || !id->is_string()) return std::nullopt;
  record.id = id->get<std::string>();
  bool malformed = false;
  std::optional<TimePoint> saved = dateMember(*object, "savedAt", malformed);
  // savedAt is required because age and sorting depend on it, so here a date the clock cannot hold
  // also refuses the record. For startedAt such a date merely reads as absent.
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

// Answers nothing on success and otherwise the reason as text.
std::optional<std::string> save(const PendingExtraction& record, const std::filesystem::path& dir) {
  // Never through a link: the folder is the user's alone, and holds unredacted transcripts.
  if (auto failed = fs::ensurePrivateDirectory(dir)) return failed;
  const std::string content = encode(record);
  if (content.empty()) return "the record could not be written as JSON";
  if (auto failed = fs::writeAtomically(dir / fileOf(record), content, fs::FileMode::Private))
    return failed->message;
  return std::nullopt;
}

// A missing folder or file is not an error: the result is the same as after a removal.
void remove(std::string_view id, const std::filesystem::path& dir) {
  const int fd = openFolder(dir);
  if (fd < 0) return;
  (void)::unlinkat(fd, fileName(id).c_str(), 0);
  ::close(fd);
}

std::vector<PendingExtraction> loadAll(const std::filesystem::path& dir) {
  std::vector<PendingExtraction> records;
  const int fd = openFolder(dir);
  if (fd < 0) return records;
  // On success the stream takes over the descriptor and closedir closes it; only the failure
  // branch below has to close it by hand.
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return records;
  }
  // Filled during the scan and acted on after closedir, so no file is renamed while the folder is
  // still being listed.
  std::vector<std::pair<std::string, std::string>> unusable;  // file name, why
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (std::filesystem::path(name).extension() != ".json") continue;
    std::string why;
    std::optional<std::string> bytes = readEntry(::dirfd(folder), entry->d_name, why);
    std::optional<PendingExtraction> record = bytes ? decode(*bytes) : std::nullopt;
    if (record) {
      record->storedAs = name;
      records.push_back(std::move(*record));
      continue;
    }
    // Without bytes the reason comes from readEntry; with bytes, reading worked and decode refused
    // the content.
    unusable.emplace_back(name, bytes ? "it is not a pending extraction" : why);
  }
  ::closedir(folder);
  // The session in it may still be worth something to someone: keep the bytes, out of the way
  // of the replay.
  for (const auto& [name, why] : unusable) fs::setAsideDamaged(dir / name, "pending extractions", why);
  // Oldest first, because readdir gives no useful order.
  std::stable_sort(records.begin(), records.end(),
                   [](const PendingExtraction& a, const PendingExtraction& b) { return a.savedAt < b.savedAt; });
  return records;
}

// Sorts records by age into three groups. Up to staleAfterSeconds they are left alone; beyond it
// they are returned; beyond giveUpAfterDays they are returned only if no attempt is on record, and
// otherwise deleted. The attempt count is not raised here, so a caller that tries a record has to
// save the new count itself.
std::vector<PendingExtraction> drainable(TimePoint now, const std::filesystem::path& dir) {
  std::vector<PendingExtraction> out;
  // What a writer killed mid-save left behind: whole transcripts, unredacted.
  if (const int fd = openFolder(dir); fd >= 0) {
    ::close(fd);
    // Runs only after openFolder has accepted the folder, so leftovers are not removed through a
    // link.
    fs::removeWriterLeftovers(dir);
  }
  const double giveUpSeconds = giveUpAfterDays * 86'400.0;
  for (PendingExtraction& record : loadAll(dir)) {
    const double age = elapsedSeconds(record.savedAt, now);
    if (age > giveUpSeconds) {
      // A record past the limit with a count of 1 is deleted; with no count or 0 it still gets its
      // first try, for instance after the program was not run for a long time.
      if (record.attemptCount && *record.attemptCount >= 1) {
        // loadAll has closed its own descriptor by now, so the folder is opened again. The record
        // is dropped from the result even when that fails.
        if (const int fd = openFolder(dir); fd >= 0) {
          (void)::unlinkat(fd, fileOf(record).c_str(), 0);
          ::close(fd);
        }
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
