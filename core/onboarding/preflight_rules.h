#pragma once
// The check before a screen or accessibility tool runs: which tools need what, and what a miss
// says. It refuses only what cannot work at all: accessibility tools without X11 input (XTest
// and RECORD) or without the desktop's accessibility registry (GTK applications are read with
// assistive technologies switched off, so that switch alone refuses nothing), and the screenshot
// tool where the screen cannot be captured. A miss may open the accessibility settings program,
// at most once every 300 seconds for both kinds together.

#include <chrono>
#include <optional>
#include <string_view>

#include "core/tools/permission_refusal.h"

namespace kestro::PreflightRules {

inline constexpr std::chrono::seconds kGate{300};

inline constexpr const char* kAccessibilityOutcome = "accessibility_not_granted";
inline constexpr const char* kScreenRecordingOutcome = "screen_recording_not_granted";

inline constexpr const char* kNoX11Message =
    "Kestro can't see or press things on screen in this session: it needs an X11 session. Log out, pick an Xorg "
    "session at the login screen, then ask me again.";
inline constexpr const char* kNoRegistryMessage =
    "Kestro can't see or press things on screen right now: the desktop's accessibility bus isn't answering. Install "
    "at-spi2-core if it's missing, log out and back in, then ask me again.";
inline constexpr const char* kScreenshotMessage =
    "Kestro can't take a screenshot in this session: it sees the screen only in an X11 session. Log out, pick an "
    "Xorg session at the login screen, then ask me again.";

enum class Need { none, accessibility, screenshot };
// The seven accessibility tools and the screenshot tool of the built-in catalog, by exact name
// (taken from the catalog once); any other name needs nothing.
Need need(std::string_view toolName);

// What stops the accessibility tools from working at all.
enum class AccessibilityGap { none, noX11Input, noRegistry };

struct Decision {
  std::optional<PermissionRefusal> refusal;
  // The 300-second gate passed on this miss: the caller takes it (the time becomes the last
  // opening) and opens what the kind has to open.
  bool opens = false;
};

using Time = std::chrono::steady_clock::time_point;

// `lastOpen`: the last time a miss opened something; none in this process yet.
Decision decide(Need need, AccessibilityGap gap, bool screenCapturable, std::optional<Time> lastOpen, Time now);

}  // namespace kestro::PreflightRules
