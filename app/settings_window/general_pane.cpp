/*
 * Builds the general settings page and keeps its controls in step with the stored settings and the
 * update status. Data runs in a loop: a control writes to AppSettings or UpdateStatus, their
 * change signals call refresh, and refresh sets the controls and captions from the stored values.
 * Signal blockers in refresh keep that loop from feeding itself. Some sections come from optional
 * hooks in the services and are left out or replaced when a hook gives nothing. The browser launch
 * command has its own step, refreshBrowserPort, which replaces its card only when the command
 * changes.
 */
#include "app/settings_window/general_pane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/onboarding/permission_step_view.h"
#include "app/settings/app_settings.h"
#include "app/settings_window/memory_settings_view.h"
#include "app/settings_window/settings_controls.h"
#include "app/system/update_controller.h"

namespace kestro {

// Takes the style as a number: 0 and 2 have their own captions, and 1 shares the default with any
// unexpected value, so the caption is never empty.
QString GeneralPane::answerStyleCaption(int style) {
  switch (style) {
    case 0: return QStringLiteral("1\u20132 sentences. Best for fast HUD asks.");
    case 2: return QStringLiteral("Walks through reasoning when useful.");
    default: return QStringLiteral("Short paragraph or 3\u20135 tight bullets.");
  }
}

GeneralPane::GeneralPane(SettingsPaneContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("generalPane"));
  SettingsWindowServices& sv = context_.services;
  // The handlers connected below capture these two objects by reference, so both have to live as
  // long as the pane.
  AppSettings& s = sv.settings;
  UpdateStatus& updates = sv.updateStatus;
  QVBoxLayout* column = nullptr;
  paneScroller(this, &column);
  column->addWidget(paneIntro(
      QStringLiteral("Updates, the floating panel, wake shortcut, answer style, confirmations, and memory.")));

  QGroupBox* upd = settingsSection(QStringLiteral("Updates"));
  QVBoxLayout* ul = sectionLayout(upd);
  notice_ = new QWidget;
  auto* nl = new QVBoxLayout(notice_);
  nl->setContentsMargins(0, 4, 0, 4);
  nl->setSpacing(8);
  noticeTitle_ = colouredLine(SettingsColors::orange());
  QFont headline = noticeTitle_->font();
  headline.setWeight(QFont::DemiBold);
  noticeTitle_->setFont(headline);
  nl->addWidget(noticeTitle_);
  noticeText_ = settingsFootnote();
  nl->addWidget(noticeText_);
  auto* install = new QPushButton(QStringLiteral("Install now"));
  install->setDefault(false);
  nl->addWidget(buttonRow({install}));
  ul->addWidget(notice_);
  automatic_ = new QCheckBox(QStringLiteral("Keep Kestro up to date automatically"));
  ul->addWidget(automatic_);
  automaticCaption_ = settingsFootnote();
  ul->addWidget(automaticCaption_);
  checkNow_ = new QPushButton(QStringLiteral("Check for updates now"));
  ul->addWidget(buttonRow({checkNow_}));
  checkAnswer_ = settingsFootnote();
  // Stays hidden until a check returns a sentence to show.
  checkAnswer_->hide();
  ul->addWidget(checkAnswer_);
  column->addWidget(upd);

  QGroupBox* isl = settingsSection(QStringLiteral("Floating panel"));
  island_ = new QCheckBox(QStringLiteral("Show the floating panel (HUD)"));
  sectionLayout(isl)->addWidget(island_);
  islandCaption_ = settingsFootnote();
  sectionLayout(isl)->addWidget(islandCaption_);
  column->addWidget(isl);

  QGroupBox* style = settingsSection(QStringLiteral("Answer style"));
  answerStyle_ = new SegmentedControl({QStringLiteral("Concise"), QStringLiteral("Balanced"), QStringLiteral("Detailed")});
  answerStyle_->setAccessibleName(QStringLiteral("Answer style"));
  sectionLayout(style)->addWidget(answerStyle_);
  answerCaption_ = settingsFootnote();
  sectionLayout(style)->addWidget(answerCaption_);
  column->addWidget(style);

  // A hook may be unset or may return null; both cases simply leave the section out. The same
  // double test guards the other hooks below.
  if (QWidget* startup = sv.startupSection ? sv.startupSection(this) : nullptr) column->addWidget(startup);
  // The permission list, when the application brings one.
  permissions_ = sv.permissionsSection ? sv.permissionsSection(this) : nullptr;
  if (permissions_) column->addWidget(permissions_);

  QGroupBox* wake = settingsSection(QStringLiteral("Wake shortcut"));
  // The guide takes the place of both the grant row and the fixed text. Without it the text is
  // shown, with the grant row above it if there is one.
  if (QWidget* guide = sv.wakeShortcutGuide ? sv.wakeShortcutGuide(this) : nullptr) {
    sectionLayout(wake)->addWidget(guide);
  } else {
    if (QWidget* grant = sv.accessibilityGrantRow ? sv.accessibilityGrantRow(this) : nullptr)
      sectionLayout(wake)->addWidget(grant);
    sectionLayout(wake)->addWidget(settingsFootnote(QString::fromUtf8(kWakeShortcutText)));
  }
  column->addWidget(wake);

