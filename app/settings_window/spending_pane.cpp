/*
 * Builds the Spending pane once, then keeps it in step with the settings, the spend ledger and the
 * managed plan's usage. The constructor lays out the sections, taking the budget steppers and
 * quality switches from two tables, and connects the change signals to refresh(). An edit goes the
 * other way: the control calls an AppSettings setter, and the setting's changed signal leads back
 * to refresh(). That method re-reads everything and rewrites the widgets with the controls'
 * signals blocked, so the round trip ends there.
 */
#include "app/settings_window/spending_pane.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/account/managed_usage_model.h"
#include "app/account_ui/monthly_allowance_meter_view.h"
#include "app/account_ui/on_demand_usage_card.h"
#include "app/base/clock.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/settings_controls.h"
#include "app/settings_window/spend_meter_view.h"
#include "core/settings/settings_pane.h"

namespace kestro {

namespace {

// One stepper row: its label, its range, and the getter, setter and changed signal of the setting
// behind it. A null footnote means that refresh() supplies the text.
struct Budget {
  const char* prefix;
  double lo, hi, step;
  const double& (AppSettings::*get)() const;
  void (AppSettings::*set)(double);
  void (AppSettings::*changed)();
  const char* footnote;
};

// The daily budget must stay first, because the constructor keeps row 0's note as dailyFootnote_
// and refresh() rewrites it with the plan's wording. Order also sets the place on the pane and the
// object names, budget0 to budget4. The build budget starts at 0.5, so unlike the others its
// stepper has no zero setting.
const Budget kBudgets[] = {
    {"Daily budget: ", 0, 50, 0.5, &AppSettings::dailyBudgetUSD, &AppSettings::setDailyBudgetUSD,
     &AppSettings::dailyBudgetUSDChanged, nullptr},
    {"Per-conversation budget: ", 0, 20, 0.25, &AppSettings::sessionBudgetUSD, &AppSettings::setSessionBudgetUSD,
     &AppSettings::sessionBudgetUSDChanged, "Voice + brain combined, per conversation."},
    {"Per-task budget: ", 0, 10, 0.25, &AppSettings::runBudgetUSD, &AppSettings::setRunBudgetUSD,
     &AppSettings::runBudgetUSDChanged,
     "A ceiling, not a target \u2014 normal tasks still cost far less. Kestro pauses only if a single task would "
     "cross this; headroom for a heavy ask, not permission to spend up to it."},
    {"Per-background-task budget: ", 0, 10, 0.25, &AppSettings::backgroundRunBudgetUSD,
     &AppSettings::setBackgroundRunBudgetUSD, &AppSettings::backgroundRunBudgetUSDChanged,
     "Same idea for the tasks that float beside Kestro\u2019s panel at the top of the screen: a pause ceiling per "
     "run, not a spend amount. Several can run at once, each fenced separately; everyday ones stay cheap."},
    {"Per-build budget: ", 0.5, 10, 0.25, &AppSettings::codingBuildBudgetUSD, &AppSettings::setCodingBuildBudgetUSD,
     &AppSettings::codingBuildBudgetUSDChanged,
     "Ceiling for one \u201cbuild me a website / app\u201d coding run \u2014 heavier than a normal task, so it sits "
     "higher. Still a pause fence, not a target, and the daily budget bounds the day. Minimum 50\u00a2 so a build can "
     "finish a file."},
};

// The same idea as Budget for a yes/no setting. Here the footnote is used as it stands, so each
// row brings its own.
struct Switch {
  const char* title;
  const bool& (AppSettings::*get)() const;
  void (AppSettings::*set)(bool);
  void (AppSettings::*changed)();
  const char* footnote;
};

const Switch kSwitches[] = {
    {"Stronger model for real tasks", &AppSettings::accuracyBoostForScreenTasks,
     &AppSettings::setAccuracyBoostForScreenTasks, &AppSettings::accuracyBoostForScreenTasksChanged,
     "Bumps real tool tasks \u2014 working in a connected app (Gmail, Google Sheets, Notion\u2026), clicking through "
     "things on screen, or reformatting a document \u2014 up to Sonnet even when your everyday brain is cheaper. The "
     "cheapest brain often stalls on these (\"it says it's working but it isn't\"); this keeps them reliable. Keep it "
     "on. No effect if you already picked Sonnet or Opus. Budgets still apply."},
    {"Smarter brain for hard tasks", &AppSettings::preferStrongBrainForHardTasks,
     &AppSettings::setPreferStrongBrainForHardTasks, &AppSettings::preferStrongBrainForHardTasksChanged,
     "Routes the hardest asks \u2014 whole-task missions (\"answer all the questions\") and heavy reasoning "
     "(debugging, step-by-step, proofs) \u2014 all the way up to Opus. Separate from the Sonnet screen boost above; "
     "more accurate for more cost, and budgets still apply."},
    {"Keep going on long tasks", &AppSettings::autoContinueSequences, &AppSettings::setAutoContinueSequences,
     &AppSettings::autoContinueSequencesChanged,
     "Let a long multi-step task continue automatically instead of stopping to ask."},
};

// Decides between the plan's wording and the local one for the whole pane. The constructor watches
// the session, access mode and key signals, so a change in what this reads leads to a new
// refresh().
bool planMeter(const AppSettings& s) {
  return showsMonthlyPlanMeter(s.hasKestroSessionSaved(), s.effectiveLLMAccessMode(), s.hasClaudeKeySaved());
}

}  // namespace

SpendingPane::SpendingPane(SettingsPaneContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("spendingPane"));
  SettingsWindowServices& sv = context_.services;
  // The lambdas below hold this reference, not a copy, so the settings object must outlive the
  // pane. They are connected with the pane as context, so Qt drops them when it is destroyed.
  AppSettings& s = sv.settings;
  QVBoxLayout* column = nullptr;
  paneScroller(this, &column);
  intro_ = paneIntro({});
  column->addWidget(intro_);

