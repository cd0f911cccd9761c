#pragma once
// The Spending pane: today's meter split by provider, the notice when the daily budget has
// stopped work, the managed plan's month, the own-key card, the five budgets, the cost-versus-
// quality switches and, in own-key mode, Anthropic's document skills. Every control writes the
// settings at once. Main thread.

#include <QWidget>

#include <array>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QGroupBox;
class QLabel;

namespace kestro {

class MonthlyAllowanceMeterView;
class OnDemandUsageCard;
class SpendMeterView;
class Stepper;

class SpendingPane final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kCappedNotice =
      "Kestro is paused until tomorrow. This is Kestro's own daily budget stopping work \u2014 raise it below (or set "
      "it to no limit) to keep going now.";

  SpendingPane(SettingsPaneContext context, QWidget* parent = nullptr);
  void refresh();

  QLabel* intro() const { return intro_; }
  QGroupBox* monthSection() const { return month_; }
  QGroupBox* todaySection() const { return today_; }
  SpendMeterView* meter() const { return meter_; }
  QWidget* cappedNotice() const { return notice_; }
  Stepper* daily() const { return steppers_[0]; }
  Stepper* perConversation() const { return steppers_[1]; }
  Stepper* perTask() const { return steppers_[2]; }
  Stepper* perBackgroundTask() const { return steppers_[3]; }
  Stepper* perBuild() const { return steppers_[4]; }
  QLabel* dailyFootnote() const { return dailyFootnote_; }
  QGroupBox* documentsSection() const { return documents_; }
  QCheckBox* strongerModel() const { return switches_[0]; }

 private:
  SettingsPaneContext context_;
  QLabel* intro_;
  QGroupBox* month_;
  MonthlyAllowanceMeterView* allowance_;
  QGroupBox* today_;
  SpendMeterView* meter_;
  QWidget* notice_;
  OnDemandUsageCard* usageCard_;
  std::array<Stepper*, 5> steppers_{};
  QLabel* dailyFootnote_;
  std::array<QCheckBox*, 3> switches_{};
  QGroupBox* documents_;
  QCheckBox* documentSkills_;
};

}  // namespace kestro
