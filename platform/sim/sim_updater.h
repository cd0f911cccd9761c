#pragma once
// A scriptable update framework: the test reports found builds and "nothing found", sets the
// running build, and reads what the application set and asked.

#include "platform/updater.h"

namespace kestro::platform {

class SimUpdater final : public Updater {
  Q_OBJECT
 public:
  std::optional<std::string> unavailableReason() const override { return std::nullopt; }
  bool automaticallyChecksForUpdates() const override { return checks_; }
  void setAutomaticallyChecksForUpdates(bool on) override { checks_ = on; }
  bool automaticallyDownloadsUpdates() const override { return downloads_; }
  void setAutomaticallyDownloadsUpdates(bool on) override { downloads_ = on; }
  void checkForUpdates() override { ++userChecks_; }
  std::string runningBuild() const override { return runningBuild_; }

  void setRunningBuild(std::string build) { runningBuild_ = std::move(build); }
  void find(const QString& build, const QString& version) { emit validUpdateFound(build, version); }
  void findNothing() { emit noUpdateFound(); }
  int userChecks() const { return userChecks_; }

 private:
  bool checks_ = true;
  bool downloads_ = true;
  int userChecks_ = 0;
  std::string runningBuild_ = "0";
};

}  // namespace kestro::platform
