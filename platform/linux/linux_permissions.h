#pragma once
// The Linux answers to what Kestro may use (platform/permissions.h):
//
//   microphone       the sound server (PulseAudio or PipeWire's Pulse server) has a default
//                    capture source; never undetermined
//   speech           the application's recogniser loaded the en-us model: granted; the model's
//                    files (en-us/, en-us.lm.bin, cmudict-en-us.dict) present but not loaded:
//                    undetermined; a file missing or the load failed: denied
//   accessibility    an X11 session with XTest and RECORD (the key tap service trusted), or a
//                    Wayland session (whose keys and pointer go through the desktop's own
//                    services), the accessibility registry answering (org.a11y.Bus GetAddress,
//                    then a Ping of org.a11y.atspi.Registry) and IsEnabled of org.a11y.Status true
//   screen viewing   the screen can be captured (the X11 display, or the Wayland desktop's
//                    screenshot portal or screen cast; else the capture's reason)
//
// The key tap service, the screen capture and the recogniser are read on the main thread (they
// answer from memory); the sound server, the X server's extensions, the session and
// accessibility buses, the model's files and the settings programs on PATH are read on one
// worker thread, at most 0.5 s for the sound server and 0.5 s for the buses. While a poll holds
// the peers, one sound-server connection and the connection to the accessibility bus are kept
// between refreshes, and a refresh asks the bus only for the switch once its registry answered;
// once the poll lets them go, a refresh it started asks no peer it had not asked yet.

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/x11_display.h"
#include "platform/permissions.h"
#include "platform/speech_recognizer.h"

namespace kestro::platform {

class PulseConnection;

class LinuxPermissions final : public Permissions {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPeerLimit{500};

  // What the worker reads.
  struct Facts {
    enum class Sound { noServer, noSource, source };
    Sound sound = Sound::noServer;
    bool xtest = true;  // until the X server says otherwise
    bool registry = false;
    bool assistiveTechnologies = false;
    bool speechModelPresent = false;
    std::optional<SettingsPanel> soundSettings;
    std::optional<SettingsPanel> accessibilitySettings;
    friend bool operator==(const Facts&, const Facts&) = default;
  };

  LinuxPermissions(const KeyTapService& keys, const ScreenCapture& capture, const SpeechRecognizer& recognizer,
                   std::string speechModelFolder);
  // Waits for the worker (at most the peers' limits).
  ~LinuxPermissions() override;

  const PermissionSnapshot& snapshot() const override;
  void refresh() override;
  std::shared_ptr<void> holdPeers() override;
  // A refresh's answer has not landed yet.
  bool isRefreshing() const { return refreshQueued_; }

  // What is read on the main thread, from memory and the environment.
  struct Local {
    std::optional<x11::Absence> absence;
    bool keyTapTrusted = false;
    bool captureAvailable = false;
    SpeechAuthorization speech = SpeechAuthorization::notDetermined;
    // Why the screen cannot be captured, as the capture says it.
    std::optional<std::string> captureReason;
    friend bool operator==(const Local&, const Local&) = default;
  };

  // The snapshot both make (public for tests).
  static PermissionSnapshot compose(const Facts& facts, const Local& local);

  // The settings programs installed now: gnome-control-center (sound, universal-access), else
  // pavucontrol for sound.
  static std::optional<SettingsPanel> findSoundSettings();
  static std::optional<SettingsPanel> findAccessibilitySettings();

 private:
  // On the worker; `last`: the facts the previous refresh left; `forPoll`: asked while a poll held
  // the peers.
  Facts readFacts(bool checkXTest, const Facts& last, bool forPoll);
  void closePeers();
  void apply(const Facts& facts);

  const KeyTapService& keys_;
  const ScreenCapture& capture_;
  const SpeechRecognizer& recognizer_;
  const std::string modelFolder_;
  Local readLocal() const;

  Facts facts_;
  bool xtestChecked_ = false;
  bool refreshQueued_ = false;
  // The snapshot and what it was composed from.
  mutable PermissionSnapshot snapshot_;
  mutable std::optional<Local> composedFrom_;
  // What a poll keeps between refreshes; the worker's alone.
  struct Peers {
    std::unique_ptr<PulseConnection> sound;
    QString accessibilityBus;  // the kept connection's name, empty when none
  };
  Peers peers_;
  int holders_ = 0;
  std::atomic<bool> keepPeers_{false};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QThreadPool worker_;
};

}  // namespace kestro::platform
