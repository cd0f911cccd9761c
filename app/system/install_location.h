#pragma once
// Where the running Kestro lives, and starting it again. The placement rules are the macOS
// ones of a bundle path (a downloaded disk image, a translocated copy, an Applications folder, a
// local build, anywhere else). Linux has no bundle to move: the package manager installs the
// program, so the launch guard never asks, relocation says it isn't available, and the running
// program counts as installed (under /usr or /opt) or as a local build (anywhere else).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kestro {

namespace InstallLocation {

enum class Placement { applications, diskImage, translocated, elsewhere, development };

// The rules, in order, on the path itself (no link is resolved).
Placement placement(const std::string& bundlePath, const std::string& home);
// The running program's placement on Linux (see above).
Placement placementOfExecutable(const std::filesystem::path& executable);
Placement current();
// One sentence for the Startup section; `folder` is where the program lives.
std::string description(Placement placement, const std::string& folder);
std::string currentDescription();
bool isGood(Placement placement);

}  // namespace InstallLocation

namespace InstallGuard {
// True when this instance must quit now. Linux: never (nothing to move).
bool enforceIfNeeded();
}  // namespace InstallGuard

namespace AppRelocator {
struct Relaunched {
  std::filesystem::path destination;
};
struct HandedOver {
  std::filesystem::path destination;
};
struct Failed {
  std::string reason;  // a complete sentence for the user
};
using Outcome = std::variant<Relaunched, HandedOver, Failed>;

inline constexpr const char* kUnavailableOnLinux = "Moving Kestro isn't available on Linux.";
Outcome moveToApplicationsAndRelaunch();
}  // namespace AppRelocator

namespace AppRelauncher {
// Starts a new instance of the running program (`program`, by default /proc/self/exe, detached)
// and, once it runs, asks this one to quit through `terminate`. When none started this one keeps
// running (quitting would leave the user without Kestro). False when it did not start.
bool relaunch(const std::function<void()>& terminate, const std::filesystem::path& program = {});
}  // namespace AppRelauncher

}  // namespace kestro
