#pragma once
// What the desktop lets Kestro use, per kind, as Linux gates it: the microphone (the sound server
// has a default capture source), speech recognition (the offline model is installed and
// loaded), accessibility (an X11 session with XTest and RECORD, the desktop's accessibility
// registry answering, and assistive technologies switched on, without which Qt and Chromium
// applications show their windows to nobody) and screen viewing (the X11 display can be
// captured). Location is gated by nothing on Linux and is read from Kestro's location provider.
//
// The snapshot is read at once and never blocks: the sound server and the accessibility bus are
// asked on a worker thread (at most 0.5 s each) when `refresh` is called, and the answers land
// on the main thread, which `changed` announces. A poll that refreshes again and again holds the
// peers (`holdPeers`): while a hold lives, one sound-server connection and one accessibility-bus
// connection serve every refresh, and each refresh asks the bus once. Main thread only.

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/onboarding/permission_kind.h"
#include "platform/workspace.h"

namespace kestro::platform {

struct PermissionReading {
  PermissionState state = PermissionState::denied;
  // Why it is not granted, in one sentence for the user ("This is a Wayland session.").
  std::optional<std::string> hint;
  friend bool operator==(const PermissionReading&, const PermissionReading&) = default;
};

// What keeps the accessibility tools from working at all. Assistive technologies switched off
// do not: GTK applications are read without them.
enum class AccessibilityBlock { none, noX11Input, noRegistry };

struct PermissionSnapshot {
  PermissionReading microphone;       // granted or denied
  PermissionReading speech;           // granted, notDetermined (installed, not loaded) or denied
  PermissionReading accessibility;    // granted or denied; whether Kestro ever asked is the app's
  PermissionReading screenRecording;  // granted or denied
  AccessibilityBlock accessibilityBlock = AccessibilityBlock::noX11Input;
  // The desktop's settings programs that are installed.
  std::optional<SettingsPanel> soundSettings;
  std::optional<SettingsPanel> accessibilitySettings;
  friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

class Permissions : public QObject {
  Q_OBJECT
 public:
  ~Permissions() override = default;

  // The latest readings, without blocking.
  virtual const PermissionSnapshot& snapshot() const = 0;
  // Asks the slow peers again on the worker; a refresh under way is not doubled.
  virtual void refresh() = 0;
  // Keeps the peers' connections open between refreshes while the returned hold lives; they
  // close once the last hold is dropped (also after the Permissions are gone).
  virtual std::shared_ptr<void> holdPeers() = 0;

 signals:
  // A refresh brought readings that differ from the snapshot before.
  void changed();
};

// One of the desktop's own services Kestro goes through where the desktop shows a client only its
// own windows (a Wayland session), as Settings lists it: what it serves, the service, whether
// this desktop offers it, whether the user's consent is given, and how to give it.
struct DesktopServiceReading {
  std::string what;     // "Pressing keys and clicking in other applications"
  std::string service;  // "the remote-desktop portal (org.freedesktop.portal.RemoteDesktop)"
  bool offered = false;
  std::string consent;  // one sentence
  std::string how;      // one sentence; empty when nothing is to be done
  friend bool operator==(const DesktopServiceReading&, const DesktopServiceReading&) = default;
};

// This session's: empty in an X11 session, whose display shows Kestro the desktop itself. Read on
// the main thread; it asks no peer.
std::vector<DesktopServiceReading> desktopServiceReadings();

class KeyTapService;
class ScreenCapture;
class SpeechRecognizer;

// The desktop's, over the application's key tap service, screen capture and speech recogniser
// (whose model lives in `speechModelFolder`); all must outlive it. Refreshes once at creation.
std::unique_ptr<Permissions> makeSystemPermissions(const KeyTapService& keys, const ScreenCapture& capture,
                                                   const SpeechRecognizer& recognizer, std::string speechModelFolder);

}  // namespace kestro::platform
