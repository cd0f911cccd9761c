#pragma once
// The running conversation between the user and Kestro, across conversations and launches: one
// entry per turn, in memory and in "transcript.jsonl" in the support folder. Bounded: at most
// 2,000 entries, trimmed to the newest 1,500 when it would grow past that.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class Clock;

class TranscriptLog {
 public:
  struct Entry {
    std::string id;                  // upper-case canonical UUID
    std::chrono::sys_seconds at;     // whole seconds, as the file keeps it
    std::string role;                // "user", "assistant", ...
    std::string text;                // trimmed, at most maxTextCharacters characters
    bool operator==(const Entry&) const = default;
  };

  static constexpr std::size_t maxTextCharacters = 4000;
  static constexpr std::size_t maxEntries = 2000;
  static constexpr std::size_t keptEntries = 1500;

  // The process-wide log on "transcript.jsonl" in the support folder, created on first use.
  static TranscriptLog& shared();

  // Loads the file (the default file when absent) before it returns.
  explicit TranscriptLog(std::optional<std::filesystem::path> fileURL = std::nullopt);
  TranscriptLog(std::optional<std::filesystem::path> fileURL, const Clock& clock);
  TranscriptLog(const TranscriptLog&) = delete;
  TranscriptLog& operator=(const TranscriptLog&) = delete;

  const std::filesystem::path& fileURL() const { return fileURL_; }

  // Records one turn; returns when it is in memory and on disk. Blank text and an immediate
  // repeat (same role, same trimmed and cut text) record nothing.
  void append(std::string_view role, std::string_view text);
  // Up to `limit` newest entries, oldest first.
  std::vector<Entry> recent(std::size_t limit) const;

  // One line of the file, without its line feed; empty when the entry cannot be encoded.
  static std::string encode(const Entry& entry);
  // Absent unless the line is a JSON object with the four keys in their formats.
  static std::optional<Entry> decode(std::string_view line);

 private:
  void load();
  void appendToFile(const Entry& entry);
  void rewriteFile();

  std::filesystem::path fileURL_;
  const Clock& clock_;
  // Guards entries_ and every file operation: callers are served one at a time, each waiting
  // for its own file work.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  // False when a file that could neither be read nor moved aside is in the way: entries are
  // kept in memory only.
  bool writable_ = true;
};

}  // namespace kestro
