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

class SidebarSpendCard final : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarSpendCard(QWidget* parent = nullptr);
  void setMeter(double spent, double cap);
  QLabel* amount() const { return amount_; }
  QLabel* budgetLine() const { return budgetLine_; }
  QProgressBar* bar() const { return bar_; }

 private:
  QLabel* amount_;
  QProgressBar* bar_;
  QLabel* budgetLine_;
};

// The managed plan's month: "$%.2f of $%.2f", a bar, the reset day; a waiting line before the
// first figures arrive.
class SidebarPlanCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kWaiting = "Checking your plan\u2026";
  explicit SidebarPlanCard(QWidget* parent = nullptr);
  void setUsage(const std::optional<ManagedUsageMeters>& meters);
  QLabel* amount() const { return amount_; }
  QLabel* detail() const { return detail_; }

 private:
  QLabel* amount_;
  QProgressBar* bar_;
  QLabel* detail_;
};

}  // namespace kestro
