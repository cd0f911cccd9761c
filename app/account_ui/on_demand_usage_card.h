#pragma once
// The settings window's card that says whether the assistant's language model runs on the user's
// own Anthropic key (ON: own-key mode in force with a key stored) or on the Kestro plan (OFF).
// ON shows today's estimated spend on that key, where the cost goes, optionally the daily budget
// note, the switch-back nudge in a later month, and a button back to the plan; OFF explains the
// mode and offers the setup sheet. The card follows the settings; its owner hands it the day's
// figure and the two actions. Main thread.

#include <QFrame>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace kestro {

class AppSettings;
class CardSymbolView;

class OnDemandUsageCard final : public QFrame {
  Q_OBJECT

 public:
  // `brainSpentToday`: today's total of the ledger's brain category, US dollars (the whole
  // day's, whichever access mode spent it: the ledger keeps no split by mode).
  OnDemandUsageCard(AppSettings& settings, double brainSpentToday, bool mentionsDailyBudget,
                    std::function<void()> onSetUp, std::function<void()> onSwitchBack, QWidget* parent = nullptr);
  ~OnDemandUsageCard() override;

  void setBrainSpentToday(double dollars);
  bool isOn() const;
  QColor accent() const;
  // "$%.2f" of the figure.
  static std::string figure(double dollars);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AppSettings& settings_;
  double spent_;
  bool mentionsDailyBudget_;
  std::function<void()> onSetUp_;
  std::function<void()> onSwitchBack_;
  int monthObserver_ = 0;

  CardSymbolView* symbol_ = nullptr;
  QLabel* pill_ = nullptr;
  QWidget* onBody_ = nullptr;
  QWidget* offBody_ = nullptr;
  QLabel* figure_ = nullptr;
  QWidget* budgetNote_ = nullptr;
  QWidget* nudge_ = nullptr;
};

}  // namespace kestro
