#pragma once
// Today's spend against the daily budget: the large meter of the Spending pane (amount, badge,
// fill bar, money left, the provider bar and its legend) and the sidebar's compact card (amount,
// bar, budget), plus the sidebar's card of the managed plan's month. Passive views: their owner
// hands them new figures (setMeter / setUsage) whenever the ledger, the budget or the usage
// changes. Main thread.

#include <QWidget>

#include <optional>

#include "core/account/managed_usage_meters.h"
#include "core/spend/spend_meter.h"

class QLabel;
class QProgressBar;

namespace kestro {

// The fill bar's tint: red when reached, orange when nearing, the accent colour on track.
QColor levelTint(std::optional<SpendMeter::Level> level);
// The status badge's colour: as the bar's, except that on track is green.
QColor badgeTint(SpendMeter::Level level);
QColor segmentColour(SpendMeter::SegmentColor colour);

// The stacked provider bar.
class SpendBreakdownBar final : public QWidget {
 public:
  explicit SpendBreakdownBar(QWidget* parent = nullptr);
  void setMeter(const SpendMeter& meter);
  QSize sizeHint() const override { return {200, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SpendMeter meter_;
};

class SpendMeterView final : public QWidget {
  Q_OBJECT
 public:
  explicit SpendMeterView(QWidget* parent = nullptr);
  void setMeter(const SpendMeter& meter);
  const SpendMeter& meter() const { return meter_; }
  QLabel* amount() const { return amount_; }
  QLabel* badge() const { return badge_; }
  QLabel* budgetLine() const { return budgetLine_; }
  QProgressBar* bar() const { return bar_; }
  QLabel* legend() const { return legend_; }

 private:
  SpendMeter meter_;
  QLabel* amount_;
  QLabel* badge_;
  QProgressBar* bar_;
  QLabel* budgetLine_;
  SpendBreakdownBar* breakdown_;
  QLabel* legend_;
};

// What the two sidebar cards share: a secondary line and a fill bar that, while the card is the
// sidebar's selected entry, take the selection's colours (nothing grey or blue on its blue).
class SidebarCard : public QWidget {
  Q_OBJECT
 public:
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QProgressBar* bar() const { return bar_; }

 protected:
  QLabel* secondaryLine() const { return secondary_; }
  SidebarCard(QLabel* secondary, QProgressBar* bar, QWidget* parent);
  // The bar's fill, kept for a change of selection.
  void fill(double fraction, const QColor& tint);

 private:
  void restyle();
  QLabel* secondary_;
  QProgressBar* bar_;
  bool selected_ = false;
  double fraction_ = 0;
  QColor tint_;
};

class SidebarSpendCard final : public SidebarCard {
  Q_OBJECT
 public:
  explicit SidebarSpendCard(QWidget* parent = nullptr);
  void setMeter(double spent, double cap);
  QLabel* amount() const { return amount_; }
  QLabel* budgetLine() const { return budgetLine_; }

 private:
  QLabel* amount_;
  QLabel* budgetLine_;
};

// The managed plan's month: "$%.2f of $%.2f", a bar, the reset day; a waiting line before the
// first figures arrive.
class SidebarPlanCard final : public SidebarCard {
  Q_OBJECT
 public:
  static constexpr const char* kWaiting = "Checking your plan\u2026";
  explicit SidebarPlanCard(QWidget* parent = nullptr);
  void setUsage(const std::optional<ManagedUsageMeters>& meters);
  QLabel* amount() const { return amount_; }
  QLabel* detail() const { return detail_; }

 private:
  QLabel* amount_;
  QLabel* detail_;
};

}  // namespace kestro
