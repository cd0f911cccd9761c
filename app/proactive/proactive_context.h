#pragma once
// What every proactive service stands on: the settings (and through them the preferences), time,
// the user's idle time, the spend ledger, the receipt log and the support folder that holds the
// memory database, the receipt log and the morning files. Day and month keys are taken in the
// user's time zone (`timeZone`, an IANA id; empty: the system's), so a test can pin it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"

namespace kestro {

class AppSettings;
class Scheduler;
class SpendLedgerStore;
class UserDefaults;
namespace platform {
class Idle;
}

// Records one receipt (ReceiptLog::append).
using ProactiveReceipts = std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail,
                                             bool success, std::optional<std::string> errorMessage)>;

struct ProactiveContext {
  AppSettings& settings;
  Scheduler& scheduler;
  const Clock& clock;
  platform::Idle& idle;
  SpendLedgerStore& spend;
  ProactiveReceipts receipts;
  std::filesystem::path supportFolder;
  std::string timeZone;

  UserDefaults& defaults() const;
  std::filesystem::path memoryDatabase() const { return supportFolder / "memory.sqlite"; }
  std::filesystem::path receiptFile() const { return supportFolder / "receipts.jsonl"; }
  std::filesystem::path offerLogFile() const { return supportFolder / "morning-offers.json"; }
  // The long-term memory switch ("memory.storeEnabled", registered as on).
  bool memoryStoreEnabled() const;
};

namespace ProactiveCalendar {
// "yyyy-MM-dd" of the instant in the zone.
std::string dayKey(WallTime t, std::string_view zoneId);
// "yyyy-MM" of the instant in the zone.
std::string monthKey(WallTime t, std::string_view zoneId);
int hour(WallTime t, std::string_view zoneId);
// "Today is Monday, March 9, 2026."
std::string dateLine(WallTime t, std::string_view zoneId);
}  // namespace ProactiveCalendar

}  // namespace kestro
