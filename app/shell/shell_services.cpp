/*
 * Builds the real surroundings of the program: the service addresses, the platform backends and
 * the shared stores, gathered in one ShellServices. Its system() first settles the addresses from
 * the environment and prints each refused override to standard error, then fills in the rest. The
 * backends are made in order of need, since several borrow the screens and the permissions borrow
 * three others. The stores are held by reference and must outlive the result, while platform and
 * addresses are owned by it.
 */
#include "app/shell/shell_services.h"

#include "platform/text_recognizer.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QUrl>

#include <iostream>

#include "app/account/managed_session_access.h"
#include "app/account/session_presence.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/logs/receipt_log.h"
#include "app/logs/transcript_log.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_launch.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/net/http_client.h"
#include "app/realtime/realtime_audio_graph.h"
#include "app/realtime/realtime_voice_service.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/shell/termination_signals.h"
#include "core/llm/llm_url_builder.h"
#include "core/shell/support_folder.h"
#include "core/voice/eleven_labs_request.h"
#include "platform/accessibility.h"
#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/desktop_shortcuts.h"
#include "platform/display_state.h"
#include "platform/idle.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/key_tap.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/location.h"
#include "platform/login_item.h"
#include "platform/notifier.h"
#include "platform/on_device_model.h"
#include "platform/permissions.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/speech_recognizer.h"
#include "platform/system_audio.h"
#include "platform/updater.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

