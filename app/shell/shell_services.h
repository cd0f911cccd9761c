#pragma once
// Everything the application delegate builds the running assistant on: the operating system's
// services (platform backends), time, the hosted services' addresses, the preferences and
// secret stores, the account session, the MCP registry and the program's logs. The program
// uses `system()`; tests fill it with the sim backends, a ManualScheduler and stores of their
// own, and build the whole graph in-process.

#include <QList>
#include <QSslCertificate>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/llm/llm_request.h"
#include "app/voice/voice_stack.h"
#include "core/llm/llm_result.h"

class QProcessEnvironment;

namespace kestro {

class Clock;
class KeychainStore;
class LLMCallControl;
class MCPConfigStore;
class MCPRegistry;
class MCPSecretStore;
class ManagedSessionAccess;
class Scheduler;
class SessionPresence;
class SpendLedgerStore;
class TranscriptLog;
class UserDefaults;

namespace platform {
class Accessibility;
class AudioInput;
class AudioOutput;
class DesktopShortcuts;
class DisplayState;
class GlobalInputMonitor;
class TextRecognizer;
class Idle;
class InputEvents;
class KeyTapService;
class Location;
class LoginItemService;
class Notifier;
class OnDeviceModel;
class Permissions;
class Pointer;
class ScreenCapture;
class Screens;
class SpeechRecognizer;
class SystemAudio;
class Updater;
class WindowSystem;
class Workspace;
}  // namespace platform

// The hosted services' addresses. Tests point the model API at their fake with
// KESTRO_TEST_ANTHROPIC_BASE_URL and may trust their own CA (KESTRO_TEST_CA_FILE, given to the
// model client only); both are accepted only for a loopback address.
// KESTRO_TEST_REALTIME_HOST ("127.0.0.1:<port>") points the realtime voice conversation at a fake
// the same way.
struct ShellEndpoints {
  std::string anthropicBaseURL;
  std::string elevenLabsBaseURL;
  QList<QSslCertificate> testCaCertificates;
  // The realtime voice API's host (and port).
  std::string realtimeHost;

  // The deployment's own addresses.
  static ShellEndpoints deployment();
  // The deployment's, with the test overrides the environment sets; each refused override adds
  // one sentence to `refusals`.
  static ShellEndpoints fromEnvironment(const QProcessEnvironment& environment, std::vector<std::string>* refusals);
};

// The operating system's services.
struct ShellPlatform {
  std::unique_ptr<platform::Screens> screens;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Pointer> pointer;
  std::unique_ptr<platform::InputEvents> input;
  std::unique_ptr<platform::Accessibility> accessibility;
  std::unique_ptr<platform::ScreenCapture> screenCapture;
  std::unique_ptr<platform::WindowSystem> windowSystem;
  std::unique_ptr<platform::GlobalInputMonitor> inputMonitor;
  // Screen text for the highlight boxes drawn over other windows; absent: no boxes.
  std::unique_ptr<platform::TextRecognizer> textRecognizer;
  std::unique_ptr<platform::KeyTapService> keyTaps;
  // The desktop's talk and type shortcuts where the desktop binds them (a Wayland session's
  // GlobalShortcuts portal); none in an X11 session, whose keys the taps hear.
  std::unique_ptr<platform::DesktopShortcuts> desktopShortcuts;
  std::unique_ptr<platform::AudioInput> audioInput;
  // The live voice conversation's own microphone stream and its 24 kHz mono player.
  std::unique_ptr<platform::AudioInput> realtimeInput;
  std::unique_ptr<platform::AudioOutput> realtimePlayer;
  std::unique_ptr<platform::SpeechRecognizer> speechRecognizer;
  std::unique_ptr<platform::SystemAudio> systemAudio;
  VoiceStack::Backends voice;
  std::unique_ptr<platform::OnDeviceModel> onDeviceModel;
  std::unique_ptr<platform::DisplayState> displayState;
  // The user's idle time (the proactive services and the session's unseen-chip rule).
  std::unique_ptr<platform::Idle> idle;
  std::unique_ptr<platform::Location> location;
  std::unique_ptr<platform::Updater> updater;
  std::unique_ptr<platform::Notifier> notifier;
  std::unique_ptr<platform::LoginItemService> loginItem;
  // What Kestro may use (over the key taps, the screen capture and the speech recogniser above).
  std::unique_ptr<platform::Permissions> permissions;

  ShellPlatform();
  ShellPlatform(ShellPlatform&&) noexcept;
  ShellPlatform& operator=(ShellPlatform&&) noexcept;
  ~ShellPlatform();

  // The desktop's: X11, AT-SPI, PulseAudio, PocketSphinx, espeak-ng, D-Bus.
  static ShellPlatform system();
};

using ShellReceiptWriter = std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail,
                                              bool success, std::optional<std::string> errorMessage)>;

struct ShellServices {
  UserDefaults& defaults;
  KeychainStore& keychain;
  Scheduler& scheduler;
  const Clock& clock;
  ShellPlatform platform;
  ShellEndpoints endpoints;
  ManagedSessionAccess& sessionAccess;
  SessionPresence& presence;
  MCPRegistry& mcpRegistry;
  MCPConfigStore& mcpConfig;
  MCPSecretStore& mcpSecrets;
  SpendLedgerStore& spend;
  TranscriptLog& transcript;
  // ReceiptLog::append.
  ShellReceiptWriter receipts;
  // Waits until every receipt written so far is on disk (ReceiptLog::flush).
  std::function<void()> drainReceipts;
  // The support folder: the receipts and logs (the menu opens it) and the run sentinels in its
  // "run-sentinels".
  std::filesystem::path supportFolder;
  // The installed resources (the mark, fonts, the MCP catalog's programs).
  std::string resourcesFolder;
  // Asks the application to quit in order (QCoreApplication::quit).
  std::function<void()> terminate;
  // Turns SIGTERM into `terminate` (the program's signal handler); tests leave it empty.
  std::function<void()> installTerminationSignals;
  // System-log lines ("[Kestro][hud] …"): standard error.
  std::function<void(const std::string& line)> systemLog;
  // The gesture monitor also hears the keys of Kestro's own windows (off in tests without Qt
  // windows of their own).
  bool keyEventFilter = true;
  // The launch's work on files and servers (memory housekeeping, pending extractions, MCP
  // servers); tests that do not look at it leave it off.
  bool launchBackgroundWork = true;
  // The delegated agent's model step; empty: the program's model service. Tests give their own.
  std::function<QCoro::Task<LLMResult<LLMReply>>(LLMRequest, std::shared_ptr<LLMCallControl>)> agentModelStep;

  // The program's: the desktop, the real clock and the Qt event loop, the standard stores.
  static ShellServices system();
};

}  // namespace kestro
