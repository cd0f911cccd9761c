/*
 * Shows how much of the plan's monthly allowance is used, as one of three panels: checking, failed
 * or figures. The constructor builds all three, and refresh() makes exactly one visible, picked by
 * shown() from meters_ and failed_. setUsage() replaces those two values and refreshes. The bar's
 * value and tint are computed from the meters on demand, with hasBar() guarding both against a
 * missing or zero cap.
 */
#include "app/account_ui/monthly_allowance_meter_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/account_ui/card_symbols.h"
#include "app/account_ui/on_demand_usage_card.h"
#include "app/hud/hud_font.h"

namespace kestro {

namespace {

// QProgressBar takes whole numbers, so the share from 0 to 1 is scaled to this many steps.
constexpr int kBarSteps = 1000;

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(hudFont(12, QFont::Normal));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, CardColours::secondaryText(parent->palette()));
  label->setPalette(p);
  return label;
}

// The accent leaves the switch and meets the final return, which also gives the function a result
// for a value not listed.
QColor colourOf(MonthlyAllowanceMeterView::Tint tint) {
  switch (tint) {
    case MonthlyAllowanceMeterView::Tint::red:
      return CardColours::red();
    case MonthlyAllowanceMeterView::Tint::orange:
      return CardColours::orange();
    case MonthlyAllowanceMeterView::Tint::accent:
      break;
  }
  return CardColours::blue();
}

}  // namespace

// Red is tested first because a used-up allowance also passes the orange test. With a cap of 20,
// orange starts at 16 and red at 20. A cap of 0 would give red even for no use, which is why
// tint() asks hasBar() first.
MonthlyAllowanceMeterView::Tint MonthlyAllowanceMeterView::tintFor(double used, double cap) {
  if (used >= cap) return Tint::red;
  if (used >= 0.8 * cap) return Tint::orange;
  return Tint::accent;
}

// The starting values may be empty: no meters and `failed` false shows the checking panel until
// setUsage() is called.
MonthlyAllowanceMeterView::MonthlyAllowanceMeterView(std::optional<ManagedUsageMeters> meters, bool failed,
                                                     QWidget* parent)
    : QWidget(parent), meters_(std::move(meters)), failed_(failed) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  checking_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(checking_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* spinner = new QProgressBar(checking_);
    // An empty range turns the bar into a busy indicator without a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    row->addWidget(spinner);
    row->addWidget(secondaryLabel(QStringLiteral("Checking your plan usage\u2026"), checking_), 1);
  }
  stack->addWidget(checking_);

  failure_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(failure_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new CardSymbolView(CardSymbol::noConnection, 16, CardColours::secondaryText(palette()), failure_), 0,
                   Qt::AlignTop);
    row->addWidget(secondaryLabel(QStringLiteral("Couldn't check your plan usage right now. The meter will catch up "
                                                 "\u2014 your plan still applies as normal."),
                                  failure_),
                   1);
  }
  stack->addWidget(failure_);

  figures_ = new QWidget(this);
  {
    auto* column = new QVBoxLayout(figures_);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(10);
    auto* headline = new QWidget(figures_);
    auto* row = new QHBoxLayout(headline);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    used_ = new QLabel(headline);
    used_->setObjectName(QStringLiteral("used"));
    QFont big = hudFont(30, QFont::DemiBold);
    used_->setFont(big);
    // Baseline alignment sets the large amount and the smaller words beside it on one line of
    // text.
    row->addWidget(used_, 0, Qt::AlignBaseline);
    auto* month = new QLabel(QStringLiteral("this month"), headline);
    month->setFont(hudFont(15, QFont::Normal));
    QPalette p = month->palette();
    p.setColor(QPalette::WindowText, CardColours::secondaryText(palette()));
    month->setPalette(p);
    row->addWidget(month, 0, Qt::AlignBaseline);
    row->addStretch(1);
    column->addWidget(headline);
    bar_ = new QProgressBar(figures_);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
  }
  stack->addWidget(figures_);
  refresh();
}

// Both values are replaced together, so passing no meters discards the earlier figures and goes
// back to checking or failed.
void MonthlyAllowanceMeterView::setUsage(std::optional<ManagedUsageMeters> meters, bool failed) {
  meters_ = std::move(meters);
  failed_ = failed;
  refresh();
}

// Meters win over `failed_`: figures that are at hand stay visible even when the failure flag is
// set with them.
MonthlyAllowanceMeterView::Shown MonthlyAllowanceMeterView::shown() const {
  if (meters_) return Shown::figures;
  return failed_ ? Shown::failed : Shown::checking;
}

std::string MonthlyAllowanceMeterView::usedText() const {
  return OnDemandUsageCard::figure(meters_ ? meters_->allowanceUsedUsd : 0.0);
}

// A cap of zero or less gives no bar, which also keeps barValue() from dividing by zero.
bool MonthlyAllowanceMeterView::hasBar() const { return meters_ && meters_->allowanceCapUsd > 0; }

double MonthlyAllowanceMeterView::barValue() const {
  if (!hasBar()) return 0;
  // Use beyond the cap stops at a full bar: 25 of 20 is 1.25 and becomes 1.0, while 5 of 20 stays
  // 0.25.
  return std::clamp(meters_->allowanceUsedUsd / meters_->allowanceCapUsd, 0.0, 1.0);
}

MonthlyAllowanceMeterView::Tint MonthlyAllowanceMeterView::tint() const {
  if (!hasBar()) return Tint::accent;
  return tintFor(meters_->allowanceUsedUsd, meters_->allowanceCapUsd);
}

void MonthlyAllowanceMeterView::refresh() {
  const Shown now = shown();
  checking_->setVisible(now == Shown::checking);
  failure_->setVisible(now == Shown::failed);
  figures_->setVisible(now == Shown::figures);
  // Without meters the amount would read as zero, so the figures are left alone while their panel
  // is hidden.
  if (now != Shown::figures) return;
  used_->setText(QString::fromStdString(usedText()));
  bar_->setVisible(hasBar());
  // Adding 0.5 before the cast rounds to the nearest step, as the value is never negative: 0.4567
  // gives 457.2 and so 457.
  bar_->setValue(static_cast<int>(barValue() * kBarSteps + 0.5));
  QPalette p = bar_->palette();
  // The tint is set again on each refresh because new usage can move it from one colour to
  // another.
  p.setColor(QPalette::Highlight, colourOf(tint()));
  bar_->setPalette(p);
  // The amount and the words are separate labels, so the panel gets them joined as one phrase for
  // screen readers.
  figures_->setAccessibleName(QString::fromStdString(usedText()) + QStringLiteral(" this month"));
}

}  // namespace kestro
