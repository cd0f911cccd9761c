#include "platform/linux/linux_permissions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>

#include <cctype>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/key_tap.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/session_bus.h"
#include "platform/screen_capture.h"

namespace kestro::platform {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

int millisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(1, left.count()));
}

// MicPermission's rule: the server names a default source and that source exists.
LinuxPermissions::Facts::Sound readSound(PulseConnection& connection) {
  using Sound = LinuxPermissions::Facts::Sound;
  if (!connection.ready()) return Sound::noServer;
  const std::optional<std::string> name = defaultSourceName(connection);
  if (!name) return connection.usable() ? Sound::noSource : Sound::noServer;
  bool found = false;
  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol == 0 && info) *static_cast<bool*>(data) = true;
  };
  if (!connection.finish(pa_context_get_source_info_by_name(connection.context(), name->c_str(), onSource, &found)))
    return connection.usable() ? Sound::noSource : Sound::noServer;
  return found ? Sound::source : Sound::noSource;
}

// Over the kept connection when there is one (made, or made again after the server went, as
// needed), else over a connection of its own.
LinuxPermissions::Facts::Sound readSound(std::unique_ptr<PulseConnection>* kept) {
  using Sound = LinuxPermissions::Facts::Sound;
  if (!kept) {
    PulseConnection connection(LinuxPermissions::kPeerLimit);
    return readSound(connection);
  }
  const bool fresh = !*kept || !(*kept)->usable();
  if (fresh) *kept = std::make_unique<PulseConnection>(LinuxPermissions::kPeerLimit);
  (*kept)->allow(LinuxPermissions::kPeerLimit);
  Sound sound = readSound(**kept);
  if (sound == Sound::noServer && !fresh) {
    // The server restarted since the last question: once more on a new connection.
    *kept = std::make_unique<PulseConnection>(LinuxPermissions::kPeerLimit);
    sound = readSound(**kept);
  }
  return sound;
}

bool serverHasXTest() {
  x11::Connection connection;
  if (!connection.isOpen()) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(connection.display(), &event, &error, &major, &minor) != 0;
}

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage statusProperty(const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, method);
  call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
  return call;
}

struct BusFacts {
  bool registry = false;
  bool enabled = false;
};

bool isEnabledOn(QDBusConnection& session, Deadline deadline) {
  const QDBusMessage enabled = session.call(statusProperty(QStringLiteral("Get")), QDBus::Block,
                                            millisecondsLeft(deadline));
  return enabled.type() == QDBusMessage::ReplyMessage && !enabled.arguments().isEmpty() &&
         enabled.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The accessibility bus of the session: its registry answers, and whether assistive technologies
// are on. With a kept bus (`keptBus`: the name of the connection to it, empty until made) whose
// registry answered, only the switch is asked.
BusFacts readAccessibilityBus(QString* keptBus) {
  const Deadline deadline = std::chrono::steady_clock::now() + LinuxPermissions::kPeerLimit;
  BusFacts facts;
  std::optional<QDBusConnection> session = sessionBusIfPresent();
  if (!session) return facts;
  if (keptBus && !keptBus->isEmpty()) {
    if (QDBusConnection(*keptBus).isConnected()) {
      facts.registry = true;
      facts.enabled = isEnabledOn(*session, deadline);
      return facts;
    }
    QDBusConnection::disconnectFromBus(*keptBus);
    keptBus->clear();
  }
  const QDBusMessage address = session->call(
      QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetAddress")), QDBus::Block,
      millisecondsLeft(deadline));
  if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) return facts;
  const QString busAddress = address.arguments().first().toString();
  if (busAddress.isEmpty()) return facts;
  // Kept for the next reading only while a poll holds it.
  const QString name = QStringLiteral("kestro-accessibility-") + busAddress;
  bool answered = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
    if (bus.isConnected()) {
      const QDBusMessage ping = bus.call(
          QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                         QStringLiteral("/org/a11y/atspi/accessible/root"),
                                         QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
          QDBus::Block, millisecondsLeft(deadline));
      answered = ping.type() == QDBusMessage::ReplyMessage;
    }
  }
  if (answered && keptBus) {
    *keptBus = name;
  } else {
    QDBusConnection::disconnectFromBus(name);
  }
  facts.registry = answered;
  facts.enabled = isEnabledOn(*session, deadline);
  return facts;
}

