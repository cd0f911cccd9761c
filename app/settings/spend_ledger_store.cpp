#include "app/settings/spend_ledger_store.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"

namespace kestro {

SpendLedgerStore::SpendLedgerStore(std::filesystem::path file, const Clock& clock, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(clock) {
  // A damaged ledger would otherwise be overwritten at the next add, losing up to 45 days and
  // resetting today's spend under the daily budget: whatever cannot be read is kept aside (and
  // reported) and a new ledger starts; what cannot even be moved is left alone, unwritten.
  fs::StoreLoad load = fs::loadStoreFile(file_, "spend ledger");
  damagedFileMovedTo_ = load.movedTo;
  writable_ = load.writable;
  if (load.status != fs::StoreLoad::Status::content) return;
  if (auto parsed = json::parse(load.bytes)) {
    if (auto loaded = SpendLedger::fromJson(*parsed)) {
      ledger_ = std::move(*loaded);  // not pruned here: the next add prunes
      return;
    }
  }
  damagedFileMovedTo_ = fs::setAsideDamaged(file_, "spend ledger", "the file is not a spend ledger");
  writable_ = damagedFileMovedTo_.has_value();
}

SpendLedgerStore& SpendLedgerStore::shared() {
  static SpendLedgerStore* store = new SpendLedgerStore(supportFolder() / kFileName, Clock::system());
  return *store;
}

void SpendLedgerStore::add(double amount, SpendLedger::Category category) {
  if (!std::isfinite(amount) || amount <= 0) return;
  ledger_.add(amount, category, todayKey(clock_.now()));
  ledger_.prune(kDaysKept);
  emit ledgerChanged();
  if (!save() && writable_) qWarning("spend ledger: could not write %s; will try again at the next amount", file_.c_str());
}

SpendVerdict SpendLedgerStore::dailyVerdict(double cap) const {
  return SpendPolicy::verdict(ledger_.total(todayKey(clock_.now())), cap, kWarnRatio);
}

std::string SpendLedgerStore::todayKey(WallTime now) {
  // The zone object is rebuilt only when the system's zone identifier changes.
  static std::mutex mutex;
  static QByteArray zoneID;
  static QTimeZone zone;
  static bool made = false;
  const QByteArray current = QTimeZone::systemTimeZoneId();
  QTimeZone useZone;
  {
    std::lock_guard lock(mutex);
    if (!made || current != zoneID) {
      zone = QTimeZone(current);
      if (!zone.isValid()) zone = QTimeZone::systemTimeZone();
      if (!zone.isValid()) zone = QTimeZone::utc();
      zoneID = current;
      made = true;
    }
    useZone = zone;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const QDate date = QDateTime::fromMSecsSinceEpoch(ms, useZone).date();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year(), date.month(), date.day());
  return buf;
}

bool SpendLedgerStore::save() const {
  if (!writable_) return false;
  return !fs::writeAtomically(file_, json::canonical(ledger_.toJson()), fs::FileMode::Private);
}

}  // namespace kestro
