// The spend ledger's file: whatever it holds, the ledger read from it keeps finite totals and
// writes back to a file that reads as the same ledger.
#include <nlohmann/json.hpp>

#include <cmath>

#include "core/json/json.h"
#include "core/spend/spend_ledger.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto parsed = kestro::json::parse(kestro::fuzz::text(data, size));
  if (!parsed) return 0;
  const auto ledger = kestro::SpendLedger::fromJson(*parsed);
  if (!ledger) return 0;
  for (const auto& [day, categories] : ledger->days()) KESTRO_FUZZ_CHECK(std::isfinite(ledger->total(day)));
  const std::string written = kestro::json::canonical(ledger->toJson());
  const auto reread = kestro::json::parse(written);
  KESTRO_FUZZ_CHECK(reread.has_value());
  KESTRO_FUZZ_CHECK(kestro::SpendLedger::fromJson(*reread) == ledger);
  return 0;
}
