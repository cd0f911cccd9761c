#pragma once
// The receipt log's recent tail as a few honest sentences for the overnight planner: evidence
// lines (counts of what went wrong lately: tools failing again and again, agent runs that ended
// badly, morning cards that met a dark screen, work stalled on an expired app sign-in, memory
// writes that failed) and capability notes (what may not work tonight). Pure; any thread.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::MorningEvidence {

using TimePoint = std::chrono::system_clock::time_point;

// One line of "receipts.jsonl".
struct Receipt {
  TimePoint ts{};
  std::string kind;
  bool success = false;
  std::map<std::string, std::string> detail;  // only the string values of "detail"
  std::optional<std::string> error;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// None for a line that is not a JSON object with a string "kind" and an ISO 8601 "ts" (whole or
// fractional seconds, with a zone designator).
std::optional<Receipt> parse(std::string_view line);

// `now` minus `windowHours`: the first moment inside the window.
TimePoint windowStart(TimePoint now, double windowHours);
// The receipts of the lines (oldest first) stamped at or after `now` minus `windowHours`.
std::vector<Receipt> windowed(const std::vector<std::string>& receiptLines, TimePoint now, double windowHours);
// Those of parsed receipts stamped at or after `start`: a narrower window of lines parsed once.
std::vector<Receipt> since(const std::vector<Receipt>& receipts, TimePoint start);

// At most `maxLines` lines, in the fixed order of the five tests; equal counts by name. The
// texts show the window's whole hours ("36h" for 36.9).
std::vector<std::string> evidenceLines(const std::vector<std::string>& receiptLines, TimePoint now, double windowHours,
                                       std::size_t maxLines);
std::vector<std::string> evidenceLines(const std::vector<Receipt>& windowedReceipts, double windowHours,
                                       std::size_t maxLines);
// The sign-in wall note (when a receipt of the window hit one) and the unverified-apps note
// (when toolkits are known).
std::vector<std::string> capabilityLines(const std::vector<std::string>& receiptLines,
                                         const std::vector<std::string>& knownToolkits, TimePoint now,
                                         double windowHours);
std::vector<std::string> capabilityLines(const std::vector<Receipt>& windowedReceipts,
                                         const std::vector<std::string>& knownToolkits);

}  // namespace kestro::MorningEvidence
