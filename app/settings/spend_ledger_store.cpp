#include "app/settings/spend_ledger_store.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"

namespace kestro {

SpendLedgerStore::SpendLedgerStore(std::filesystem::path file, const Clock& clock, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(clock) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  if (auto content = fs::readFile(file_)) {
    if (auto parsed = json::parse(*content)) {
      if (auto loaded = SpendLedger::fromJson(*parsed)) {
        ledger_ = std::move(*loaded);  // not pruned here: the next add prunes
        return;
      }
    }
  }
  // A damaged ledger would otherwise be overwritten at the next add, losing up to 45 days and
  // resetting today's spend under the daily budget. Keep it for the user and start afresh.
  damagedFileMovedTo_ = fs::moveAside(file_, clock_.now());
  if (damagedFileMovedTo_)
    qWarning("spend ledger: unreadable file moved aside to %s; starting a new ledger",
             damagedFileMovedTo_->c_str());
  else
    qWarning("spend ledger: unreadable file could not be moved aside; starting a new ledger");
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
  if (!save()) qWarning("spend ledger: could not write %s; will try again at the next amount", file_.c_str());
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
  return !fs::writeAtomically(file_, json::canonical(ledger_.toJson()), fs::FileMode::Private);
}

}  // namespace kestro
