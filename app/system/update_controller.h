#pragma once
// Update bookkeeping over the update framework. UpdateStatus is what the settings window shows
// (the version found and not installed yet, the automatic-updates switch) with the two ways it
// reaches the updater; UpdateController owns the framework's updater, remembers an update that
// was found but is not installed yet ("KestroPendingUpdateBuild", "KestroPendingUpdateVersion"),
// clears it once the running build has caught up, and posts one notification per new build while
// automatic updates are off ("KestroNotifiedUpdateBuild"). On Linux the package manager updates
// Kestro: the updater is unavailable and a check answers its sentence. Main thread.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace kestro {

class UserDefaults;

namespace platform {
class Updater;
}

class UpdateStatus final : public QObject {
  Q_OBJECT
 public:
  const std::optional<std::string>& availableVersion() const { return availableVersion_; }
  void setAvailableVersion(std::optional<std::string> version);
  bool automaticUpdatesEnabled() const { return automaticUpdatesEnabled_; }
  // Stores the choice, then pushes it to the updater through applyAutomaticUpdates.
  void setAutomaticUpdatesEnabled(bool on);
  // Stores the updater's own value without pushing it back.
  void seedAutomaticUpdates(bool on);
  // Why this system cannot update Kestro by itself (the updater's sentence), or nothing: then the
  // automatic-updates switch would promise what never happens, and is shown as unavailable.
  const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }
  void setUnavailableReason(std::optional<std::string> reason);

  std::function<void(bool)> applyAutomaticUpdates;
  std::function<void()> requestInstall;

 signals:
  void availableVersionChanged();
  void automaticUpdatesEnabledChanged();
  void unavailableReasonChanged();

 private:
  std::optional<std::string> availableVersion_;
  std::optional<std::string> unavailableReason_;
  bool automaticUpdatesEnabled_ = true;
};

class UpdateController final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPendingBuildKey = "KestroPendingUpdateBuild";
  static constexpr const char* kPendingVersionKey = "KestroPendingUpdateVersion";
  static constexpr const char* kNotifiedBuildKey = "KestroNotifiedUpdateBuild";

  using Notify = std::function<void(const std::string& title, const std::string& body)>;

  // Everything must outlive the controller. The status is wired on the next turn of the event
  // loop (wireStatus).
  UpdateController(platform::Updater& updater, UserDefaults& defaults, UpdateStatus& status, Notify notify,
                   QObject* parent = nullptr);

  platform::Updater& updater() { return updater_; }
  // The check the user asked for: the updater's own, or the reason it is unavailable.
  std::optional<std::string> checkForUpdates();

  // Public for tests: what the controller does once created, when an update is found, and
  // when a check finds nothing.
  void wireStatus();
  void recordAvailableUpdate(const std::string& build, const std::string& version);
  void clearAvailableUpdate();

 private:
  void reconcilePendingUpdate();

  platform::Updater& updater_;
  UserDefaults& defaults_;
  UpdateStatus& status_;
  Notify notify_;
};

}  // namespace kestro