namespace kestro {

// Filled by position, so the values must follow the order of the fields in ShellEndpoints. The
// empty braces are the list of test certificates.
ShellEndpoints ShellEndpoints::deployment() {
  return {std::string(LLMURLBuilder::anthropicPublicBase), std::string(ElevenLabsURLBuilder::defaultBaseURL), {},
          std::string(kRealtimeAPIHost)};
}

// Starts from the deployment's addresses and replaces one only after its override has passed the
// checks, so a refused value leaves the default in place. An unset variable and an empty one are
// treated alike, without a refusal.
ShellEndpoints ShellEndpoints::fromEnvironment(const QProcessEnvironment& environment, std::vector<std::string>* refusals) {
  ShellEndpoints endpoints = deployment();
  auto refuse = [&](std::string sentence) {
    // The caller may pass null when it has no use for the sentences; the override is refused all
    // the same.
    if (refusals) refusals->push_back(std::move(sentence));
  };
  // Set by either address override below and read by the certificate step, which is why that step
  // comes last.
  bool modelOverridden = false;
  if (const QString base = environment.value(QStringLiteral("KESTRO_TEST_ANTHROPIC_BASE_URL")); !base.isEmpty()) {
    const QUrl url(base, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (url.isValid() && web && HttpClient::isLoopbackHost(url.host()) && url.userInfo().isEmpty()) {
      endpoints.anthropicBaseURL = base.toStdString();
      while (!endpoints.anthropicBaseURL.empty() && endpoints.anthropicBaseURL.back() == '/')
        endpoints.anthropicBaseURL.pop_back();
      modelOverridden = true;
    } else {
      refuse("KESTRO_TEST_ANTHROPIC_BASE_URL is ignored: only an http(s) address on this machine is accepted.");
    }
  }
  if (const QString host = environment.value(QStringLiteral("KESTRO_TEST_REALTIME_HOST")); !host.isEmpty()) {
    const QUrl url(QStringLiteral("wss://") + host, QUrl::StrictMode);
    if (url.isValid() && HttpClient::isLoopbackHost(url.host()) && url.userInfo().isEmpty() && url.path().isEmpty()) {
      // Stores the text as given, since url.host() would lose the port.
      endpoints.realtimeHost = host.toStdString();
      modelOverridden = true;
    } else {
      refuse("KESTRO_TEST_REALTIME_HOST is ignored: only a host on this machine is accepted.");
    }
  }
  if (const QString caFile = environment.value(QStringLiteral("KESTRO_TEST_CA_FILE")); !caFile.isEmpty()) {
    // Either override is enough, so a realtime host alone also lets the certificates in. With
    // neither, the file isn't even read.
    if (!modelOverridden) {
      refuse("KESTRO_TEST_CA_FILE is ignored: it is trusted only for a test address on this machine.");
    } else {
      // A missing file and one without a PEM certificate both give an empty list. That is
      // reported, and assigning it below changes nothing, as the list was empty before.
      const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
      if (certificates.isEmpty())
        refuse("KESTRO_TEST_CA_FILE is ignored: " + caFile.toStdString() + " holds no PEM certificate.");
      endpoints.testCaCertificates = certificates;
    }
  }
  return endpoints;
}

// These four are defaulted here because the header only declares the platform classes, and a
// unique_ptr needs the complete type to destroy what it holds.
ShellPlatform::ShellPlatform() = default;
ShellPlatform::ShellPlatform(ShellPlatform&&) noexcept = default;
ShellPlatform& ShellPlatform::operator=(ShellPlatform&&) noexcept = default;
ShellPlatform::~ShellPlatform() = default;

// The order of these lines matters: a backend that borrows another must come after it. Moving the
// result is fine for the borrowed pointers, because each backend stays at its own heap address and
// only the unique_ptr moves.
ShellPlatform ShellPlatform::system() {
  ShellPlatform p;
  // First, because the pointer, input, accessibility, capture and input monitor backends below
  // each take this raw pointer without owning it.
  p.screens = platform::makeSystemScreens();
  p.workspace = platform::makeSystemWorkspace();
  p.pointer = platform::makeSystemPointer(p.screens.get());
  p.input = platform::makeSystemInputEvents(p.screens.get());
  p.accessibility = platform::makeSystemAccessibility(p.screens.get());
  p.screenCapture = platform::makeSystemScreenCapture(p.screens.get());
  p.windowSystem = platform::makeSystemWindowSystem();
  p.inputMonitor = platform::makeSystemInputMonitor(p.screens.get());
  p.textRecognizer = platform::makeSystemTextRecognizer();
  p.keyTaps = platform::makeSystemKeyTapService();
  p.desktopShortcuts = platform::makeSystemDesktopShortcuts();
  p.audioInput = platform::makeSystemAudioInput();
  // A second, separate input, so the live conversation doesn't share a stream object with
  // `audioInput`.
  p.realtimeInput = platform::makeSystemAudioInput();
  p.realtimePlayer = platform::makeSystemAudioOutput(RealtimeAudioGraph::playFormat);
  p.speechRecognizer = platform::makeSystemSpeechRecognizer();
  p.systemAudio = platform::makeSystemAudio();
  p.voice = VoiceStack::systemBackends();
  p.onDeviceModel = platform::makeSystemOnDeviceModel();
  p.displayState = platform::makeSystemDisplayState();
  p.idle = platform::makeSystemIdle();
  p.location = platform::makeSystemLocation();
  p.updater = platform::makeSystemUpdater();
  p.notifier = platform::makeSystemNotifier();
  p.loginItem = platform::makeSystemLoginItem();
  // Last, since it dereferences the key taps, screen capture and speech recogniser made above.
  // None of the three may be null here.
  p.permissions = platform::makeSystemPermissions(*p.keyTaps, *p.screenCapture, *p.speechRecognizer,
                                                  platform::PocketSphinxRecognizer::defaultModelFolder);
  return p;
}

ShellServices ShellServices::system() {
  std::vector<std::string> refusals;
  // Settled before the rest is built, so refusals are printed even if a later step fails.
  ShellEndpoints endpoints = ShellEndpoints::fromEnvironment(QProcessEnvironment::systemEnvironment(), &refusals);
  for (const auto& refusal : refusals) std::cerr << "[Kestro] " << refusal << std::endl;
  // Designated initializers must keep the order of the fields in ShellServices. The fields not
  // named keep their defaults: `keyEventFilter` and `launchBackgroundWork` stay true, and
  // `agentModelStep` stays empty.
  return ShellServices{
      .defaults = UserDefaults::standard(),
      .keychain = KeychainStore::shared(),
      .scheduler = QtScheduler::application(),
      .clock = Clock::system(),
      .platform = ShellPlatform::system(),
      .endpoints = std::move(endpoints),
      .sessionAccess = ManagedSessionAccess::shared(),
      .presence = SessionPresence::standard(),
      .mcpRegistry = MCPRegistry::shared(),
      .mcpConfig = MCPConfigStore::shared(),
      .mcpSecrets = MCPSecretStore::shared(),
      .spend = SpendLedgerStore::shared(),
      .transcript = TranscriptLog::shared(),
      .receipts = [](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                     std::optional<std::string> error) { ReceiptLog::append(kind, detail, success, std::move(error)); },
      .drainReceipts = [] { ReceiptLog::flush(); },
      .supportFolder = kestro::supportFolder(),
      .resourcesFolder = MCPLaunch::resourcesFolder(),
      .terminate = [] { QCoreApplication::quit(); },
      .installTerminationSignals = [] { quitOnTerminationSignals(); },
      .systemLog = [](const std::string& line) { std::cerr << line << std::endl; },
  };
}

}  // namespace kestro
