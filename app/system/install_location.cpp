/*
 * Tells where the program runs from, puts that into words, and starts a new instance. On Linux the
 * current placement comes from the /proc/self/exe link through placementOfExecutable(), while
 * placement() applies the bundle path rules to whatever path it is given. The launch guard and the
 * relocator have fixed answers here.
 */
#include "app/system/install_location.h"

#include <QProcess>
#include <QString>

#include <system_error>

#include "core/shell/support_folder.h"
#include "core/text/text.h"

namespace kestro {

namespace InstallLocation {

namespace {
// An empty path stands for a link that could not be read; placementOfExecutable() then answers
// development.
std::filesystem::path runningExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}
}  // namespace

// The first match wins, so the order counts: a path under /Volumes/ that also contains /.build/ is
// a disk image, not a local build.
Placement placement(const std::string& bundlePath, const std::string& home) {
  if (text::contains(bundlePath, "/AppTranslocation/")) return Placement::translocated;
  if (text::startsWith(bundlePath, "/Volumes/")) return Placement::diskImage;
  if (text::startsWith(bundlePath, "/Applications/")) return Placement::applications;
  if (!home.empty() && text::startsWith(bundlePath, home + "/Applications/")) return Placement::applications;
  if (text::contains(bundlePath, "/.build/")) return Placement::development;
  if (text::contains(bundlePath, "/DerivedData/")) return Placement::development;
  return Placement::elsewhere;
}

Placement placementOfExecutable(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  // The closing slashes keep a folder such as /optional from matching; /usr/local is covered by
  // /usr/.
  if (text::startsWith(path, "/usr/") || text::startsWith(path, "/opt/")) return Placement::applications;
  return Placement::development;
}

Placement current() { return placementOfExecutable(runningExecutable()); }

std::string description(Placement placement, const std::string& folder) {
  switch (placement) {
    case Placement::applications: return "Kestro is installed on this computer.";
    case Placement::diskImage: return "Kestro is running from the downloaded disk image, not from your Applications folder.";
    case Placement::translocated: return "Kestro is running from a temporary copy, so permissions can't stick.";
    case Placement::elsewhere: return "Kestro is running from " + folder + ", not from your Applications folder.";
    case Placement::development: return "Kestro is running from a local build.";
  }
  // Reached only by a value outside the enumeration, as every placement returns above.
  return {};
}

std::string currentDescription() {
  const std::filesystem::path exe = runningExecutable();
  // The folder may be empty when the link is unreadable, but it appears only in the text for
  // elsewhere, which current() never returns.
  return description(current(), exe.parent_path().string());
}

bool isGood(Placement placement) { return placement == Placement::applications || placement == Placement::development; }

}  // namespace InstallLocation

namespace InstallGuard {
bool enforceIfNeeded() { return false; }
}  // namespace InstallGuard

namespace AppRelocator {
Outcome moveToApplicationsAndRelaunch() { return Failed{kUnavailableOnLinux}; }
}  // namespace AppRelocator

namespace AppRelauncher {
bool relaunch(const std::function<void()>& terminate, const std::filesystem::path& program) {
  std::error_code ec;
  const std::filesystem::path exe = program.empty() ? std::filesystem::read_symlink("/proc/self/exe", ec) : program;
  // ec can be set only by reading the link, so a given program always gets its attempt, and an
  // unreadable link starts nothing.
  const bool started = !ec && QProcess::startDetached(QString::fromStdString(exe.string()), {});
  if (started && terminate) terminate();
  return started;
}
}  // namespace AppRelauncher

}  // namespace kestro
