/*
 * Builds the pane for proactive help and morning drafts and keeps it in step with AppSettings. The
 * constructor lays out the widgets, connects the controls to setters and the settings' change
 * signals to refresh(), then calls refresh() for the first fill. A user's choice goes into the
 * settings, and what the pane shows is read back from them. This stays free of loops only while
 * refresh() cannot set off the write connections. The settings are held by reference and must
 * outlive the view.
 */
#include "app/settings_window/proactive_settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QRegularExpression>
#include <QTime>
#include <QVBoxLayout>

#include "app/settings/app_settings.h"
#include "app/settings_window/settings_controls.h"
#include "core/text/text.h"

namespace kestro {

QString ProactiveSettingsView::hourLabel(int hour, const QLocale& locale) {
  // The locale's short time, without the seconds some short formats carry (the C locale's
  // "HH:mm:ss" read "07:00:00" for an hour).
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Takes a run of lowercase s with at most one character before it that is neither a letter nor a
  // quote, so the separator goes too: "HH:mm:ss" becomes "HH:mm" and hour 7 reads "07:00".
  format.remove(QRegularExpression(QStringLiteral("[^A-Za-z']?s+")));
  return locale.toString(QTime(hour, 0), format.trimmed());
}

// Joined as a std::string and decoded from UTF-8 by qs(), so the dash has to be UTF-8 in the
// literal as well.
QString ProactiveSettingsView::capText(double budget) {
  return qs("The single most ambitious item actually runs while you sleep \u2014 it can research, write, and create "
            "drafts and documents, but never send, post, or pay. Capped at $" +
            text::fixedDecimals(budget, 2) +
            " a night. You wake to finished work you can open, or an honest note about what stopped it.");
}

ProactiveSettingsView::ProactiveSettingsView(AppSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("proactiveSettings"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  QGroupBox* help = settingsSection(QStringLiteral("Proactive help"));
  auto* modeRow = new QWidget;
  auto* mr = new QHBoxLayout(modeRow);
  mr->setContentsMargins(0, 0, 0, 0);
  mr->addWidget(new QLabel(QStringLiteral("When a project goes quiet")));
  // The order of the titles is the meaning of the index: 0 is off and 1 is suggest only, both in
  // the chosen handler below and in refresh().
  mode_ = new SegmentedControl({QStringLiteral("Off"), QStringLiteral("Suggest only")});
  mr->addWidget(mode_, 1);
  sectionLayout(help)->addWidget(modeRow);
  modeText_ = settingsFootnote();
  sectionLayout(help)->addWidget(modeText_);
  watch_ = settingsFootnote(QStringLiteral(
      "Kestro watches the projects in your Memory. If one hasn't come up in a few days, it may quietly offer to help "
      "you pick it back up \u2014 never while you're mid-conversation, and never more than one nudge at a time. "
      "Dismiss with \u201cNot now\u201d to hide just that one."));
  sectionLayout(help)->addWidget(watch_);
  layout->addWidget(help);

  QGroupBox* morning = settingsSection(QStringLiteral("Morning drafts"));
  drafts_ = new QCheckBox(QStringLiteral("Plan my morning overnight"));
  sectionLayout(morning)->addWidget(drafts_);
  sectionLayout(morning)->addWidget(settingsFootnote(QStringLiteral(
      "While your computer is idle overnight, Kestro reads what it remembers \u2014 and what actually happened lately "
      "\u2014 and lines up a few genuinely useful things for the morning: at most one quick chore, real substantive "
      "work when there's material for it (a researched brief, a built document), and the occasional heads-up grounded "
      "in real numbers. Every card says why it's worth doing today, and nothing that was dismissed comes back "
      "reworded.")));
  // The controls that matter only with drafts switched on share this container, so refresh() hides
  // them with one call.
  rows_ = new QWidget;
  auto* rl = new QVBoxLayout(rows_);
  rl->setContentsMargins(0, 0, 0, 0);
  auto* hourRow = new QWidget;
  auto* hr = new QHBoxLayout(hourRow);
  hr->setContentsMargins(0, 0, 0, 0);
  hr->addWidget(new QLabel(QStringLiteral("Show them from")));
  hour_ = new QComboBox;
  hour_->setAccessibleName(QStringLiteral("Show them from"));
  // Each item carries its hour as data, because index and hour differ: hour 4 sits at index 0 and
  // hour 7 at index 3.
  for (int h = 4; h <= 11; ++h) hour_->addItem(hourLabel(h), h);
  hr->addWidget(hour_, 1);
  rl->addWidget(hourRow);
  // Whole numbers from 1 to 3. The label is "Up to 1 idea a morning" for 1 and "Up to 2 ideas a
  // morning" for 2.
  maxItems_ = new Stepper(1, 3, 1, [](double v) {
    const int n = static_cast<int>(v);
    return QStringLiteral("Up to %1 idea%2 a morning").arg(n).arg(n == 1 ? "" : "s");
  });
  rl->addWidget(maxItems_);
  nightShift_ = new QCheckBox(QStringLiteral("Dedur Izezo: build the best one overnight"));
  rl->addWidget(nightShift_);
  cap_ = settingsFootnote();
  rl->addWidget(cap_);
  rl->addWidget(settingsFootnote(QStringLiteral("Planning itself stays a fraction of a cent. Everything else (and its "
                                                "cost) happens only after you approve, against your daily budget.")));
  sectionLayout(morning)->addWidget(rows_);
  layout->addWidget(morning);

  connect(mode_, &SegmentedControl::chosen, this,
          [this](int i) { settings_.setProactiveMode(i == 0 ? ProactiveMode::off : ProactiveMode::suggestOnly); });
  // toggled also fires when code changes the box, unlike the click-driven signals of the segments
  // and the stepper, so refresh() has to block it.
  connect(drafts_, &QCheckBox::toggled, this, [this](bool on) { settings_.setMorningDraftsEnabled(on); });
  // activated reports the user's choice only, and its argument is an index, so the hour is read
  // from the item data.
  connect(hour_, &QComboBox::activated, this, [this](int i) { settings_.setMorningDraftHour(hour_->itemData(i).toInt()); });
  // The stepper does not move by itself; it shows the new number when refresh() hands it the
  // stored value.
  connect(maxItems_, &Stepper::valueChosen, this,
          [this](double v) { settings_.setMorningDraftMaxItems(static_cast<int>(v)); });
  connect(nightShift_, &QCheckBox::toggled, this, [this](bool on) { settings_.setNightShiftEnabled(on); });
  // The list deduces one pointer type, so a signal added here needs the same signature as the
  // others. The budget has no control in this pane, but its signal keeps the cap text current.
  for (auto signal : {&AppSettings::proactiveModeChanged, &AppSettings::morningDraftsEnabledChanged,
                      &AppSettings::morningDraftHourChanged, &AppSettings::morningDraftMaxItemsChanged,
                      &AppSettings::nightShiftEnabledChanged, &AppSettings::nightShiftBudgetUSDChanged})
    connect(&settings_, signal, this, &ProactiveSettingsView::refresh);
  // Comes last because it sets every control and because the widgets it shows or hides have a
  // parent by now; a parentless one would open as a window.
  refresh();
}

void ProactiveSettingsView::refresh() {
  const ProactiveMode mode = settings_.proactiveMode();
  // Any mode without a segment of its own gives -1, which leaves both segments unchecked while the
  // text below still describes that mode.
  mode_->setSelected(mode == ProactiveMode::off ? 0 : mode == ProactiveMode::suggestOnly ? 1 : -1);
  modeText_->setText(
      mode == ProactiveMode::off ? QStringLiteral("Kestro never brings up work on its own.")
      : mode == ProactiveMode::suggestOnly
          ? QStringLiteral("When a project has gone quiet, Kestro offers to help you pick it back up. You always decide.")
          : QStringLiteral("Kestro continues stalled work itself within your limits, then tells you what it did. "
                           "Arrives with Overnight mode."));
  watch_->setVisible(mode == ProactiveMode::suggestOnly);
  // Without the blockers on the check boxes, setChecked() would emit toggled and write the value
  // straight back to the settings. They last until the end of the function.
  const QSignalBlocker b1(drafts_), b2(hour_), b3(nightShift_);
  drafts_->setChecked(settings_.morningDraftsEnabled());
  rows_->setVisible(settings_.morningDraftsEnabled());
  // findData() answers -1 for an hour outside 4 to 11, which leaves the box with no current item
  // instead of showing a wrong hour.
  hour_->setCurrentIndex(hour_->findData(settings_.morningDraftHour()));
  maxItems_->setValue(settings_.morningDraftMaxItems());
  nightShift_->setChecked(settings_.nightShiftEnabled());
  cap_->setText(capText(settings_.nightShiftBudgetUSD()));
}

}  // namespace kestro
