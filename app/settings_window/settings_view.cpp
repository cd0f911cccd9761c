#include "app/settings_window/settings_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app/account/managed_usage_model.h"
#include "app/account/settings_account_operations.h"
#include "app/account_ui/on_demand_setup_sheet.h"
#include "app/base/app_events.h"
#include "app/base/clock.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/brain_pane.h"
#include "app/settings_window/general_pane.h"
#include "app/settings_window/integrations_pane.h"
#include "app/settings_window/settings_controls.h"
#include "app/settings_window/spend_meter_view.h"
#include "app/settings_window/spending_pane.h"
#include "app/settings_window/voice_pane.h"
#include "app/system/update_controller.h"

namespace kestro {

namespace {

constexpr int kPaneRole = Qt::UserRole + 1;

// The row's badge: the pane's initial on its tint (no emoji font is assumed on the desktop).
QString icon(SettingsPane pane) { return qs(std::string(title(pane)).substr(0, 1)); }

QColor tint(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::mcp: return QColor(0xFF, 0x95, 0x00);
    case SettingsPane::brain: return QColor(0xAF, 0x52, 0xDE);
    case SettingsPane::spending: return QColor(0x34, 0xC7, 0x59);
    case SettingsPane::general: return QColor(0x8E, 0x8E, 0x93);
    case SettingsPane::voice: return QColor(0x0A, 0x84, 0xFF);
    case SettingsPane::skills: return QColor(0x58, 0x56, 0xD6);
  }
  return Qt::gray;
}

QCoro::Task<> signOutThenAskForSignIn(SettingsAccountOperations* account) {
  if (account) co_await account->signOutKestroAccount();
  emit AppEvents::instance().presentSignInRequested();
}

}  // namespace

QString SettingsView::confirmationTitle(SettingsConfirmation c) {
  switch (c) {
    case SettingsConfirmation::removeKestroSession: return QStringLiteral("Sign out of Kestro on this computer?");
    case SettingsConfirmation::removeAPIKey:
      return QStringLiteral("Remove the saved OpenAI (voice) key from this computer\u2019s keyring?");
    case SettingsConfirmation::removeClaudeKey:
      return QStringLiteral("Remove the saved CLAUDE (brain) key from this computer\u2019s keyring?");
    case SettingsConfirmation::removeSearchAPIKey:
      return QStringLiteral("Remove the saved web search API key from this computer\u2019s keyring?");
    case SettingsConfirmation::removeHumanizerAPIKey:
      return QStringLiteral("Remove the saved humanizer API key from this computer\u2019s keyring?");
  }
  return {};
}

