#pragma once
// The update framework: a signed feed checked on a schedule, updates downloaded and installed on
// their own when allowed. On Linux the package manager updates Kestro: the desktop's updater
// checks nothing and says so; the sim is scripted by tests.

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::platform {

class Updater : public QObject {
  Q_OBJECT
 public:
  ~Updater() override = default;

  // Why updates cannot be checked here (on Linux: the package manager updates Kestro), or
  // nothing when they can.
  virtual std::optional<std::string> unavailableReason() const = 0;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
  virtual bool automaticallyDownloadsUpdates() const = 0;
  virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
  // The check the user asked for (the framework shows its own window).
  virtual void checkForUpdates() = 0;
  // The running build's machine version ("0" when unknown).
  virtual std::string runningBuild() const = 0;

  // The framework's ordering of two version strings: dot-separated numeric parts compared as
  // numbers (a missing part counts as 0), then any text compared as text. <0, 0 or >0.
  static int compareVersions(std::string_view a, std::string_view b);

 signals:
  void validUpdateFound(const QString& build, const QString& displayVersion);
  void noUpdateFound();
};

inline constexpr const char* kUpdatesUnavailableOnLinux =
    "Checking for updates isn't available on Linux: the package manager (apt, or the desktop\u2019s software "
    "centre) updates Kestro.";

// The desktop's: unavailable (kUpdatesUnavailableOnLinux).
std::unique_ptr<Updater> makeSystemUpdater();

}  // namespace kestro::platform
