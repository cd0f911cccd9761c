#pragma once
// Shared by the tests of the morning drafts (header only): a temporary folder, fixed moments and
// cards made in one line.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/fs/atomic_file.h"
#include "core/memory/memory_test_support.h"
#include "core/proactive/morning_draft_item.h"
#include "core/testing/iso_time.h"

namespace kestro::testing {

// A private temporary folder, removed with the test; `dir / "name"` is a file in it.
class TempFolder : public memory_testing::TempFolder {
 public:
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

inline std::chrono::system_clock::time_point at(std::string_view iso) { return isoTime(iso); }

inline MorningDraftItem card(std::string id, std::chrono::system_clock::time_point created,
                             MorningDraftItem::Status status = MorningDraftItem::Status::suggestion,
                             std::string key = {}) {
  MorningDraftItem item;
  item.id = id;
  item.createdAt = created;
  item.title = "Card " + id;
  item.blurb = "Blurb of " + id + ".";
  item.taskPrompt = "Do " + id + ".";
  item.kind = MorningDraftItem::Kind::suggestion;
  item.status = status;
  item.tier = MorningDraftItem::Tier::chore;
  item.dedupeKey = key.empty() ? "card " + id : key;
  return item;
}

inline std::string fileText(const std::filesystem::path& path) { return fs::readFile(path).value_or(""); }

}  // namespace kestro::testing