  month_ = settingsSection(QStringLiteral("This month on your plan"));
  allowance_ = new MonthlyAllowanceMeterView(std::nullopt, false);
  sectionLayout(month_)->addWidget(allowance_);
  column->addWidget(month_);

  today_ = settingsSection(QStringLiteral("Today"));
  meter_ = new SpendMeterView;
  sectionLayout(today_)->addWidget(meter_);
  // The heading and its explanation share one container, so refresh() shows or hides them with a
  // single call.
  notice_ = new QWidget;
  auto* nl = new QVBoxLayout(notice_);
  nl->setContentsMargins(0, 4, 0, 4);
  nl->setSpacing(8);
  QLabel* reached = colouredLine(SettingsColors::orange(), QStringLiteral("\u26A0  Daily limit reached"));
  QFont f = reached->font();
  f.setWeight(QFont::DemiBold);
  reached->setFont(f);
  nl->addWidget(reached);
  nl->addWidget(settingsFootnote(QString::fromUtf8(kCappedNotice)));
  sectionLayout(today_)->addWidget(notice_);
  column->addWidget(today_);

  // The sheet callback may be empty, so it is tested at the moment of the click and not when the
  // card is built.
  usageCard_ = new OnDemandUsageCard(
      s, 0, true, [this] { if (context_.showOnDemandSheet) context_.showOnDemandSheet(); },
      [&s] { s.switchBackToManaged(); });
  column->addWidget(usageCard_);