std::optional<std::string> installed(const char* program) {
  const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::string absenceHint(std::optional<x11::Absence> absence) {
  return absence == x11::Absence::wayland ? "This is a Wayland session." : "This session has no X11 display.";
}

}  // namespace

LinuxPermissions::LinuxPermissions(const KeyTapService& keys, const ScreenCapture& capture,
                                   const SpeechRecognizer& recognizer, std::string speechModelFolder)
    : keys_(keys), capture_(capture), recognizer_(recognizer), modelFolder_(std::move(speechModelFolder)) {
  worker_.setMaxThreadCount(1);
  // The quick facts at once, so that the first snapshot names what is installed; the peers follow.
  facts_.speechModelPresent = PocketSphinxRecognizer::modelInstalled(modelFolder_);
  facts_.soundSettings = findSoundSettings();
  facts_.accessibilitySettings = findAccessibilitySettings();
  refresh();
}

LinuxPermissions::~LinuxPermissions() {
  *alive_ = false;
  worker_.waitForDone();
}

std::shared_ptr<void> LinuxPermissions::holdPeers() {
  ++holders_;
  keepPeers_.store(true);
  std::shared_ptr<bool> alive = alive_;
  return std::shared_ptr<void>(nullptr, [this, alive](void*) {
    if (!*alive || --holders_ > 0) return;
    keepPeers_.store(false);
    // Closed on the worker, which alone touches them.
    worker_.start([this] { closePeers(); });
  });
}

std::optional<SettingsPanel> LinuxPermissions::findSoundSettings() {
  if (auto center = installed("gnome-control-center")) return SettingsPanel{*center, {"sound"}};
  if (auto mixer = installed("pavucontrol")) return SettingsPanel{*mixer, {}};
  return std::nullopt;
}

std::optional<SettingsPanel> LinuxPermissions::findAccessibilitySettings() {
  if (auto center = installed("gnome-control-center")) return SettingsPanel{*center, {"universal-access"}};
  return std::nullopt;
}

void LinuxPermissions::closePeers() {
  peers_.sound.reset();
  if (!peers_.accessibilityBus.isEmpty()) QDBusConnection::disconnectFromBus(peers_.accessibilityBus);
  peers_.accessibilityBus.clear();
}

LinuxPermissions::Facts LinuxPermissions::readFacts(bool checkXTest, const Facts& last, bool forPoll) {
  // Kept only while a poll holds them; a refresh without one also closes any left over.
  const bool keep = keepPeers_.load();
  if (!keep) closePeers();
  // A refresh asked while a poll held the peers, whose poll has stopped since (nobody sees its
  // list any more), asks no further peer: what it did not ask keeps its last answer.
  const auto pollStopped = [&] { return forPoll && !keepPeers_.load(); };
  Facts facts = last;
  if (!pollStopped()) facts.sound = readSound(keep ? &peers_.sound : nullptr);
  if (!pollStopped()) {
    const BusFacts bus = readAccessibilityBus(keep ? &peers_.accessibilityBus : nullptr);
    facts.registry = bus.registry;
    facts.assistiveTechnologies = bus.enabled;
  }
  if (checkXTest) facts.xtest = serverHasXTest();
  facts.speechModelPresent = PocketSphinxRecognizer::modelInstalled(modelFolder_);
  facts.soundSettings = findSoundSettings();
  facts.accessibilitySettings = findAccessibilitySettings();
  return facts;
}

void LinuxPermissions::refresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  const bool checkXTest = !xtestChecked_;
  // The worker reads only what never changes (the model's folder); the destructor waits for it,
  // and a delivery still queued for a destroyed object is dropped with it.
  worker_.start([this, checkXTest, last = facts_, forPoll = keepPeers_.load()] {
    Facts facts = readFacts(checkXTest, last, forPoll);
    QMetaObject::invokeMethod(
        this,
        [this, facts, checkXTest] {
          refreshQueued_ = false;
          if (checkXTest) xtestChecked_ = true;
          Facts merged = facts;
          if (!checkXTest) merged.xtest = facts_.xtest;
          apply(merged);
        },
        Qt::QueuedConnection);
  });
}

