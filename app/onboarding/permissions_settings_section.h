#pragma once
// The settings window's "Permissions" section: the five permissions, each with a green or orange
// mark, its title, one line on what it gives or what is missing without it, and, while missing,
// the desktop's reason (the words every screen uses) and the walkthrough's button for it (the request while never asked, else the settings program,
// Kestro's Settings or a fresh check). A permission this computer cannot give at all is greyed,
// with the one sentence why, and offers nothing. Its store re-reads the states every 1.5 seconds
// while the section is on screen (not for a hidden pane or a closed or minimised window). The
// settings window places it in its General pane. Where the desktop shows Kestro only its own
// windows (Wayland), an "On this desktop" block follows: each of the desktop's services Kestro goes
// through, whether the desktop offers it, whether the user's consent is given and how to give it.
// Main thread.

#include <QWidget>

#include <memory>
#include <vector>

#include "app/onboarding/permission_requester.h"
#include "app/onboarding/permission_status_store.h"

class QTimer;
class QVBoxLayout;

namespace kestro {

class AppSettings;

class PermissionsSettingsSection final : public QWidget {
  Q_OBJECT
 public:
  // `services` and `scheduler` must outlive the section; `settings` may go first (location
  // sharing is then not switched on by its request).
  PermissionsSettingsSection(const PermissionServices& services, AppSettings* settings, Scheduler& scheduler,
                             QWidget* parent = nullptr);
  ~PermissionsSettingsSection() override;

  PermissionStatusStore& store() { return *store_; }
  // The call to action the row of `kind` offers now.
  PermissionCallToAction callToAction(PermissionKind kind) const;

 private:
  void rebuildRows();
  QWidget* row(PermissionKind kind);
  QWidget* desktopServices(const std::vector<platform::DesktopServiceReading>& readings);
  void act(PermissionCallToAction::Action action, PermissionKind kind);

  const PermissionServices& services_;
  QPointer<AppSettings> settings_;
  std::unique_ptr<PermissionStatusStore> store_;
  PermissionRequester requester_;
  QVBoxLayout* rows_ = nullptr;
  QWidget* rowsHolder_ = nullptr;
  std::vector<platform::DesktopServiceReading> shownServices_;
  QTimer* desktopPoll_ = nullptr;
};

}  // namespace kestro
