#pragma once
// Test helpers shared by the memory tests: a private temporary folder, a settable clock and
// record builders.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/memory/memory_patch.h"
#include "core/memory/memory_store.h"

namespace kestro::memory_testing {

using namespace std::chrono;

inline MemoryTime at(std::int64_t epochMillis) { return MemoryTime(milliseconds(epochMillis)); }

// 2026-03-02T10:00:00.000Z
inline const MemoryTime kBase = MemoryTime(sys_days(2026y / 3 / 2) + hours(10));

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-memory-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A clock that tests move by hand; stores share it through the pointer.
struct ManualTime {
  std::shared_ptr<system_clock::time_point> current = std::make_shared<system_clock::time_point>(kBase);
  void set(system_clock::time_point t) { *current = t; }
  void advance(system_clock::duration d) { *current += d; }
  MemoryStoreOptions options(int busyTimeoutMilliseconds = 3000) const {
    auto shared = current;
    return {[shared] { return *shared; }, busyTimeoutMilliseconds};
  }
};

// A store for one test. Its writes skip the disk flush: tests do thousands of single-row writes
// and none of them is about surviving a power cut.
inline MemoryStore openTestStore(const std::filesystem::path& path, const ManualTime& time, int busyMs = 3000) {
  MemoryStore store = MemoryStore::open(path, time.options(busyMs)).value();
  store.exec("PRAGMA synchronous = OFF;");
  return store;
}

inline MemoryEntity entity(std::string id, MemoryEntityKind kind, std::string name, MemoryTime created,
                           std::string attributes = "{}") {
  MemoryEntity e;
  e.id = std::move(id);
  e.kind = kind;
  e.name = std::move(name);
  e.attributesJSON = std::move(attributes);
  e.validFrom = created;
  e.createdAt = created;
  e.updatedAt = created;
  return e;
}

inline MemoryEntity observed(std::string id, MemoryEntityKind kind, std::string name, double confidence,
                             MemoryTime updated) {
  MemoryEntity e = entity(std::move(id), kind, std::move(name), updated);
  e.provenance = MemoryProvenance::Observed;
  e.confidence = confidence;
  e.evidenceJSON = R"({"examples":["short please"],"sessions":1})";
  return e;
}

inline MemoryRelation relation(std::string id, std::string subject, std::string predicate, std::string object,
                               MemoryTime created) {
  MemoryRelation r;
  r.id = std::move(id);
  r.subjectID = std::move(subject);
  r.predicate = std::move(predicate);
  r.objectID = std::move(object);
  r.validFrom = created;
  r.createdAt = created;
  r.updatedAt = created;
  return r;
}

inline MemoryEpisode episode(std::string id, MemoryTime ended, std::string summary) {
  MemoryEpisode e;
  e.id = std::move(id);
  e.sessionEndedAt = ended;
  e.summary = std::move(summary);
  e.createdAt = ended;
  return e;
}

// A fact the user stated, as a patch adds it.
inline PatchEntity stated(MemoryEntityKind kind, std::string name, std::string attributes = "{}",
                          std::optional<std::string> ref = {}) {
  PatchEntity e;
  e.ref = std::move(ref);
  e.kind = kind;
  e.name = std::move(name);
  e.attributesJSON = std::move(attributes);
  return e;
}

}  // namespace kestro::memory_testing
