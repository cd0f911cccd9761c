#pragma once
// The whole application graph in-process for the shell's tests: the delegate over the sim
// backends, a ManualScheduler, a temporary home, a memory secret store (or the keyring), and
// stores, logs and an MCP registry of the test's own. What the delegate writes (receipts,
// system-log lines, alerts, quit requests) is recorded. Only the shell's tests include it.

#include <memory>
#include <string>
#include <vector>

#include "app/account/kestro_auth_client.h"
#include "app/account/managed_session_access.h"
#include "app/account/managed_session_store.h"
#include "app/account/session_presence.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/logs/launch_profiler.h"
#include "app/logs/transcript_log.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/net/http_client.h"
#include "app/session/session_test_support.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/shell/alert_presenter.h"
#include "app/shell/app_delegate.h"
#include "app/shell/realtime_link.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/account/managed_session.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_audio_output.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_idle.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_input_monitor.h"
#include "platform/sim/sim_text_recognizer.h"
#include "platform/sim/sim_desktop_shortcuts.h"
#include "platform/sim/sim_key_tap.h"
#include "platform/sim/sim_location.h"
#include "platform/sim/sim_permissions.h"
#include "platform/sim/sim_login_item.h"
#include "platform/sim/sim_mp3_decoder.h"
#include "platform/sim/sim_notifier.h"
#include "app/realtime/realtime_audio_graph.h"
#include "platform/sim/sim_on_device_model.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_speech_recognizer.h"
#include "platform/sim/sim_system_audio.h"
#include "platform/sim/sim_system_voice.h"
#include "platform/sim/sim_updater.h"
#include "platform/sim/sim_window_system.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {

// A realtime conversation whose published state the test sets; what it was asked is counted.
class FakeRealtimeLink final : public RealtimeLink {
 public:
  bool running = false;
  State current = State::idle;
  bool awaiting = false;
  bool speaking = false;
  bool delegating = false;
  bool pushToTalk = false;  // the conversation's push-to-talk mode
  std::vector<std::string> cancelled;  // the reasons of cancelled delegations
  bool engineRunning = true;
  int stops = 0, confirms = 0, denies = 0, interrupts = 0, preconnects = 0, warms = 0;
  int pttBegins = 0, pttEnds = 0, pttCancels = 0;
  std::vector<std::string> typed;
  std::optional<bool> micMuted;

  bool isRunning() const override { return running; }
  State state() const override { return current; }
  bool awaitingConfirmation() const override { return awaiting; }
  bool isModelSpeaking() const override { return speaking; }
  bool delegateInFlight() const override { return delegating; }
  bool hasQueuedDelegate() const override { return false; }
  bool pttModeActive() const override { return pushToTalk; }
  bool pushToTalkEnabled() const override { return false; }
  bool hasPreconnectTask() const override { return false; }
  bool isPreconnected() const override { return false; }
  bool audioEngineRunning() const override { return engineRunning; }
  void stop() override {
    ++stops;
    running = false;
    current = State::idle;
  }
  void confirmFromUI() override { ++confirms; }
  void denyFromUI() override { ++denies; }
  bool stopWalkthroughNow(const std::string&) override { return false; }
  void submitUserText(const std::string& text) override { typed.push_back(text); }
  void interruptCurrentResponse() override { ++interrupts; }
  void pttBegin() override { ++pttBegins; }
  void pttEnd() override { ++pttEnds; }
  void pttCancel() override { ++pttCancels; }
  void preconnect() override { ++preconnects; }
  void warmConnection() override { ++warms; }
  void cancelActiveDelegation(const std::string& reason) override { cancelled.push_back(reason); }
  void cancelIdleWork() override {}
  void setMicMuted(bool muted) override { micMuted = muted; }
  bool acceptsAnnouncements = true;
  std::vector<std::string> announced;
  int turn = 0;
  bool announceAppEvent(const std::string& text) override {
    if (!running || !acceptsAnnouncements) return false;
    announced.push_back(text);
    return true;
  }
  int pacerTurn() const override { return turn; }
};

struct ShellRig {
  // The secrets on `secretStore` (the desktop's keyring in its tests), else in memory.
  explicit ShellRig(std::unique_ptr<platform::SecretStore> secretStore = nullptr)
      : ownSecrets(secretStore ? std::move(secretStore) : std::make_unique<platform::MemorySecretStore>()) {}