  // The Smart Reader reaches the browser over its DevTools port: the user picks the port here and
  // starts the browser with the command shown, instead of writing a preference by hand.
  QGroupBox* browser = settingsSection(QStringLiteral("Browser pages"));
  QVBoxLayout* bl = sectionLayout(browser);
  bl->addWidget(settingsFootnote(QStringLiteral(
      "The Smart Reader reads and highlights the page open in Google Chrome, Chromium, Microsoft Edge or Brave "
      "through the browser\u2019s debugging port.")));
  auto* portRow = new QWidget;
  auto* pr = new QHBoxLayout(portRow);
  pr->setContentsMargins(0, 0, 0, 0);
  browserPort_ = new QSpinBox;
  // 0 stands for no port. Qt shows the special text at the spin box's minimum, so "Off" appears in
  // place of 0; raising the minimum would attach it to a real port.
  browserPort_->setRange(0, 65535);
  browserPort_->setSpecialValueText(QStringLiteral("Off"));
  browserPort_->setAccessibleName(QStringLiteral("Debugging port"));
  auto* portLabel = new QLabel(QStringLiteral("Debugging port"));
  portLabel->setBuddy(browserPort_);
  pr->addWidget(portLabel);
  pr->addWidget(browserPort_);
  pr->addStretch(1);
  bl->addWidget(portRow);
  browserCaption_ = settingsFootnote();
  bl->addWidget(browserCaption_);
  // An empty holder that marks the card's place in the section. refreshBrowserPort can then remove
  // and add the card without working out a position in the outer layout.
  browserCommandSlot_ = new QWidget;
  auto* cs = new QVBoxLayout(browserCommandSlot_);
  cs->setContentsMargins(0, 0, 0, 0);
  bl->addWidget(browserCommandSlot_);
  column->addWidget(browser);

  QGroupBox* conf = settingsSection(QStringLiteral("Confirmations"));
  confirm_ = new QCheckBox(QStringLiteral("Always voice-confirm before acting"));
  sectionLayout(conf)->addWidget(confirm_);
  confirmCaption_ = settingsFootnote();
  sectionLayout(conf)->addWidget(confirmCaption_);
  column->addWidget(conf);

  memory_ = new MemorySettingsView(sv);
  column->addWidget(memory_);
  column->addStretch(1);

  connect(install, &QPushButton::clicked, this, [&updates] {
    if (updates.requestInstall) updates.requestInstall();
  });
  // Prefers the check hook and falls back to requestInstall, which yields no answer here. The
  // answer line follows the latest click: with no sentence returned, an earlier one is cleared and
  // hidden.
  connect(checkNow_, &QPushButton::clicked, this, [this, &updates] {
    std::optional<std::string> answer;
    if (context_.services.checkForUpdates) answer = context_.services.checkForUpdates();
    else if (updates.requestInstall) updates.requestInstall();
    checkAnswer_->setVisible(answer.has_value());
    checkAnswer_->setText(answer ? qs(*answer) : QString());
  });
  // From here on the control handlers just store the new value. Captions and dependent widgets are
  // updated by refresh, through the change signals connected below.
  connect(automatic_, &QCheckBox::toggled, this, [&updates](bool on) { updates.setAutomaticUpdatesEnabled(on); });
  connect(island_, &QCheckBox::toggled, this, [&s](bool on) { s.setHudEnabled(on); });
  connect(confirm_, &QCheckBox::toggled, this, [&s](bool on) { s.setAlwaysConfirmActions(on); });
  // A spin box with Qt's default keyboard tracking reports each step of typing: entering 9222
  // passes 9, 92, 922 and 9222 to the setter.
  connect(browserPort_, &QSpinBox::valueChanged, this, [&s](int port) { s.setBrowserDevToolsPort(port); });
  connect(&s, &AppSettings::browserDevToolsPortChanged, this, &GeneralPane::refresh);
  // The segment index picks from kAllAnswerStyles, while refresh turns the stored style back into
  // an index with a cast. Segment labels, array order and enum values therefore have to agree; an
  // index beyond the array makes at() throw.
  connect(answerStyle_, &SegmentedControl::chosen, this,
          [&s](int i) { s.setAnswerStyle(kAllAnswerStyles.at(static_cast<std::size_t>(i))); });
  connect(&s, &AppSettings::hudEnabledChanged, this, &GeneralPane::refresh);
  connect(&s, &AppSettings::answerStyleChanged, this, &GeneralPane::refresh);
  connect(&s, &AppSettings::alwaysConfirmActionsChanged, this, &GeneralPane::refresh);
  connect(&updates, &UpdateStatus::availableVersionChanged, this, &GeneralPane::refresh);
  connect(&updates, &UpdateStatus::automaticUpdatesEnabledChanged, this, &GeneralPane::refresh);
  connect(&updates, &UpdateStatus::unavailableReasonChanged, this, &GeneralPane::refresh);
  // The first refresh fills in the texts and states that the constructor left blank, so it has to
  // follow the creation of all the widgets it touches.
  refresh();
}