SettingsView::SettingsView(SettingsWindowServices& services, SettingsPane initialPane, QWidget* parent)
    : QWidget(parent), services_(services), selection_(initialPane) {
  setObjectName(QStringLiteral("settingsView"));
  if (services_.makeManagedUsage) managedUsage_ = services_.makeManagedUsage();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  sidebar_ = new QListWidget;
  sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
  sidebar_->setMinimumWidth(168);
  sidebar_->setMaximumWidth(240);
  sidebar_->setFixedWidth(200);
  sidebar_->setFrameShape(QFrame::NoFrame);
  // The sidebar follows the application's palette (Kestro's own dark look in the program).
  sidebar_->setStyleSheet(QStringLiteral(
      "QListWidget { background: palette(alternate-base); padding: 8px 6px; }"
      "QListWidget::item { border-radius: 6px; margin: 1px 0; }"
      "QListWidget::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
  layout->addWidget(sidebar_);

  // The card: Spending's only entry.
  auto* card = new QWidget;
  auto* cl = new QVBoxLayout(card);
  cl->setContentsMargins(0, 0, 0, 6);
  spendCard_ = new SidebarSpendCard;
  planCard_ = new SidebarPlanCard;
  cl->addWidget(spendCard_);
  cl->addWidget(planCard_);
  cardItem_ = new QListWidgetItem(sidebar_);
  cardItem_->setData(kPaneRole, static_cast<int>(SettingsPane::spending));
  cardItem_->setSizeHint(QSize(180, 84));
  sidebar_->setItemWidget(cardItem_, card);
  for (SettingsPane pane : kSidebarOrder) {
    auto* item = new QListWidgetItem(sidebar_);
    item->setData(kPaneRole, static_cast<int>(pane));
    item->setData(Qt::AccessibleTextRole, qs(std::string(title(pane))));
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(8, 4, 8, 4);
    auto* glyph = new QLabel(icon(pane));
    glyph->setFixedSize(22, 22);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px; font-weight: bold;")
                             .arg(tint(pane).name()));
    h->addWidget(glyph);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new QLabel(qs(std::string(title(pane)))));
    auto* subtitle = new QLabel;
    QFont small = subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    subtitle->setFont(small);
    text->addWidget(subtitle);
    h->addLayout(text, 1);
    item->setSizeHint(QSize(180, 44));
    sidebar_->setItemWidget(item, w);
    rows_[pane] = {item, subtitle};
  }

  auto* detail = new QWidget;
  auto* dl = new QVBoxLayout(detail);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->setSpacing(0);
  navigationTitle_ = new QLabel;
  navigationTitle_->setObjectName(QStringLiteral("navigationTitle"));
  QFont big = navigationTitle_->font();
  big.setPointSizeF(big.pointSizeF() * 1.35);
  big.setWeight(QFont::DemiBold);
  navigationTitle_->setFont(big);
  navigationTitle_->setContentsMargins(20, 12, 20, 4);
  dl->addWidget(navigationTitle_);
  stack_ = new QStackedWidget;
  dl->addWidget(stack_, 1);
  layout->addWidget(detail, 1);

  SettingsPaneContext context{
      .services = services_,
      .managedUsage = managedUsage_.get(),
      .confirm = [this](SettingsConfirmation c) { confirm(c); },
      .showOnDemandSheet = [this] { showOnDemandSheet(); },
      .select = [this](SettingsPane p) { select(p); },
      .refreshMCPStats = [this] { refreshMCPStats(); },
      .enabledMCPServerCount = [this] { return enabledMCPServerCount_; },
  };
  integrations_ = new IntegrationsPane(context);
  brain_ = new BrainPane(context);
  spending_ = new SpendingPane(context);
  general_ = new GeneralPane(context);
  voice_ = new VoicePane(context);
  QWidget* skills = new QWidget;
  skills->setObjectName(QStringLiteral("skillsPane"));
  {
    QVBoxLayout* column = nullptr;
    paneScroller(skills, &column);
    if (services_.skillsView) column->addWidget(services_.skillsView(skills));
    column->addStretch(1);
  }
  panes_ = {{SettingsPane::mcp, integrations_}, {SettingsPane::brain, brain_},   {SettingsPane::spending, spending_},
            {SettingsPane::general, general_},  {SettingsPane::voice, voice_},   {SettingsPane::skills, skills}};
  for (SettingsPane pane : kAllSettingsPanes) stack_->addWidget(panes_[pane]);

  connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) select(static_cast<SettingsPane>(item->data(kPaneRole).toInt()));
  });
  AppSettings& s = services_.settings;
  for (auto signal : {&AppSettings::voiceEnabledChanged, &AppSettings::llmAccessModeChanged,
                      &AppSettings::hasKestroSessionSavedChanged, &AppSettings::hasClaudeKeySavedChanged,
                      &AppSettings::dailyBudgetUSDChanged})
    connect(&s, signal, this, &SettingsView::refreshSidebar);
  connect(&services_.spendLedger, &SpendLedgerStore::ledgerChanged, this, &SettingsView::refreshSidebar);
  connect(&services_.updateStatus, &UpdateStatus::availableVersionChanged, this, &SettingsView::refreshSidebar);
  if (managedUsage_) connect(managedUsage_.get(), &ManagedUsageModel::metersChanged, this, &SettingsView::refreshSidebar);

  // The first selection is shown without the selection's own refreshes.
  const SettingsPane first = selection_;
  stack_->setCurrentWidget(panes_[first]);
  navigationTitle_->setText(qs(std::string(title(first))));
  {
    const QSignalBlocker block(sidebar_);
    sidebar_->setCurrentItem(first == SettingsPane::spending ? cardItem_ : rows_[first].item);
  }
  refreshSidebar();
}

SettingsView::~SettingsView() = default;

bool SettingsView::showsMonthlyPlanMeter() const {
  const AppSettings& s = services_.settings;
  return kestro::showsMonthlyPlanMeter(s.hasKestroSessionSaved(), s.llmAccessMode(), s.hasClaudeKeySaved());
}

void SettingsView::select(SettingsPane pane) {
  QListWidgetItem* item = pane == SettingsPane::spending ? cardItem_ : rows_[pane].item;
  if (sidebar_->currentItem() != item) {
    const QSignalBlocker block(sidebar_);
    sidebar_->setCurrentItem(item);
  }
  if (pane == selection_ && stack_->currentWidget() == panes_[pane]) return;
  selection_ = pane;
  stack_->setCurrentWidget(panes_[pane]);
  navigationTitle_->setText(qs(std::string(title(pane))));
  refreshSidebar();
  if (pane == SettingsPane::mcp) refreshMCPStats();
  if (pane == SettingsPane::spending && showsMonthlyPlanMeter()) refreshUsageIfStale();
}

QWidget* SettingsView::pane(SettingsPane pane) const { return panes_.at(pane); }

QWidget* SettingsView::currentPane() const { return stack_->currentWidget(); }

void SettingsView::refreshMCPStats() {
  enabledMCPServerCount_ = services_.enabledMCPServerCount ? services_.enabledMCPServerCount() : 0;
  integrations_->refresh();
  refreshSidebar();
}