  bool started = (ensureCoreApplication(), true);
  TempHome home;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  UserDefaults defaults{home.path() / "defaults.json"};
  std::unique_ptr<platform::SecretStore> ownSecrets;
  platform::SecretStore& secrets = *ownSecrets;
  KeychainStore keychain{secrets};
  SessionPresence presence{defaults};
  HttpClient http;
  KestroAuthClient client{http, KestroAuthClient::kDefaultTimeout, [] { return std::optional(std::string(64, 'd')); },
                          &clock};
  ManagedSessionStore store{keychain, presence, clock, scheduler};
  ManagedSessionAccess access{store, client, clock};
  RuntimeToolRegistry runtime;
  MCPSecretStore mcpSecrets{secrets};
  MCPRegistry registry{{.runtime = runtime, .scheduler = scheduler, .http = http, .secrets = mcpSecrets, .bundleRoot = ""}};
  MCPConfigStore config{home.path() / "mcp-servers.json", [] { return std::string("device-user"); }};
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  TranscriptLog transcript{home.path() / "transcript.jsonl", clock};

  // The launch timing starts afresh on this rig's clock (and leaves the real one behind).
  bool timing = (LaunchProfiler::start(clock), true);
  ~ShellRig() { LaunchProfiler::start(Clock::system()); }

  std::vector<Receipt> receipts;
  std::vector<std::string> logLines;
  int terminations = 0;

  // The sims, as the delegate got them.
  platform::SimScreens* screens = nullptr;
  platform::SimWorkspace* workspace = nullptr;
  platform::SimAccessibility* accessibility = nullptr;
  platform::SimKeyTapService* keys = nullptr;
  platform::SimDesktopShortcuts* desktopShortcuts = nullptr;
  platform::SimSpeechRecognizer* recognizer = nullptr;
  platform::SimAudioInput* microphone = nullptr;
  platform::SimDisplayState* display = nullptr;
  platform::SimIdle* idle = nullptr;
  platform::SimLocation* location = nullptr;
  platform::SimPermissions* permissions = nullptr;
  platform::SimUpdater* updater = nullptr;
  platform::SimNotifier* notifier = nullptr;
  platform::SimLoginItem* loginItem = nullptr;
  // The voice the narrator falls back to without a text-to-speech key: what Kestro says.
  platform::SimSystemVoice* systemVoice = nullptr;
  std::shared_ptr<platform::SimAudioOutput> speechOutput = std::make_shared<platform::SimAudioOutput>();
  std::shared_ptr<platform::SimAudioOutput> voiceOutput = std::make_shared<platform::SimAudioOutput>();
  std::shared_ptr<platform::SimAudioOutput> cueOutput =
      std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
  RecordingAlertPresenter* alerts = nullptr;
  // The devices of a live conversation (none: the program has no realtime voice service).
  bool realtimeDevices = false;
  platform::SimAudioInput* realtimeMicrophone = nullptr;
  // Where its model calls and conversations go, and the certificates it trusts there.
  std::string anthropicBaseURL = "http://127.0.0.1:9";
  std::string realtimeHost = "127.0.0.1:9";
  QList<QSslCertificate> testCaCertificates;
  // Swaps sims for real backends (a desktop test's), after the sims are made.
  std::function<void(ShellPlatform&)> adjustPlatform;
  // Whether the launch starts its work off the main thread (the tool servers, the memory housekeeping).
  bool launchBackgroundWork = false;
  // The delegated agent's model (none: the program's model service).
  std::function<QCoro::Task<LLMResult<LLMReply>>(LLMRequest, std::shared_ptr<LLMCallControl>)> agentModelStep;

