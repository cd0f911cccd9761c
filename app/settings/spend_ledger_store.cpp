#include "app/settings/spend_ledger_store.h"

#include <QDateTime>
#include <QPromise>
#include <QTimeZone>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/base/serial_queue.h"
#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"

namespace kestro {

// The writer thread and what waits for it. A write takes the newest ledger handed over and
// finishes every add whose amount that ledger holds.
struct SpendLedgerStore::Writer {
  Writer(std::filesystem::path f, FileWriter w) : file(std::move(f)), write(std::move(w)) {}

  // Main thread: the ledger to write next, and the add that waits for it.
  void hand(SpendLedger ledger, std::shared_ptr<QPromise<bool>> waiter) {
    std::lock_guard lock(mutex);
    pending = std::move(ledger);
    waiting.push_back(std::move(waiter));
    if (queued) return;
    queued = true;
    queue.async([this] { writeNewest(); });
  }

  void writeNewest() {
    std::optional<SpendLedger> ledger;
    std::vector<std::shared_ptr<QPromise<bool>>> done;
    {
      std::lock_guard lock(mutex);
      ledger.swap(pending);
      done.swap(waiting);
      queued = false;  // amounts added from now on need a write of their own
    }
    if (!ledger) return;
    const bool written = write(file, json::canonical(ledger->toJson()));
    if (!written) qWarning("spend ledger: could not write %s; will try again at the next amount", file.c_str());
    for (auto& promise : done) {
      promise->addResult(written);
      promise->finish();
    }
  }

  const std::filesystem::path file;
  const FileWriter write;
  std::mutex mutex;
  std::optional<SpendLedger> pending;
  std::vector<std::shared_ptr<QPromise<bool>>> waiting;
  bool queued = false;
  // Last, so that it is the first to go: its end runs the writes still queued.
  SerialQueue queue{"com.kestro.spend-ledger"};
};

namespace {

QFuture<bool> finished(bool value) {
  QPromise<bool> promise;
  promise.start();
  promise.addResult(value);
  promise.finish();
  return promise.future();
}

bool writePrivately(const std::filesystem::path& file, std::string_view bytes) {
  return !fs::writeAtomically(file, bytes, fs::FileMode::Private);
}

}  // namespace

SpendLedgerStore::SpendLedgerStore(std::filesystem::path file, const Clock& clock, QObject* parent)
    : SpendLedgerStore(std::move(file), clock, &writePrivately, parent) {}

SpendLedgerStore::~SpendLedgerStore() = default;

SpendLedgerStore::SpendLedgerStore(std::filesystem::path file, const Clock& clock, FileWriter writer, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(clock),
      writer_(std::make_unique<Writer>(file_, writer ? std::move(writer) : FileWriter(&writePrivately))) {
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

QFuture<bool> SpendLedgerStore::add(double amount, SpendLedger::Category category) {
  if (!std::isfinite(amount) || amount <= 0) return finished(true);
  ledger_.add(amount, category, todayKey(clock_.now()));
  ledger_.prune(kDaysKept);
  emit ledgerChanged();
  if (!writable_) return finished(false);
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> written = promise->future();
  writer_->hand(ledger_, std::move(promise));
  return written;
}

void SpendLedgerStore::flush() { writer_->queue.barrier(); }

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

}  // namespace kestro