void SettingsView::refreshUsageIfStale() {
  if (managedUsage_) QCoro::connect(managedUsage_->refreshIfStale(), this, [] {});
}

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshMCPStats();
  if (showsMonthlyPlanMeter()) refreshUsageIfStale();
}

QString SettingsView::subtitleText(SettingsPane pane) const {
  auto it = rows_.find(pane);
  return it == rows_.end() || it->second.subtitle->isHidden() ? QString() : it->second.subtitle->text();
}

bool SettingsView::subtitleHighlighted(SettingsPane pane) const {
  auto it = rows_.find(pane);
  return it != rows_.end() && it->second.subtitle->styleSheet().contains(SettingsColors::orange().name());
}

void SettingsView::refreshSidebar() {
  const AppSettings& s = services_.settings;
  const SidebarFacts facts{.llmAccessMode = s.llmAccessMode(),
                           .hasKestroSessionSaved = s.hasKestroSessionSaved(),
                           .hasClaudeKeySaved = s.hasClaudeKeySaved(),
                           .voiceEnabled = s.voiceEnabled(),
                           .userSkillCount = services_.userSkillCount ? services_.userSkillCount() : 0,
                           .enabledMCPServerCount = enabledMCPServerCount_,
                           .updateAvailable = services_.updateStatus.availableVersion().has_value()};
  for (auto& [pane, row] : rows_) {
    const auto subtitle = sidebarSubtitle(pane, facts);
    row.subtitle->setVisible(subtitle.has_value());
    row.subtitle->setText(subtitle ? qs(*subtitle) : QString());
    // On the selected row the second line takes the selection's text colour to stay readable.
    const QColor colour = sidebarRowHighlighted(pane, facts) ? SettingsColors::orange()
                          : pane == selection_ ? palette().color(QPalette::HighlightedText)
                                               : SettingsColors::secondary();
    setLineColour(row.subtitle, colour);
  }
  const bool plan = showsMonthlyPlanMeter();
  planCard_->setVisible(plan);
  spendCard_->setVisible(!plan);
  planCard_->setSelected(selection_ == SettingsPane::spending);
  spendCard_->setSelected(selection_ == SettingsPane::spending);
  if (plan) {
    planCard_->setUsage(managedUsage_ ? managedUsage_->meters() : std::nullopt);
  } else {
    const std::string day = SpendLedgerStore::todayKey(services_.clock.now());
    spendCard_->setMeter(services_.spendLedger.ledger().total(day), s.dailyBudgetUSD());
  }
}

void SettingsView::confirm(SettingsConfirmation c) {
  if (confirmation_) confirmation_->close();
  // The question is the dialog's text, where it wraps; the title bar gets a short title that a
  // window manager never cuts.
  const bool signOut = c == SettingsConfirmation::removeKestroSession;
  auto* box = new QMessageBox(QMessageBox::Question, signOut ? QStringLiteral("Sign out") : QStringLiteral("Remove key"),
                              confirmationTitle(c), QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("settingsConfirmation"));
  QPushButton* yes =
      box->addButton(signOut ? QStringLiteral("Sign out") : QStringLiteral("Remove Key"), QMessageBox::DestructiveRole);
  yes->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsColors::red().name()));
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_ = box;
  connect(box, &QObject::destroyed, this, [this, box] {
    if (confirmation_ == box) confirmation_ = nullptr;
  });
  connect(box, &QMessageBox::buttonClicked, this, [this, c, yes](QAbstractButton* b) {
    if (b != yes) return;
    AppSettings& s = services_.settings;
    switch (c) {
      case SettingsConfirmation::removeKestroSession:
        QCoro::connect(signOutThenAskForSignIn(services_.account), this, [] {});
        break;
      case SettingsConfirmation::removeAPIKey: s.removeAPIKey(); break;
      case SettingsConfirmation::removeClaudeKey: s.removeClaudeKey(); break;
      case SettingsConfirmation::removeSearchAPIKey: s.removeSearchAPIKey(); break;
      case SettingsConfirmation::removeHumanizerAPIKey: s.removeHumanizerAPIKey(); break;
    }
  });
  box->open();
}

QMessageBox* SettingsView::confirmation() const { return confirmation_; }

void SettingsView::showOnDemandSheet() {
  if (sheet_ || !services_.onDemandSetup) return;
  std::unique_ptr<OnDemandSetupServices> setup = services_.onDemandSetup();
  if (!setup) return;
  QPointer<SettingsView> self(this);
  auto* sheet = new OnDemandSetupSheet(*setup, [self] {
    if (self && self->sheet_) std::exchange(self->sheet_, nullptr)->close();
  }, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet_ = sheet;
  connect(sheet, &QObject::destroyed, this, [this, sheet] {
    if (sheet_ == sheet) sheet_ = nullptr;
  });
  sheet->open();
}

OnDemandSetupSheet* SettingsView::onDemandSheet() const { return sheet_; }

}  // namespace kestro
