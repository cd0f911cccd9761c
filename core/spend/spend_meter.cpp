/*
 * Turns one day's amounts and the daily cap into the texts, fill level and bar widths that a spend
 * display needs. Everything is computed on demand from the public fields, and nothing is cached,
 * so changing a field takes effect at the next call. A cap of 0 or less switches each
 * budget-related result to its no-budget form. The breakdown in segments feeds both segmentWidths
 * and summary, so they agree on which categories appear and in what order.
 */
#include "core/spend/spend_meter.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro {

std::string SpendMeter::money(double dollars) { return "$" + text::fixedDecimals(dollars, 2); }

std::string SpendMeter::limitText(double dollars) { return dollars <= 0 ? "no limit" : money(dollars); }

double SpendMeter::fraction() const {
  if (cap <= 0) return 0;
  const double f = spent / cap;
  // Written as a negation so that NaN gives 0 as well as a negative or zero ratio.
  if (!(f > 0)) return 0;
  return std::min(f, 1.0);
}

std::optional<SpendMeter::Level> SpendMeter::level() const {
  if (cap <= 0) return std::nullopt;
  // Tested before the warning level, because an amount at the cap also passes that test. With a
  // cap of 3, nearing begins at about 2.4 and reached at 3.
  if (spent >= cap) return Level::reached;
  if (spent >= cap * kWarnRatio) return Level::nearing;
  return Level::onTrack;
}

std::optional<std::string> SpendMeter::badge() const {
  const auto l = level();
  if (!l) return std::nullopt;
  switch (*l) {
    case Level::reached: return "Budget reached";
    case Level::nearing: return "Nearing budget";
    case Level::onTrack: return "On track";
  }
  return std::nullopt;
}

// Overspending shows as nothing left: 4.1 against a cap of 3 gives 0, not -1.1.
double SpendMeter::moneyLeft() const { return std::max(0.0, cap - spent); }

std::string SpendMeter::budgetLine() const {
  if (cap <= 0)
    return "No daily budget set \u2014 Kestro can keep spending all day. Set one below if you want a ceiling.";
  return money(moneyLeft()) + " left of today's " + money(cap) + " budget";
}

std::vector<SpendMeter::Segment> SpendMeter::segments() const {
  // The order of this array is the display order; the filter below drops entries without moving
  // the rest.
  const Segment all[] = {{"Voice (OpenAI)", voice, SegmentColor::blue},
                         {"Brain (Anthropic)", brain, SegmentColor::purple},
                         {"Speech (ElevenLabs)", tts, SegmentColor::teal},
                         {"Transcription (OpenAI)", transcription, SegmentColor::orange}};
  std::vector<Segment> out;
  for (const Segment& s : all)
    if (s.amount > 0) out.push_back(s);
  return out;
}

std::vector<double> SpendMeter::segmentWidths(double width) const {
  // Widths are returned in the order of segments(), so index i refers to the same category in both
  // results.
  const auto visible = segments();
  double total = 0;
  for (const auto& s : visible) total += s.amount;
  // Keeps the divisor from getting close to zero when the amounts are minute.
  if (total <= 0.0001) total = 0.0001;
  std::vector<double> out;
  // In a width of 200, 0.001 out of 2.001 works out at about 0.1 and is raised to 3. The other
  // segments are not narrowed in return, so the widths can add up to more than the given width.
  for (const auto& s : visible) out.push_back(std::max(kSegmentFloor, s.amount * width / total));
  return out;
}

std::string SpendMeter::summary() const {
  std::string out = "Spent " + money(spent) + " today";
  if (cap > 0) out += " of a " + money(cap) + " daily budget";
  const auto visible = segments();
  if (!visible.empty()) {
    out += " ";
    for (std::size_t i = 0; i < visible.size(); ++i) {
      if (i) out += ", ";
      out += visible[i].label + " " + money(visible[i].amount);
    }
    out += ".";
  }
  return out;
}

std::string SpendMeter::cardSummary() const {
  if (cap > 0) return "Spent " + money(spent) + " today of a " + money(cap) + " daily budget.";
  return "Spent " + money(spent) + " today. No daily budget set.";
}

std::string SpendMeter::cardBudgetLine() const {
  return cap > 0 ? "of " + money(cap) + " daily budget" : "No daily budget set";
}

}  // namespace kestro
