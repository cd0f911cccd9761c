#pragma once
// What the running application lends the walkthrough, installed on each new walkthrough model
// right after its window is made: every wake gesture the key monitor observes goes to the model,
// and the monitor only observes (never starts, ends or interrupts a session) while a practice
// step shows or the account is not resolved; accessibility turning on restarts the monitor's
// capture; the speech request starts the speech coordinator with speech requested; the menu-bar
// tour rings the tray icon with the guide overlay ("Kestro lives here", 5 s) and glides the real
// pointer there; the live hello is available when signed in, the microphone is not muted and a
// live conversation can be started; the drawing demonstration has the swarm ring the card ("like
// this", 4.5 s) and completes 5.5 s later; leaving the hello ends a live conversation and puts the
// display away; and the assistant speaking marks the hello answered.
//
// A service the caller does not have leaves its hook absent. Every hook holds the model weakly
// and runs on the main thread.

#include <functional>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro {

class AppSettings;
class HudSession;
class OnboardingModel;
class Scheduler;
class TapWakeMonitor;
class WakeSpeechCoordinator;

namespace guides {
class GuideOverlayController;
class MouseGuide;
}  // namespace guides

namespace OnboardingHooks {

inline constexpr const char* kTourNote = "Kestro lives here";
inline constexpr double kTourSeconds = 5.0;
inline constexpr const char* kDrawNote = "like this";
inline constexpr double kDrawSeconds = 4.5;
inline constexpr double kDrawCompletionSeconds = 5.5;

struct Services {
  Scheduler* scheduler = nullptr;
  TapWakeMonitor* monitor = nullptr;
  WakeSpeechCoordinator* coordinator = nullptr;
  guides::GuideOverlayController* guideOverlay = nullptr;
  guides::MouseGuide* mouseGuide = nullptr;
  // The swarm's pointing (rectangle in top-left points, note, seconds, style).
  std::function<void(const Rect&, const std::optional<std::string>&, double, const std::string&)> pointSwarm;
  HudSession* session = nullptr;
  AppSettings* settings = nullptr;
  // The user's account is resolved (false once the application is gone).
  std::function<bool()> authenticationResolved;
  // A live voice conversation can be started.
  std::function<bool()> liveVoiceAccess;
  // The tray icon's rectangle in top-left points, when it has one.
  std::function<std::optional<Rect>()> statusItemScreenFrame;
  // A live voice conversation runs; stopping it.
  std::function<bool()> liveVoiceRunning;
  std::function<void()> stopLiveVoice;
};

void install(OnboardingModel& model, const Services& services);

}  // namespace OnboardingHooks

}  // namespace kestro
