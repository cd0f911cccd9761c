/*
 * Carries the updater's findings into the stored defaults and the status, and the user's choices
 * from the status back to the updater. Findings arrive as queued signals and are stored before
 * they are shown. The way back is two callbacks that wireStatus puts into the status, after
 * seeding it with the updater's own settings. The stored build is then compared with the running
 * one, so a pending update shows again after a restart.
 */
#include "app/system/update_controller.h"

#include <QPointer>
#include <QTimer>

#include "app/base/user_defaults.h"
#include "platform/updater.h"

namespace kestro {

void UpdateStatus::setAvailableVersion(std::optional<std::string> version) {
  if (availableVersion_ == version) return;
  availableVersion_ = std::move(version);
  emit availableVersionChanged();
}

// The push happens even when the value is unchanged: setting true over true still calls the
// callback but emits nothing.
void UpdateStatus::setAutomaticUpdatesEnabled(bool on) {
  const bool changed = automaticUpdatesEnabled_ != on;
  automaticUpdatesEnabled_ = on;
  if (applyAutomaticUpdates) applyAutomaticUpdates(on);
  if (changed) emit automaticUpdatesEnabledChanged();
}

void UpdateStatus::setUnavailableReason(std::optional<std::string> reason) {
  if (unavailableReason_ == reason) return;
  unavailableReason_ = std::move(reason);
  emit unavailableReasonChanged();
}

void UpdateStatus::seedAutomaticUpdates(bool on) {
  // With the callback set aside, the setter stores and signals but pushes nothing. The explicit
  // null is needed because a moved-from std::function has an unspecified value.
  std::function<void(bool)> apply = std::move(applyAutomaticUpdates);
  applyAutomaticUpdates = nullptr;
  setAutomaticUpdatesEnabled(on);
  applyAutomaticUpdates = std::move(apply);
}

UpdateController::UpdateController(platform::Updater& updater, UserDefaults& defaults, UpdateStatus& status,
                                   Notify notify, QObject* parent)
    : QObject(parent), updater_(updater), defaults_(defaults), status_(status), notify_(std::move(notify)) {
  // The framework may report from anywhere; the bookkeeping happens on this thread.
  connect(&updater_, &platform::Updater::validUpdateFound, this,
          [this](const QString& build, const QString& version) {
            recordAvailableUpdate(build.toStdString(), version.toStdString());
          },
          Qt::QueuedConnection);
  connect(&updater_, &platform::Updater::noUpdateFound, this, [this] { clearAvailableUpdate(); }, Qt::QueuedConnection);
  QTimer::singleShot(0, this, [this] { wireStatus(); });
}

// An empty result means the check was started, not that it found nothing.
std::optional<std::string> UpdateController::checkForUpdates() {
  if (auto reason = updater_.unavailableReason()) return reason;
  updater_.checkForUpdates();
  return std::nullopt;
}

void UpdateController::wireStatus() {
  status_.setUnavailableReason(updater_.unavailableReason());
  const bool checks = updater_.automaticallyChecksForUpdates();
  // The switch stands for both settings: checks on with downloads off seeds it as off.
  status_.seedAutomaticUpdates(checks && updater_.automaticallyDownloadsUpdates());
  // The status can outlive the controller; the callbacks then find a null pointer and do nothing.
  QPointer<UpdateController> self(this);
  status_.applyAutomaticUpdates = [self](bool on) {
    if (!self) return;
    self->updater_.setAutomaticallyChecksForUpdates(on);
    self->updater_.setAutomaticallyDownloadsUpdates(on);
  };
  status_.requestInstall = [self] {
    if (self) self->updater_.checkForUpdates();
  };
  reconcilePendingUpdate();
}

void UpdateController::reconcilePendingUpdate() {
  const std::optional<std::string> pending = defaults_.stringValue(kPendingBuildKey);
  if (!pending) return;
  const std::string running = updater_.runningBuild();
  // An equal build counts as installed, so both keys go.
  if (platform::Updater::compareVersions(running, *pending) >= 0) {
    defaults_.remove(kPendingBuildKey);
    defaults_.remove(kPendingVersionKey);
    return;
  }
  // Without a stored version the build is shown instead.
  status_.setAvailableVersion(defaults_.stringValue(kPendingVersionKey).value_or(*pending));
}

void UpdateController::recordAvailableUpdate(const std::string& build, const std::string& version) {
  defaults_.setString(kPendingBuildKey, build);
  defaults_.setString(kPendingVersionKey, version);
  status_.setAvailableVersion(version);
  // Leaves before the build is marked as notified, so finding it again with the switch off still
  // notifies.
  if (status_.automaticUpdatesEnabled()) return;
  if (defaults_.stringValue(kNotifiedBuildKey) == build) return;
  defaults_.setString(kNotifiedBuildKey, build);
  if (notify_)
    notify_("Kestro " + version + " is ready",
            "Open Settings \u2192 General to install it \u2014 or turn on automatic updates there so future versions "
            "install themselves.");
}

// The notified build stays stored, so the same build found again later is shown but not announced
// twice.
void UpdateController::clearAvailableUpdate() {
  defaults_.remove(kPendingBuildKey);
  defaults_.remove(kPendingVersionKey);
  status_.setAvailableVersion(std::nullopt);
}

}  // namespace kestro
