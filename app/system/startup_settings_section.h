#pragma once
// The "Startup" section of the settings window's General pane: the launch-at-login switch with
// a status line that says what the system did (not what was asked), and where Kestro is
// installed. Its state is read from the login item when it is made and each time it is shown
// again (an autostart entry removed by hand shows at the next opening); nothing polls it.

#include <QGroupBox>

#include <functional>
#include <optional>
#include <string>

#include "app/system/install_location.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kestro {

class LoginItem;

class StartupSettingsSection final : public QGroupBox {
  Q_OBJECT
 public:
  struct Services {
    LoginItem& loginItem;
    // The program's placement, read afresh when asked (InstallLocation::current).
    std::function<InstallLocation::Placement()> placement = [] { return InstallLocation::current(); };
    std::function<std::string()> description = [] { return InstallLocation::currentDescription(); };
    // Quits the application after a move handed over to the moved copy.
    std::function<void()> terminate;
  };

  explicit StartupSettingsSection(Services services, QWidget* parent = nullptr);

  bool launchAtLogin() const { return launchAtLogin_; }
  bool needsApproval() const { return needsApproval_; }
  const std::optional<std::string>& loginError() const { return loginError_; }
  InstallLocation::Placement placement() const { return placement_; }

  // The switch's setter: what the user asked, then the status the system answers.
  void setLaunchAtLogin(bool on);
  void move();

  QCheckBox* toggle() const { return toggle_; }
  QLabel* statusLine() const { return status_; }
  QLabel* placementLabel() const { return placementLabel_; }
  QPushButton* moveButton() const { return moveButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void readState();
  void render();

  Services services_;
  bool launchAtLogin_ = false;
  bool needsApproval_ = false;
  std::optional<std::string> loginError_;
  InstallLocation::Placement placement_;
  QCheckBox* toggle_;
  QLabel* status_;
  QLabel* placementLabel_;
  QLabel* explanation_;
  QPushButton* moveButton_;
};

}  // namespace kestro