  QGroupBox* budgets = settingsSection(QStringLiteral("Budgets"));
  // The header fixes the sizes of the widget arrays. A row added to a table without enlarging its
  // array stops the build here, where the loops would otherwise index past the end.
  static_assert(std::size(kBudgets) == std::tuple_size_v<decltype(steppers_)>);
  static_assert(std::size(kSwitches) == std::tuple_size_v<decltype(switches_)>);
  for (std::size_t i = 0; i < std::size(kBudgets); ++i) {
    const Budget& b = kBudgets[i];
    const QString prefix = QString::fromUtf8(b.prefix);
    // The prefix is captured by value because the stepper keeps using this formatter after the
    // loop iteration has ended.
    auto* stepper = new Stepper(b.lo, b.hi, b.step,
                                [prefix](double v) { return prefix + qs(SpendMeter::limitText(v)); });
    stepper->setObjectName(QStringLiteral("budget%1").arg(i));
    steppers_[i] = stepper;
    sectionLayout(budgets)->addWidget(stepper);
    QLabel* note = settingsFootnote(b.footnote ? QString::fromUtf8(b.footnote) : QString());
    if (i == 0) dailyFootnote_ = note;
    sectionLayout(budgets)->addWidget(note);
    // The setter pointer is copied into the lambda, so each stepper writes to its own setting.
    connect(stepper, &Stepper::valueChosen, this, [&s, set = b.set](double v) { (s.*set)(v); });
    connect(&s, b.changed, this, &SpendingPane::refresh);
  }
  column->addWidget(budgets);

  QGroupBox* quality = settingsSection(QStringLiteral("Cost vs quality"));
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    const Switch& w = kSwitches[i];
    auto* box = new QCheckBox(QString::fromUtf8(w.title));
    switches_[i] = box;
    sectionLayout(quality)->addWidget(box);
    sectionLayout(quality)->addWidget(settingsFootnote(QString::fromUtf8(w.footnote)));
    // QCheckBox emits toggled for changes made in code as well as for clicks, which is why
    // refresh() has to block signals before calling setChecked().
    connect(box, &QCheckBox::toggled, this, [&s, set = w.set](bool on) { (s.*set)(on); });
    connect(&s, w.changed, this, &SpendingPane::refresh);
  }
  column->addWidget(quality);

  documents_ = settingsSection(QStringLiteral("Documents"));
  documentSkills_ = new QCheckBox(QStringLiteral("Use Anthropic's document skills"));
  sectionLayout(documents_)->addWidget(documentSkills_);
  sectionLayout(documents_)->addWidget(settingsFootnote(QStringLiteral(
      "Off by default. Kestro builds Word docs, spreadsheets, decks and PDFs on your computer, and nothing leaves it. "
      "Turn this on and Claude can instead build the polished ones in Anthropic's cloud using their own document "
      "tooling \u2014 usually better formatting, at the cost of that document's content being processed on their "
      "servers. The finished file still lands on your Desktop. Reading a file you already have always stays local "
      "either way. Uses your own Claude key.")));
  column->addWidget(documents_);
  column->addStretch(1);
  connect(documentSkills_, &QCheckBox::toggled, this, [&s](bool on) { s.setCloudDocumentSkillsEnabled(on); });

  // These settings have no table row to connect them. They can share a loop because the four
  // signals have the same member pointer type.
  for (auto signal : {&AppSettings::cloudDocumentSkillsEnabledChanged, &AppSettings::llmAccessModeChanged,
                      &AppSettings::hasKestroSessionSavedChanged, &AppSettings::hasClaudeKeySavedChanged})
    connect(&s, signal, this, &SpendingPane::refresh);
  connect(&sv.spendLedger, &SpendLedgerStore::ledgerChanged, this, &SpendingPane::refresh);
  // The usage model is optional. Without it nothing is connected, and the allowance view keeps the
  // empty state it was built with.
  if (context_.managedUsage) {
    connect(context_.managedUsage, &ManagedUsageModel::metersChanged, this, &SpendingPane::refresh);
    connect(context_.managedUsage, &ManagedUsageModel::lastFetchFailedChanged, this, &SpendingPane::refresh);
  }
  // Must come last: refresh() uses the widgets created above without checking for null.
  refresh();
}

