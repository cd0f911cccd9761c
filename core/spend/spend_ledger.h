#pragma once
// The money spent, in US dollars per day and per kind of spend. A plain value: it has no clock
// and no file; the application's one ledger, its day keys and its file belong to the store.
//
// JSON form: {"entries":[{"category":C,"day":D,"usd":N},...]}, one entry per (day, category),
// ordered by day and then category in plain string order.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class SpendLedger {
 public:
  enum class Category : std::uint8_t { voice, brain, tts, transcription };
  static constexpr std::array<Category, 4> allCategories{Category::voice, Category::brain, Category::tts,
                                                         Category::transcription};
  // "voice", "brain", "tts", "transcription"; anything else gives no value.
  static std::optional<Category> categoryFromRaw(std::string_view raw);
  static std::string_view rawValue(Category category);

  // Day key -> category key -> US dollars. Category keys read from a file may be outside the
  // four raw values; they are kept, counted and written back.
  using Days = std::map<std::string, std::map<std::string, double>>;

  SpendLedger() = default;

  const Days& days() const { return days_; }

  // Adds a finite, non-negative amount (zero creates the entry); anything else is ignored, and
  // so is an amount that would make the day's total overflow to infinity.
  void add(double amount, Category category, const std::string& dayKey);
  double total(const std::string& dayKey) const;
  double total(const std::string& dayKey, Category category) const;
  // Keeps the n greatest day keys; n < 1 empties the ledger.
  void prune(std::int64_t keepingMostRecent);

  nlohmann::json toJson() const;
  // Absent when "entries" is missing or any entry lacks a key or has one of the wrong type.
  // Entries fold in array order, so repeated (day, category) pairs are summed; amounts that are
  // negative or not finite, or that would make a day's total overflow, are skipped as `add`
  // skips them.
  static std::optional<SpendLedger> fromJson(const nlohmann::json& value);

  friend bool operator==(const SpendLedger&, const SpendLedger&) = default;

 private:
  void addRaw(double amount, const std::string& categoryKey, const std::string& dayKey);

  Days days_;
};

}  // namespace kestro
