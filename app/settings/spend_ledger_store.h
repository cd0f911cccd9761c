#pragma once
// The application's one spend ledger: loaded from "spend-ledger.json" in the support folder,
// every priced amount recorded under today's day key, the file rewritten after every change,
// and the day's verdict against a budget. Every part of the system that spends money records
// through `add`; paid work asks `dailyVerdict` first and refuses to start when it is capped.
//
// Main thread only: callers on other threads hop to the main thread first.

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

#include "app/base/clock.h"
#include "core/spend/spend_ledger.h"
#include "core/spend/spend_policy.h"

namespace kestro {

class SpendLedgerStore final : public QObject {
  Q_OBJECT
  Q_PROPERTY(SpendLedger ledger READ ledger NOTIFY ledgerChanged)

 public:
  static constexpr const char* kFileName = "spend-ledger.json";
  static constexpr int kDaysKept = 45;
  static constexpr double kWarnRatio = 0.8;

  // Loads the ledger from `file`. A missing file starts an empty ledger; a damaged, unreadable or
  // odd one (a FIFO, a folder) is moved aside first (damagedFileMovedTo, reported on stderr) so
  // that the days it holds are not overwritten; one that cannot be moved is left alone and the
  // ledger is kept in memory only.
  SpendLedgerStore(std::filesystem::path file, const Clock& clock, QObject* parent = nullptr);

  // The process-wide store in the support folder, created and loaded at first use.
  static SpendLedgerStore& shared();

  const SpendLedger& ledger() const { return ledger_; }
  const std::filesystem::path& file() const { return file_; }
  std::optional<std::filesystem::path> damagedFileMovedTo() const { return damagedFileMovedTo_; }

  // Records a finite, positive amount under today's key, keeps the 45 most recent days and
  // rewrites the file; anything else is ignored. A failed write keeps the ledger in memory and
  // the next add writes again.
  void add(double amount, SpendLedger::Category category);
  // Today's total against `cap`, warning from 80 % of it.
  SpendVerdict dailyVerdict(double cap) const;
  // "yyyy-MM-dd" of the instant in the system's current time zone (Gregorian calendar). The
  // zone is looked up on every call, so a change of zone applies to the next key.
  static std::string todayKey(WallTime now);

 signals:
  void ledgerChanged();

 private:
  bool save() const;

  std::filesystem::path file_;
  const Clock& clock_;
  SpendLedger ledger_;
  std::optional<std::filesystem::path> damagedFileMovedTo_;
  bool writable_ = true;  // false when an unreadable file that could not be moved is in the way
};

}  // namespace kestro