  ShellServices services() {
    ShellPlatform p;
    auto sc = std::make_unique<platform::SimScreens>();
    screens = sc.get();
    p.screens = std::move(sc);
    auto ws = std::make_unique<platform::SimWorkspace>();
    workspace = ws.get();
    p.workspace = std::move(ws);
    p.pointer = std::make_unique<platform::SimPointer>();
    p.input = std::make_unique<platform::SimInputEvents>([this] {
      return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
    });
    auto ax = std::make_unique<platform::SimAccessibility>();
    accessibility = ax.get();
    p.accessibility = std::move(ax);
    p.screenCapture = std::make_unique<platform::SimScreenCapture>();
    p.windowSystem = std::make_unique<platform::SimWindowSystem>();
    p.inputMonitor = std::make_unique<platform::SimInputMonitor>();
    p.textRecognizer = std::make_unique<platform::SimTextRecognizer>();
    auto k = std::make_unique<platform::SimKeyTapService>();
    keys = k.get();
    p.keyTaps = std::move(k);
    auto ds = std::make_unique<platform::SimDesktopShortcuts>();
    desktopShortcuts = ds.get();
    p.desktopShortcuts = std::move(ds);
    auto mic = std::make_unique<platform::SimAudioInput>();
    microphone = mic.get();
    p.audioInput = std::move(mic);
    if (realtimeDevices) {
      auto conversationMic = std::make_unique<platform::SimAudioInput>();
      realtimeMicrophone = conversationMic.get();
      p.realtimeInput = std::move(conversationMic);
      p.realtimePlayer = std::make_unique<platform::SimAudioOutput>(RealtimeAudioGraph::playFormat);
    }
    auto rec = std::make_unique<platform::SimSpeechRecognizer>();
    recognizer = rec.get();
    p.speechRecognizer = std::move(rec);
    p.systemAudio = std::make_unique<platform::SimSystemAudio>();
    p.voice.speechOutput = speechOutput;
    p.voice.systemVoiceOutput = voiceOutput;
    auto sv = std::make_unique<platform::SimSystemVoice>();
    systemVoice = sv.get();
    p.voice.systemVoice = std::move(sv);
    p.voice.cueOutput = cueOutput;
    p.voice.makeDecoder = [] { return std::make_unique<platform::SimMp3Decoder>(); };
    p.onDeviceModel = std::make_unique<platform::SimOnDeviceModel>();
    auto d = std::make_unique<platform::SimDisplayState>();
    display = d.get();
    p.displayState = std::move(d);
    auto i = std::make_unique<platform::SimIdle>();
    idle = i.get();
    p.idle = std::move(i);
    auto l = std::make_unique<platform::SimLocation>();
    location = l.get();
    p.location = std::move(l);
    auto u = std::make_unique<platform::SimUpdater>();
    updater = u.get();
    p.updater = std::move(u);
    auto n = std::make_unique<platform::SimNotifier>();
    notifier = n.get();
    p.notifier = std::move(n);
    auto li = std::make_unique<platform::SimLoginItem>();
    loginItem = li.get();
    p.loginItem = std::move(li);
    auto pm = std::make_unique<platform::SimPermissions>();
    permissions = pm.get();
    p.permissions = std::move(pm);
    if (adjustPlatform) adjustPlatform(p);
    ShellEndpoints endpoints = ShellEndpoints::deployment();
    // Nothing of a test may reach a real host.
    endpoints.anthropicBaseURL = anthropicBaseURL;
    endpoints.elevenLabsBaseURL = "http://127.0.0.1:9";
    endpoints.realtimeHost = realtimeHost;
    endpoints.testCaCertificates = testCaCertificates;
    return ShellServices{
        .defaults = defaults,
        .keychain = keychain,
        .scheduler = scheduler,
        .clock = clock,
        .platform = std::move(p),
        .endpoints = std::move(endpoints),
        .sessionAccess = access,
        .presence = presence,
        .mcpRegistry = registry,
        .mcpConfig = config,
        .mcpSecrets = mcpSecrets,
        .spend = spend,
        .transcript = transcript,
        .receipts =
            [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                   std::optional<std::string> error) {
              receipts.push_back({std::string(kind), detail, success, std::move(error)});
            },
        .drainReceipts = [] {},
        .supportFolder = home.path(),
        .resourcesFolder = "",
        .terminate = [this] { ++terminations; },
        .installTerminationSignals = {},
        .systemLog = [this](const std::string& line) { logLines.push_back(line); },
        .keyEventFilter = false,
        .launchBackgroundWork = launchBackgroundWork,
        .agentModelStep = agentModelStep,
    };
  }

  std::unique_ptr<AppDelegate> makeDelegate() {
    auto recording = std::make_unique<RecordingAlertPresenter>();
    alerts = recording.get();
    return std::make_unique<AppDelegate>(services(), std::move(recording));
  }

  // A stored account session far from expiry (the launch decision: signed in).
  void storeSession(const std::string& email = "ann@example.com") {
    ManagedSession session{"access-token", "refresh-token", "u1", email,
                           clock.now() + std::chrono::hours(24 * 365)};
    keychain.save(KeychainStore::Slot::kestroSession, *session.encodeKeychainString());
  }

  std::vector<Receipt> receiptsOf(const std::string& kind) const {
    std::vector<Receipt> out;
    for (const auto& r : receipts)
      if (r.kind == kind) out.push_back(r);
    return out;
  }
};

// Runs the event loop's queued work (the delegate's later turns) without moving time.
inline void drainQueued() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The launch is over for what a test does next: the session decided, and the saved-key flags
// (on which a conversation's start waits) read from the secret store.
inline bool launchSettled(const AppDelegate& delegate) {
  return delegate.launchDecisionResolved() && delegate.appSettings().isKeychainLoaded();
}

}  // namespace kestro::testing