void LinuxPermissions::apply(const Facts& facts) {
  if (facts == facts_) return;
  const PermissionSnapshot before = snapshot();
  facts_ = facts;
  composedFrom_.reset();
  if (snapshot() != before) emit changed();
}

LinuxPermissions::Local LinuxPermissions::readLocal() const {
  const std::optional<std::string> captureReason = capture_.unavailableReason();
  return Local{x11::absence(), keys_.isTrusted(), !captureReason, recognizer_.authorizationStatus(), captureReason};
}

const PermissionSnapshot& LinuxPermissions::snapshot() const {
  const Local local = readLocal();
  if (composedFrom_ != local) {
    snapshot_ = compose(facts_, local);
    composedFrom_ = local;
  }
  return snapshot_;
}

PermissionSnapshot LinuxPermissions::compose(const Facts& facts, const Local& local) {
  PermissionSnapshot s;
  using State = PermissionState;
  switch (facts.sound) {
    case Facts::Sound::source: s.microphone = {State::granted, std::nullopt}; break;
    case Facts::Sound::noSource: s.microphone = {State::denied, std::nullopt}; break;
    case Facts::Sound::noServer: s.microphone = {State::denied, "No sound server is running."}; break;
  }

  switch (local.speech) {
    case SpeechAuthorization::authorized: s.speech = {State::granted, std::nullopt}; break;
    case SpeechAuthorization::notDetermined:
      s.speech = facts.speechModelPresent ? PermissionReading{State::notDetermined, std::nullopt}
                                          : PermissionReading{State::denied, "The speech model isn't installed."};
      break;
    case SpeechAuthorization::denied:
    case SpeechAuthorization::restricted:
      s.speech = {State::denied,
                  facts.speechModelPresent ? "The speech model couldn't be loaded." : "The speech model isn't installed."};
      break;
  }

  // On Wayland the accessibility bus is Kestro's way into other applications; keys and the
  // pointer go through the desktop's own services, whose tools name the one a desktop lacks.
  const bool wayland = local.absence == x11::Absence::wayland;
  if (local.absence && !wayland) {
    s.accessibility = {State::denied, absenceHint(local.absence)};
    s.accessibilityBlock = AccessibilityBlock::noX11Input;
  } else if (!wayland && (!local.keyTapTrusted || !facts.xtest)) {
    s.accessibility = {State::denied, "The X server lacks the XTest or RECORD extension."};
    s.accessibilityBlock = AccessibilityBlock::noX11Input;
  } else if (!facts.registry) {
    s.accessibility = {State::denied, "The accessibility bus isn't answering."};
    s.accessibilityBlock = AccessibilityBlock::noRegistry;
  } else if (!facts.assistiveTechnologies) {
    s.accessibility = {State::denied, "Assistive technologies are switched off."};
    s.accessibilityBlock = AccessibilityBlock::none;
  } else {
    s.accessibility = {State::granted, std::nullopt};
    s.accessibilityBlock = AccessibilityBlock::none;
  }

  if (local.captureAvailable) {
    s.screenRecording = {State::granted, std::nullopt};
  } else if (wayland && local.captureReason) {
    // The desktop's own service, named: "This desktop's portal takes no screenshots (…)."
    std::string hint = *local.captureReason;
    if (!hint.empty()) hint[0] = char(std::toupper(static_cast<unsigned char>(hint[0])));
    s.screenRecording = {State::denied, hint + "."};
  } else {
    s.screenRecording = {State::denied, local.absence ? absenceHint(local.absence)
                                                      : std::string("Kestro isn't running on the X11 display.")};
  }

  s.soundSettings = facts.soundSettings;
  s.accessibilitySettings = facts.accessibilitySettings;
  return s;
}

std::unique_ptr<Permissions> makeSystemPermissions(const KeyTapService& keys, const ScreenCapture& capture,
                                                   const SpeechRecognizer& recognizer, std::string speechModelFolder) {
  return std::make_unique<LinuxPermissions>(keys, capture, recognizer, std::move(speechModelFolder));
}

}  // namespace kestro::platform
