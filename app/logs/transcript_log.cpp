#include "app/logs/transcript_log.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <array>

#include "app/base/clock.h"
#include "core/text/iso_timestamp.h"
#include "app/logs/receipt_log.h"
#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

namespace {

std::string newId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// A UUID in its canonical 8-4-4-4-12 form, either case; answered upper-case.
std::optional<std::string> canonicalUuid(const std::string& text) {
  if (text.size() != 36) return std::nullopt;
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char& c = out[i];
    if (dash) {
      if (c != '-') return std::nullopt;
    } else if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

TranscriptLog& TranscriptLog::shared() {
  // Never destroyed: turns may still be recorded while the process exits.
  static auto* log = new TranscriptLog();
  return *log;
}

TranscriptLog::TranscriptLog(std::optional<std::filesystem::path> fileURL)
    : TranscriptLog(std::move(fileURL), Clock::system()) {}

TranscriptLog::TranscriptLog(std::optional<std::filesystem::path> fileURL, const Clock& clock)
    : fileURL_(fileURL ? *fileURL : ReceiptLog::supportDir() / "transcript.jsonl"), clock_(clock) {
  std::lock_guard lock(mutex_);
  load();
}

std::string TranscriptLog::encode(const Entry& entry) {
  try {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = entry.id;
    object["at"] = isoTimestamp(entry.at);
    object["role"] = entry.role;
    object["text"] = entry.text;
    return json::compactEscapingSlash(object);
  } catch (...) {
    return {};
  }
}

namespace {

// The line exactly as encode writes it, {"id":…,"at":…,"role":…,"text":…}, read without building
// a JSON document (a full transcript is some 12 MB). Absent when the line has any other form;
// the general reader then decides.
std::optional<std::array<std::string, 4>> readWrittenForm(std::string_view line) {
  static constexpr std::string_view keys[4] = {R"({"id":")", R"(,"at":")", R"(,"role":")", R"(,"text":")"};
  std::array<std::string, 4> fields;
  std::size_t at = 0;
  bool wellFormed = true;
  for (std::size_t k = 0; k < 4; ++k) {
    if (line.substr(at, keys[k].size()) != keys[k]) return std::nullopt;
    if (k == 3) fields[k].reserve(line.size() - at);  // the text: at most the rest of the line
    at = json::readString(line, at + keys[k].size(), fields[k], &wellFormed);
    if (at == std::string_view::npos || !wellFormed) return std::nullopt;
  }
  if (line.substr(at) != "}") return std::nullopt;
  return fields;
}

std::optional<TranscriptLog::Entry> entryOf(const std::string& id, const std::string& at, std::string role,
                                            std::string text) {
  auto uuid = canonicalUuid(id);
  auto time = parseIsoTimestamp(at);
  if (!uuid || !time) return std::nullopt;
  return TranscriptLog::Entry{*uuid, *time, std::move(role), std::move(text)};
}

}  // namespace

std::optional<TranscriptLog::Entry> TranscriptLog::decode(std::string_view line) {
  if (auto fields = readWrittenForm(line))
    return entryOf((*fields)[0], (*fields)[1], std::move((*fields)[2]), std::move((*fields)[3]));
  // Bytes that are not UTF-8 cost the line: the general reader refuses them.
  auto object = json::parseObject(line);
  if (!object) return std::nullopt;
  auto stringField = [&](const char* key) -> std::optional<std::string> {
    auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = stringField("id"), at = stringField("at"), role = stringField("role"), text = stringField("text");
  if (!id || !at || !role || !text) return std::nullopt;
  return entryOf(*id, *at, std::move(*role), std::move(*text));
}

void TranscriptLog::load() {
  // 2,000 entries of up to 4,000 characters, escaped, fit well within this.
  fs::StoreLoad load = fs::loadStoreFile(fileURL_, "transcript", 64 * 1024 * 1024);
  writable_ = load.writable;
  if (load.status != fs::StoreLoad::Status::content) return;
  const std::string_view content = load.bytes;
  // Line by line, so that a damaged byte costs only the entry it is in.
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (auto entry = decode(line)) entries_.push_back(std::move(*entry));
  }
  if (entries_.size() > maxEntries)
    entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(keptEntries));
}

void TranscriptLog::append(std::string_view role, std::string_view input) {
  std::string cut = text::prefix(text::trimmed(input), maxTextCharacters);
  if (cut.empty()) return;
  if (!text::isValidUtf8(cut)) cut = text::fromUtf32(text::toUtf32(cut));

  std::lock_guard lock(mutex_);
  if (!entries_.empty() && entries_.back().role == role && entries_.back().text == cut) return;
  const bool trim = entries_.size() >= maxEntries;
  entries_.push_back(Entry{newId(), std::chrono::floor<std::chrono::seconds>(clock_.now()),
                           std::string(role), std::move(cut)});
  if (trim) {
    entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(keptEntries));
    rewriteFile();
  } else {
    appendToFile(entries_.back());
  }
}

void TranscriptLog::appendToFile(const Entry& entry) {
  std::string line = encode(entry);
  if (line.empty() || !writable_) return;  // stays in memory only
  // O_APPEND|O_CREAT: a missing file is created with this line; an existing one that cannot be
  // opened is left as it is and the entry stays in memory. A line cut short by a crash ends
  // before this one starts.
  (void)fs::appendLine(fileURL_, line, fs::FileMode::Private);
}

void TranscriptLog::rewriteFile() {
  std::string content;
  for (const auto& entry : entries_) {
    std::string line = encode(entry);
    if (line.empty()) continue;
    content += line;
    content.push_back('\n');
  }
  // A failed rewrite keeps the old file; memory keeps the trimmed list either way.
  if (writable_) (void)fs::writeAtomically(fileURL_, content, fs::FileMode::Private);
}

std::vector<TranscriptLog::Entry> TranscriptLog::recent(std::size_t limit) const {
  std::lock_guard lock(mutex_);
  const std::size_t count = std::min(limit, entries_.size());
  return {entries_.end() - static_cast<std::ptrdiff_t>(count), entries_.end()};
}

}  // namespace kestro
