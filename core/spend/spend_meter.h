#pragma once
// What the spend meter and the sidebar's spend card show: today's amounts against the daily
// budget as money text, the fill, the level (nearing from 80 %), the money left, the provider
// breakdown with its 3-point floor, the spoken summaries and the budget steppers' labels. Pure;
// money is written "$%.2f" with a point whatever the process locale.

#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct SpendMeter {
  enum class Level { onTrack, nearing, reached };
  enum class SegmentColor { blue, purple, teal, orange };
  struct Segment {
    std::string label;
    double amount = 0;
    SegmentColor color = SegmentColor::blue;
  };

  double spent = 0;
  double voice = 0;
  double brain = 0;
  double tts = 0;
  double transcription = 0;
  double cap = 0;  // 0 or less: no daily budget

  static constexpr double kWarnRatio = 0.8;
  static constexpr double kSegmentFloor = 3;
  static constexpr double kSegmentGap = 2;

  // "$3.00", "$12.35".
  static std::string money(double dollars);
  // "no limit" at 0 or below, else money.
  static std::string limitText(double dollars);

  bool hasBudget() const { return cap > 0; }
  // spent / cap clamped to 0…1 (0 without a budget).
  double fraction() const;
  // From the raw amounts; none without a budget.
  std::optional<Level> level() const;
  // "Budget reached", "Nearing budget", "On track"; none without a budget.
  std::optional<std::string> badge() const;
  double moneyLeft() const;
  // "$1.80 left of today's $3.00 budget", or the no-budget sentence.
  std::string budgetLine() const;
  // The four providers in their fixed order, only those above zero.
  std::vector<Segment> segments() const;
  // The widths of the visible segments in a bar `width` wide (each at least 3, gaps not included).
  std::vector<double> segmentWidths(double width) const;
  // "Spent $1.20 today of a $3.00 daily budget Voice (OpenAI) $0.50, Brain (Anthropic) $0.70."
  std::string summary() const;
  // The sidebar card's: "Spent $1.20 today of a $3.00 daily budget." or "… today. No daily budget set."
  std::string cardSummary() const;
  // "of $3.00 daily budget" or "No daily budget set".
  std::string cardBudgetLine() const;
};

}  // namespace kestro
