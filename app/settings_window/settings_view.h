#pragma once
// The settings window's content: a sidebar (the spend or plan card for Spending, then one row
// per pane with its live second line) beside the selected pane. It owns the window-wide
// confirmations (key removals, sign-out) and the own-key setup sheet, keeps the managed usage
// model for the life of the window, and refreshes what each pane shows when the window appears
// and when the selection changes. Main thread.

#include <QWidget>

#include <map>
#include <memory>

#include "app/settings_window/settings_pane_context.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QStackedWidget;

namespace kestro {

class BrainPane;
class GeneralPane;
class IntegrationsPane;
class OnDemandSetupSheet;
class SidebarPlanCard;
class SidebarSpendCard;
class SpendingPane;
class VoicePane;

class SettingsView final : public QWidget {
  Q_OBJECT
 public:
  static QString confirmationTitle(SettingsConfirmation confirmation);

  SettingsView(SettingsWindowServices& services, SettingsPane initialPane, QWidget* parent = nullptr);
  ~SettingsView() override;

  SettingsPane selection() const { return selection_; }
  void select(SettingsPane pane);
  bool showsMonthlyPlanMeter() const;
  void refreshMCPStats();
  int enabledMCPServerCount() const { return enabledMCPServerCount_; }
  // The sidebar's card and rows.
  void refreshSidebar();

  void confirm(SettingsConfirmation confirmation);
  QMessageBox* confirmation() const;
  void showOnDemandSheet();
  OnDemandSetupSheet* onDemandSheet() const;

  QListWidget* sidebar() const { return sidebar_; }
  QLabel* navigationTitle() const { return navigationTitle_; }
  QWidget* pane(SettingsPane pane) const;
  QWidget* currentPane() const;
  QString subtitleText(SettingsPane pane) const;
  bool subtitleHighlighted(SettingsPane pane) const;
  SidebarSpendCard* spendCard() const { return spendCard_; }
  SidebarPlanCard* planCard() const { return planCard_; }
  ManagedUsageModel* managedUsage() const { return managedUsage_.get(); }
  BrainPane* brainPane() const { return brain_; }
  SpendingPane* spendingPane() const { return spending_; }
  GeneralPane* generalPane() const { return general_; }
  VoicePane* voicePane() const { return voice_; }
  IntegrationsPane* integrationsPane() const { return integrations_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QListWidgetItem* item = nullptr;
    QLabel* subtitle = nullptr;
  };
  void refreshUsageIfStale();

  SettingsWindowServices& services_;
  std::unique_ptr<ManagedUsageModel> managedUsage_;
  SettingsPane selection_;
  int enabledMCPServerCount_ = 0;
  QListWidget* sidebar_;
  QListWidgetItem* cardItem_ = nullptr;
  SidebarSpendCard* spendCard_;
  SidebarPlanCard* planCard_;
  std::map<SettingsPane, Row> rows_;
  QLabel* navigationTitle_;
  QStackedWidget* stack_;
  std::map<SettingsPane, QWidget*> panes_;
  IntegrationsPane* integrations_ = nullptr;
  BrainPane* brain_ = nullptr;
  SpendingPane* spending_ = nullptr;
  GeneralPane* general_ = nullptr;
  VoicePane* voice_ = nullptr;
  QMessageBox* confirmation_ = nullptr;
  OnDemandSetupSheet* sheet_ = nullptr;
};

}  // namespace kestro
