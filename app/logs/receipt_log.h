#pragma once
// The program's append-only record of noteworthy events: "receipts.jsonl" in the support folder,
// one compact JSON object per line. Any thread records an event with one call; lines are written
// in call order on the log's own worker thread. Losing a line is never reported to the caller.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

using ReceiptDetail = std::map<std::string, std::string>;

class ReceiptLog {
 public:
  ReceiptLog() = delete;

  // Where the program's own files live; created when missing on every call, answered even when
  // it could not be created.
  static std::filesystem::path supportDir();
  // The receipt file inside supportDir().
  static std::filesystem::path fileURL();

  // Records one event. A successful event returns at once; a failed one returns only when its
  // line (and every line queued before it) has been written or dropped. Detail values and the
  // error message are redacted; the kind and the detail keys are written as given.
  static void append(std::string_view kind, const ReceiptDetail& detail, bool success,
                     std::optional<std::string> errorMessage = std::nullopt);
  // Returns when every line queued before the call has been written or dropped. Must not be
  // called from the log's own worker (it then returns at once).
  static void flush();

  // Masks provider keys, secret keys, bearer and Basic credentials, tokens, private keys and
  // every other credential shape in a text with "[redacted]" (redactForLog).
  static std::string redact(std::string_view text);
  // The line for one event without its line feed, redaction applied; empty when it cannot be
  // built.
  static std::string renderLine(std::chrono::system_clock::time_point at, std::string_view kind,
                                const ReceiptDetail& detail, bool success,
                                const std::optional<std::string>& errorMessage);
};

}  // namespace kestro
