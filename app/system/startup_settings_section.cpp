/*
 * Shows the launch-at-login switch and the program's placement, and turns clicks into calls on the
 * login item and the relocator. A click or a show event first updates the cached fields from what
 * the services answer, and render() then repaints the widgets from those fields. A handler
 * therefore has to refresh the fields before it renders, or the switch would go on showing what
 * was clicked instead of what happened.
 */
#include "app/system/startup_settings_section.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/system/login_item.h"
#include "core/text/settings_place.h"
#include "platform/login_item.h"

namespace kestro {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
constexpr const char* kOrange = "color: #e8871e;";
}  // namespace

StartupSettingsSection::StartupSettingsSection(Services services, QWidget* parent)
    : QGroupBox(QStringLiteral("Startup"), parent), services_(std::move(services)) {
  // placement_ has no initial value, so it has to be read before render() first uses it.
  readState();

  auto* layout = new QVBoxLayout(this);
  toggle_ = new QCheckBox(QStringLiteral("Open Kestro at login"), this);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  placementLabel_ = new QLabel(this);
  placementLabel_->setWordWrap(true);
  explanation_ = new QLabel(
      QStringLiteral("Apps outside the Applications folder lose the permissions you grant them, and can disappear "
                     "when you restart."),
      this);
  explanation_->setWordWrap(true);
  moveButton_ = new QPushButton(QStringLiteral("Move Kestro to Applications and restart it"), this);
  layout->addWidget(toggle_);
  layout->addWidget(status_);
  layout->addWidget(placementLabel_);
  layout->addWidget(explanation_);
  layout->addWidget(moveButton_);
  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { setLaunchAtLogin(on); });
  connect(moveButton_, &QPushButton::clicked, this, [this] { move(); });
  render();
}

void StartupSettingsSection::readState() {
  const auto status = services_.loginItem.service().status();
  launchAtLogin_ = status == platform::LoginItemStatus::enabled;
  needsApproval_ = services_.loginItem.service().status() == platform::LoginItemStatus::requiresApproval;
  // An error belongs to one attempt, so a fresh reading drops it.
  loginError_.reset();
  placement_ = services_.placement();
}

void StartupSettingsSection::showEvent(QShowEvent* event) {
  QGroupBox::showEvent(event);
  // Read again each time the pane comes up, as a section made afresh would be: the autostart
  // entry may have been removed or added by hand meanwhile.
  if (event->spontaneous()) return;
  // Reached only for shows the application makes itself. A window brought back by the window
  // system, after being minimised for instance, sends a spontaneous event and keeps its state, an
  // error line included.
  readState();
  render();
}

void StartupSettingsSection::setLaunchAtLogin(bool on) {
  const std::optional<std::string> error = services_.loginItem.setEnabled(on);
  const auto& service = services_.loginItem.service();
  // Asked after the attempt, so the switch follows the result: a registration held for approval
  // leaves this false and the box goes back to off.
  launchAtLogin_ = service.status() == platform::LoginItemStatus::enabled;
  if (!error) {
    needsApproval_ = service.status() == platform::LoginItemStatus::requiresApproval;
    loginError_.reset();
  } else {
    loginError_ = "The desktop wouldn't change this: " + *error;
  }
  render();
}

void StartupSettingsSection::move() {
  const AppRelocator::Outcome outcome = AppRelocator::moveToApplicationsAndRelaunch();
  // The program stays where it is and keeps running, so the reason is kept for the status line and
  // the move can be tried again.
  if (const auto* failed = std::get_if<AppRelocator::Failed>(&outcome)) {
    loginError_ = failed->reason;
    placement_ = services_.placement();
    render();
    return;
  }
  // The callback is empty by default, and calling an empty std::function would throw.
  if (services_.terminate) services_.terminate();
}

void StartupSettingsSection::render() {
  {
    // setChecked() emits toggled when the value changes. Unblocked, it would run
    // setLaunchAtLogin() again and store a choice the user never made.
    const QSignalBlocker block(toggle_);
    toggle_->setChecked(launchAtLogin_);
  }
  if (needsApproval_) {
    status_->setText(QStringLiteral("The desktop is holding this one \u2014 open your desktop\u2019s settings \u2192 Startup "
                                    "Applications and allow Kestro to launch at login."));
    status_->setStyleSheet(kOrange);
  } else if (loginError_) {
    status_->setText(qs(*loginError_));
    status_->setStyleSheet(kOrange);
  } else {
    status_->setText(launchAtLogin_ ? (settingsPlace().trayIcon ? QStringLiteral("Kestro starts quietly in the tray when you log in.")
                                                                : QStringLiteral("Kestro starts quietly when you log in."))
                                    : QStringLiteral("You'll need to open Kestro yourself after a restart."));
    status_->setStyleSheet(QString());
  }
  // A local build counts as good too, so the explanation and the move button stay hidden for it as
  // they do for an installation.
  const bool good = InstallLocation::isGood(placement_);
  // A local build is stated, not ticked: nothing vouches for where it lives.
  const QString mark = placement_ == InstallLocation::Placement::applications ? QStringLiteral("\u2713 ")
                       : good                                                 ? QString()
                                                                              : QStringLiteral("\u26a0 ");
  placementLabel_->setText(mark + qs(services_.description()));
  placementLabel_->setStyleSheet(good ? QString() : QString::fromLatin1(kOrange));
  explanation_->setVisible(!good);
  moveButton_->setVisible(!good);
}

}  // namespace kestro
