/*
 * Keeps dollar amounts in a sorted map of days, each holding a sorted map of categories, and
 * converts them to and from JSON. Both add and fromJson go through addRaw, so the same checks
 * guard amounts from callers and from a file. Day totals are summed when asked for, so there is no
 * running sum to keep in step. The map order gives toJson its stable entry order and lets prune
 * drop days from the front.
 */
#include "core/spend/spend_ledger.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kestro {

std::optional<SpendLedger::Category> SpendLedger::categoryFromRaw(std::string_view raw) {
  for (Category category : allCategories)
    if (rawValue(category) == raw) return category;
  return std::nullopt;
}

std::string_view SpendLedger::rawValue(Category category) {
  switch (category) {
    case Category::voice: return "voice";
    case Category::brain: return "brain";
    case Category::tts: return "tts";
    case Category::transcription: return "transcription";
  }
  // Reached only by a value outside the four enumerators, such as one cast from an integer.
  return "brain";
}

void SpendLedger::add(double amount, Category category, const std::string& dayKey) {
  addRaw(amount, std::string(rawValue(category)), dayKey);
}

void SpendLedger::addRaw(double amount, const std::string& categoryKey, const std::string& dayKey) {
  // NaN must be caught by isfinite, since NaN < 0 is false.
  if (!std::isfinite(amount) || amount < 0) return;
  // Amounts are never negative, so a finite day total keeps every partial sum finite too. A day
  // that reached infinity would read as capped and be written as null, losing the whole file.
  if (!std::isfinite(total(dayKey) + amount)) return;
  // operator[] creates a missing day or category at 0, so an accepted zero leaves an entry.
  // Rejected amounts return before this and leave no empty day behind.
  days_[dayKey][categoryKey] += amount;
}

double SpendLedger::total(const std::string& dayKey) const {
  auto day = days_.find(dayKey);
  if (day == days_.end()) return 0;
  double sum = 0;
  for (const auto& [category, usd] : day->second) sum += usd;
  return sum;
}

double SpendLedger::total(const std::string& dayKey, Category category) const {
  auto day = days_.find(dayKey);
  if (day == days_.end()) return 0;
  auto entry = day->second.find(std::string(rawValue(category)));
  return entry == day->second.end() ? 0 : entry->second;
}

// Recency means string order of the keys, which agrees with the calendar for zero-padded keys such
// as "2026-01-06".
void SpendLedger::prune(std::int64_t keepingMostRecent) {
  if (keepingMostRecent < 1) {
    days_.clear();
    return;
  }
  // Keys are kept in ascending order, so the most recent n are the last n.
  while (static_cast<std::int64_t>(days_.size()) > keepingMostRecent) days_.erase(days_.begin());
}

nlohmann::json SpendLedger::toJson() const {
  auto entries = nlohmann::json::array();
  // Each inner braced list of name and value pairs becomes a JSON object, because every pair
  // starts with a string.
  for (const auto& [day, categories] : days_)
    for (const auto& [category, usd] : categories)
      entries.push_back({{"category", category}, {"day", day}, {"usd", usd}});
  return {{"entries", std::move(entries)}};
}

std::optional<SpendLedger> SpendLedger::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto entries = value.find("entries");
  if (entries == value.end() || !entries->is_array()) return std::nullopt;
  SpendLedger ledger;
  for (const auto& entry : *entries) {
    // One malformed entry rejects the whole document; the entries already folded are discarded
    // with the local ledger.
    if (!entry.is_object()) return std::nullopt;
    auto day = entry.find("day");
    auto category = entry.find("category");
    auto usd = entry.find("usd");
    // is_number accepts integers as well as fractions but not true or "1". All three checks must
    // pass before the get calls below, which throw on a wrong type.
    if (day == entry.end() || !day->is_string() || category == entry.end() || !category->is_string() ||
        usd == entry.end() || !usd->is_number())
      return std::nullopt;
    ledger.addRaw(usd->get<double>(), category->get<std::string>(), day->get<std::string>());
  }
  return ledger;
}

}  // namespace kestro