// Rewrites the whole pane whichever signal called it, so no handler needs to know what changed and
// repeated calls are harmless.
void SpendingPane::refresh() {
  const SettingsWindowServices& sv = context_.services;
  const AppSettings& s = sv.settings;
  const bool plan = planMeter(s);
  intro_->setText(plan ? QStringLiteral("Your plan's monthly allowance is the limit that counts \u2014 the server "
                                        "enforces it. Everything below it is this computer's own estimates and "
                                        "optional brakes.")
                       : QStringLiteral("What Kestro spent today and the ceilings that keep it in check. Everything "
                                        "here is an estimate from model prices \u2014 your provider's bill is the exact "
                                        "number."));
  month_->setVisible(plan);
  // The allowance view is fed even while its section is hidden, so it already holds current
  // figures when the plan section appears.
  if (context_.managedUsage) allowance_->setUsage(context_.managedUsage->meters(), context_.managedUsage->lastFetchFailed());
  today_->setTitle(plan ? QStringLiteral("Today on this computer") : QStringLiteral("Today"));

  const SpendLedger& ledger = sv.spendLedger.ledger();
  // The key is worked out on each call, so the first refresh after the date changes reads the new
  // day's totals.
  const std::string day = SpendLedgerStore::todayKey(sv.clock.now());
  using C = SpendLedger::Category;
  // These values are matched by position: the total, the four categories, then the budget as cap.
  // As all are plain amounts, two swapped entries would still compile and show up as wrong
  // figures.
  const SpendMeter m{ledger.total(day),        ledger.total(day, C::voice), ledger.total(day, C::brain),
                     ledger.total(day, C::tts), ledger.total(day, C::transcription), s.dailyBudgetUSD()};
  meter_->setMeter(m);
  // The notice follows the ledger's own verdict on the daily budget, not the level shown by the
  // meter.
  notice_->setVisible(sv.spendLedger.dailyVerdict(s.dailyBudgetUSD()).kind == SpendVerdict::Kind::capped);
  usageCard_->setBrainSpentToday(m.brain);

  // Each row is named before its member is called: g++ 12's bounds check miscompiles a member call
  // through `table[i].member` (it reads the object's address as the index), so a sanitized build
  // showed wrong values and could crash here.
  for (std::size_t i = 0; i < std::size(kBudgets); ++i) {
    const Budget& b = kBudgets[i];
    // Keeps a value written here from passing for the user's choice and being sent back to the
    // setter. The blocker lives for one iteration, so the stepper can signal again straight after.
    const QSignalBlocker block(steppers_[i]);
    // The inner parentheses are required, since a call binds tighter than the member pointer
    // operator.
    steppers_[i]->setValue((s.*b.get)());
  }
  dailyFootnote_->setText(
      plan ? QStringLiteral("Kestro's own local brake \u2014 new sessions and tasks pause when today's estimate crosses "
                            "this. It is not your plan: the monthly allowance above is the real limit, and raising this "
                            "can't get you past it. 0 = no local brake.")
           : QStringLiteral("The big one \u2014 new sessions and tasks pause when today's estimate crosses this. 0 = no "
                            "limit."));
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    const Switch& sw = kSwitches[i];
    // Suppose a setting turns on elsewhere: its signal calls refresh(), setChecked(true) flips the
    // box, and an unblocked toggled would call the setter again in the middle of the update.
    const QSignalBlocker block(switches_[i]);
    switches_[i]->setChecked((s.*sw.get)());
  }
  // The section depends on the effective access mode: it shows only when the user's own key is in
  // use, which is what its footnote tells them.
  documents_->setVisible(s.effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey);
  // This blocker lasts to the end of the method, so code added below it would run with the box's
  // signals still blocked.
  const QSignalBlocker block(documentSkills_);
  documentSkills_->setChecked(s.cloudDocumentSkillsEnabled());
}

}  // namespace kestro