// Can be called at any time and in any number: it reads the stored state afresh and writes no
// setting.
void GeneralPane::refresh() {
  const AppSettings& s = context_.services.settings;
  const UpdateStatus& u = context_.services.updateStatus;
  // Without these blockers, setting a control would store its value as if the user had changed it.
  // The worst case is automatic_: while updates are unavailable it is shown unchecked, which would
  // switch the stored preference off. The blockers last to the end of the function and so also
  // cover the call to refreshBrowserPort.
  const QSignalBlocker b1(automatic_), b2(island_), b3(confirm_), b4(browserPort_);
  const bool autoOn = u.automaticUpdatesEnabled();
  notice_->setVisible(u.availableVersion().has_value());
  if (u.availableVersion()) noticeTitle_->setText(qs("Update available \u2014 Kestro " + *u.availableVersion()));
  noticeText_->setText(autoOn ? QStringLiteral("It installs itself the next time Kestro quits \u2014 or install it right now.")
                              : QStringLiteral("This notice stays until you're on the new version. Install now, or flip "
                                               "the switch below and Kestro will handle future ones itself."));
  // Where nothing can update Kestro by itself neither the switch nor the button is shown: only
  // the sentence that says who does.
  const std::optional<std::string>& unavailable = u.unavailableReason();
  automatic_->setVisible(!unavailable);
  // Shows the preference only where it can take effect: stored on with a reason present gives
  // unchecked, and stored on without one gives checked.
  automatic_->setChecked(autoOn && !unavailable);
  if (unavailable)
    automaticCaption_->setText(qs(*unavailable));
  else
    automaticCaption_->setText(
        autoOn ? QStringLiteral("Kestro checks daily and installs new versions on its own \u2014 you never have to "
                                "think about it.")
               : QStringLiteral("Kestro still checks daily but only tells you here (and with one notification per "
                                "version) \u2014 nothing installs until you say so."));
  // Once a version is known, the notice with its install button takes over from the check button,
  // and the line below removes the old answer to an earlier check.
  checkNow_->setVisible(!unavailable && !u.availableVersion().has_value());
  if (u.availableVersion()) checkAnswer_->hide();

  island_->setChecked(s.hudEnabled());
  islandCaption_->setText(s.hudEnabled() ? QStringLiteral("The cloud appears at the top of the screen while Kestro is "
                                                          "active.")
                                         : QStringLiteral("Hidden everywhere. Voice, gestures, and the tray keep "
                                                          "working \u2014 Kestro just stays invisible."));
  // The number serves both as segment index and as caption key: 2 selects "Detailed" and its
  // caption.
  const int style = static_cast<int>(s.answerStyle());
  answerStyle_->setSelected(style);
  answerCaption_->setText(answerStyleCaption(style));
  refreshBrowserPort();
  confirm_->setChecked(s.alwaysConfirmActions());
  confirmCaption_->setText(
      s.alwaysConfirmActions()
          ? QStringLiteral("Strict: Kestro asks before every action, including harmless ones.")
          : QStringLiteral("Default: Kestro just does things. It only asks first when sending something to someone, "
                           "submitting or posting, paying, or doing something it can't undo."));
}

// Brings the port field, its caption and the command card in line with the stored port. It relies
// on refresh having blocked the port field's signals, so a direct call from elsewhere would need
// its own blocker.
void GeneralPane::refreshBrowserPort() {
  const int port = context_.services.settings.browserDevToolsPort();
  // Writing an equal value could still reformat the text and disturb the cursor while the user
  // types, so the field is touched only when it differs.
  if (browserPort_->value() != port) browserPort_->setValue(port);
  browserCaption_->setText(port == 0 ? QString::fromUtf8(kBrowserPortOff) : QString());
  browserCaption_->setVisible(port == 0);
  // Port 0 and an unset hook both give an empty command, which below means no card.
  const std::string command =
      port == 0 || !context_.services.browserLaunchCommand ? std::string() : context_.services.browserLaunchCommand(port);
  // refresh also runs for unrelated settings. Leaving here when the command is the same keeps the
  // existing card, along with any text selected in it.
  if (command == browserCommand_) return;
  browserCommand_ = command;
  // The command stands in the walkthrough's copyable step card: selectable, with its Copy button.
  if (browserCommandCard_) browserCommandCard_->deleteLater();
  // The old card is deleted later, from the event loop, so the pointer is cleared now; a further
  // call before then must not meet the outgoing card. Going from a port to 0, for example, clears
  // the pointer and stops at the next line, leaving the slot without a card.
  browserCommandCard_ = nullptr;
  if (command.empty()) return;
  browserCommandCard_ = new PermissionStepsCard({PermissionStep(std::string(kBrowserCommandStep), command)}, browserCommandSlot_);
  browserCommandSlot_->layout()->addWidget(browserCommandCard_);
}

}  // namespace kestro
