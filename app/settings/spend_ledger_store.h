#pragma once
// The application's one spend ledger: loaded from "spend-ledger.json" in the support folder,
// every priced amount recorded under today's day key, the file rewritten after every change,
// and the day's verdict against a budget. Every part of the system that spends money records
// through `add`; paid work asks `dailyVerdict` first and refuses to start when it is capped.
//
// The ledger in memory changes at once; the file is rewritten on a writer thread of the store's
// own (an atomic write with its sync takes milliseconds), the newest ledger each time, so a burst
// of amounts costs one write. What `add` answers finishes only once the file holds the amount.
//
// Main thread only: callers on other threads hop to the main thread first.

#include <QFuture>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // Writes the file's bytes; true when they are on disk. The atomic writer unless a test gives
  // its own (it runs on the writer thread).
  using FileWriter = std::function<bool(const std::filesystem::path& file, std::string_view bytes)>;
  SpendLedgerStore(std::filesystem::path file, const Clock& clock, FileWriter writer, QObject* parent = nullptr);
  // Waits for the writes still under way.
  ~SpendLedgerStore() override;

  // The process-wide store in the support folder, created and loaded at first use.
  static SpendLedgerStore& shared();

  const SpendLedger& ledger() const { return ledger_; }
  const std::filesystem::path& file() const { return file_; }
  std::optional<std::filesystem::path> damagedFileMovedTo() const { return damagedFileMovedTo_; }

  // Records a finite, positive amount under today's key, keeps the 45 most recent days and
  // has the file rewritten; anything else is ignored. Answers at once with what finishes when
  // the file holds the amount (true) or its write failed (false; the ledger stays in memory and
  // the next add writes again). An ignored amount finishes at once, true.
  QFuture<bool> add(double amount, SpendLedger::Category category);
  // Returns once every amount recorded so far has been written or has failed.
  void flush();
  // Today's total against `cap`, warning from 80 % of it.
  SpendVerdict dailyVerdict(double cap) const;
  // "yyyy-MM-dd" of the instant in the system's current time zone (Gregorian calendar). The
  // zone is looked up on every call, so a change of zone applies to the next key.
  static std::string todayKey(WallTime now);

 signals:
  void ledgerChanged();

 private:
  struct Writer;

  std::filesystem::path file_;
  const Clock& clock_;
  SpendLedger ledger_;
  std::optional<std::filesystem::path> damagedFileMovedTo_;
  bool writable_ = true;  // false when an unreadable file that could not be moved is in the way
  std::unique_ptr<Writer> writer_;
};

}  // namespace kestro
