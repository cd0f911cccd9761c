// What Linux lets Kestro use, against the real peers: a private PulseAudio, Debian's en-us speech
// model, the X11 starter's accessibility bus, and settings programs faked on PATH.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <filesystem>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/private_pulse_audio.h"
#include "app/testing/sanitized_build.h"
#include "app/testing/scoped_env.h"
#include "app/testing/temp_home.h"
#include "app/testing/x11_session.h"
#include "platform/linux/linux_permissions.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/x11_key_tap.h"
#include "platform/screen_capture.h"
#include "platform/sim/sim_key_tap.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_speech_recognizer.h"

namespace kestro::platform {
namespace {

using testing::PrivatePulseAudio;
using testing::ScopedEnv;
using testing::waitUntil;
using State = PermissionState;

// Refreshes as the walkthrough's poll would, until `condition` holds.
bool pollUntil(Permissions& permissions, const std::function<bool(const PermissionSnapshot&)>& condition) {
  return waitUntil([&] {
    permissions.refresh();
    return condition(permissions.snapshot());
  });
}

struct SimPeers {
  SimKeyTapService keys;
  SimScreenCapture capture;
  SimSpeechRecognizer recognizer;
};

TEST(LinuxPermissions, MicrophoneFollowsTheSoundServersCaptureSource) {
  testing::ensureCoreApplication();
  PrivatePulseAudio& pulse = PrivatePulseAudio::shared();
  if (!pulse.isRunning()) GTEST_SKIP() << pulse.error();
  SimPeers peers;
  {
    LinuxPermissions permissions(peers.keys, peers.capture, peers.recognizer, PocketSphinxRecognizer::defaultModelFolder);
    ASSERT_TRUE(pollUntil(permissions, [](auto& s) { return s.microphone.state == State::granted; }));

    // The null sink (and with it the only capture source) goes away, then comes back.
    const std::optional<std::uint32_t> sink =
        pulse.moduleIndex("module-null-sink", std::string("sink_name=") + PrivatePulseAudio::sinkName);
    ASSERT_TRUE(sink);
    ASSERT_TRUE(pulse.unloadModule(*sink));
    EXPECT_TRUE(pollUntil(permissions, [](auto& s) {
      return s.microphone == PermissionReading{State::denied, std::nullopt};
    }));
    ASSERT_TRUE(pulse.loadModule("module-null-sink", std::string("sink_name=") + PrivatePulseAudio::sinkName +
                                                         " sink_properties=device.description=KestroNull"));
    pulse.setDefaultSource(PrivatePulseAudio::monitorName);
    EXPECT_TRUE(pollUntil(permissions, [](auto& s) { return s.microphone.state == State::granted; }));
  }  // its worker, which reads the environment through the sound server's client, has stopped

  // No server at all.
  ScopedEnv nowhere("PULSE_SERVER", "unix:/nonexistent/kestro-no-server");
  LinuxPermissions serverless(peers.keys, peers.capture, peers.recognizer, PocketSphinxRecognizer::defaultModelFolder);
  EXPECT_TRUE(pollUntil(serverless, [](auto& s) {
    return s.microphone == PermissionReading{State::denied, "No sound server is running."};
  }));
}

// A poll that holds the peers asks the sound server over one connection, kept from pass to pass
// and closed with the last hold; without a hold each refresh's connection closes with it.
TEST(LinuxPermissions, AHeldPollKeepsOneSoundServerConnection) {
  testing::ensureCoreApplication();
  PrivatePulseAudio& pulse = PrivatePulseAudio::shared();
  if (!pulse.isRunning()) GTEST_SKIP() << pulse.error();
  SimPeers peers;
  LinuxPermissions permissions(peers.keys, peers.capture, peers.recognizer, PocketSphinxRecognizer::defaultModelFolder);
  auto kestroClients = [&] { return pulse.clientsNamed("Kestro").value_or(std::vector<std::uint32_t>{99, 99}); };
  // A pass: a refresh, then its answer on the main thread.
  auto pass = [&] {
    permissions.refresh();
    ASSERT_TRUE(waitUntil([&] { return !permissions.isRefreshing(); }));
  };
  pass();
  ASSERT_TRUE(waitUntil([&] { return kestroClients().empty(); })) << "a refresh left its connection open";

  std::shared_ptr<void> hold = permissions.holdPeers();
  std::optional<std::vector<std::uint32_t>> kept;
  for (int i = 0; i < 4; ++i) {
    pass();
    ASSERT_TRUE(waitUntil([&] { return kestroClients().size() == 1; }));
    if (!kept) kept = kestroClients();
    EXPECT_EQ(kestroClients(), *kept) << "pass " << i << " made a new connection";
  }
  std::shared_ptr<void> second = permissions.holdPeers();
  hold.reset();
  pass();
  EXPECT_EQ(kestroClients(), *kept) << "a hold still lives";
  second.reset();
  EXPECT_TRUE(waitUntil([&] { return kestroClients().empty(); })) << "the last hold left the connection open";
  EXPECT_EQ(permissions.snapshot().microphone.state, State::granted);
}

TEST(LinuxPermissions, SpeechFollowsTheRecognizerAndTheModelsFiles) {
  testing::ensureCoreApplication();
  const std::filesystem::path packaged = PocketSphinxRecognizer::defaultModelFolder;
  if (!std::filesystem::exists(packaged / "cmudict-en-us.dict")) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  SimPeers peers;
  {
    PocketSphinxRecognizer recognizer(packaged.string());
    LinuxPermissions permissions(peers.keys, peers.capture, recognizer, packaged.string());
    EXPECT_EQ(permissions.snapshot().speech, (PermissionReading{State::notDetermined, std::nullopt}));
    recognizer.requestAuthorization(nullptr);
    // Granted once the model has loaded: a sanitized build beside a busy machine's other work
    // takes several times as long over it.
    EXPECT_TRUE(waitUntil([&] { return permissions.snapshot().speech.state == State::granted; },
                          std::chrono::seconds(20) * testing::kSanitizedSlowdown));
  }
  // A copy of the model without its dictionary.
  testing::TempHome home;
  const std::filesystem::path copy = home.path() / "model";
  std::filesystem::create_directories(copy);
  std::filesystem::create_directory_symlink(packaged / "en-us", copy / "en-us");
  std::filesystem::create_symlink(packaged / "en-us.lm.bin", copy / "en-us.lm.bin");
  PocketSphinxRecognizer recognizer(copy.string());
  LinuxPermissions permissions(peers.keys, peers.capture, recognizer, copy.string());
  const PermissionReading missing{State::denied, "The speech model isn't installed."};
  EXPECT_EQ(permissions.snapshot().speech, missing);
  recognizer.requestAuthorization(nullptr);
  EXPECT_TRUE(waitUntil([&] { return recognizer.authorizationStatus() != SpeechAuthorization::notDetermined; }));
  EXPECT_EQ(permissions.snapshot().speech, missing);
}

// Offscreen (no X display): no keyboard, no accessibility tools and no screen, each with its
// reason. A Wayland session reaches other applications through the accessibility bus (here none
// answers) and the desktop's own services, and names the one it lacks.
TEST(LinuxPermissions, SessionsWithoutX11RefuseScreenAndAccessibility) {
  testing::ensureCoreApplication();
  {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    X11KeyTapService keys;
    std::unique_ptr<ScreenCapture> capture = makeSystemScreenCapture(nullptr);
    SimSpeechRecognizer recognizer;
    LinuxPermissions permissions(keys, *capture, recognizer, PocketSphinxRecognizer::defaultModelFolder);
    const PermissionSnapshot& s = permissions.snapshot();
    const std::string hint = "This session has no X11 display.";
    EXPECT_EQ(s.accessibility, (PermissionReading{State::denied, hint}));
    EXPECT_EQ(s.screenRecording, (PermissionReading{State::denied, hint}));
    EXPECT_EQ(s.accessibilityBlock, AccessibilityBlock::noX11Input);
  }
  LinuxPermissions::Facts facts;
  LinuxPermissions::Local local;
  local.absence = x11::Absence::wayland;
  local.captureReason = "this desktop's portal takes no screenshots (org.freedesktop.portal.Screenshot)";
  PermissionSnapshot s = LinuxPermissions::compose(facts, local);
  EXPECT_EQ(s.accessibility, (PermissionReading{State::denied, "The accessibility bus isn't answering."}));
  EXPECT_EQ(s.accessibilityBlock, AccessibilityBlock::noRegistry);
  EXPECT_EQ(s.screenRecording,
            (PermissionReading{State::denied,
                               "This desktop's portal takes no screenshots (org.freedesktop.portal.Screenshot)."}));
  facts.registry = facts.assistiveTechnologies = true;
  local.captureAvailable = true;
  local.captureReason.reset();
  s = LinuxPermissions::compose(facts, local);
  EXPECT_EQ(s.accessibility.state, State::granted) << "no X11 input is asked of a Wayland session";
  EXPECT_EQ(s.screenRecording.state, State::granted);
}

TEST(LinuxPermissions, SettingsProgramsAreFoundOnThePathAndStartedDetached) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  const std::filesystem::path bin = home.path() / "bin";
  std::filesystem::create_directories(bin);
  testing::FakePrograms fakes(bin);
  ScopedEnv path("PATH", bin.c_str());

  EXPECT_FALSE(LinuxPermissions::findSoundSettings());
  EXPECT_FALSE(LinuxPermissions::findAccessibilitySettings());
  fakes.write("pavucontrol", "exit 0");
  EXPECT_EQ(LinuxPermissions::findSoundSettings(), (SettingsPanel{(bin / "pavucontrol").string(), {}}));
  EXPECT_FALSE(LinuxPermissions::findAccessibilitySettings());
  fakes.write("gnome-control-center", "exit 0");
  const std::string center = (bin / "gnome-control-center").string();
  EXPECT_EQ(LinuxPermissions::findSoundSettings(), (SettingsPanel{center, {"sound"}}));
  ASSERT_EQ(LinuxPermissions::findAccessibilitySettings(), (SettingsPanel{center, {"universal-access"}}));

  struct PlainWorkspace final : Workspace {
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  } workspace;
  EXPECT_TRUE(workspace.openSettingsPanel(*LinuxPermissions::findAccessibilitySettings()));
  EXPECT_TRUE(waitUntil([&] { return fakes.recordedArguments() == std::vector<std::string>{"universal-access"}; }));
  EXPECT_FALSE(workspace.openSettingsPanel(SettingsPanel{(bin / "absent").string(), {}}));
}

// On the X11 starter's private desktop, with its session bus and accessibility bus.
TEST(LinuxPermissionsOnX11, AccessibilityFollowsTheBusAndItsSwitch) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  X11KeyTapService keys;
  std::unique_ptr<ScreenCapture> capture = makeSystemScreenCapture(nullptr);
  SimSpeechRecognizer recognizer;
  {
    LinuxPermissions permissions(keys, *capture, recognizer, PocketSphinxRecognizer::defaultModelFolder);
    EXPECT_EQ(permissions.snapshot().screenRecording.state, State::granted);
    ASSERT_TRUE(pollUntil(permissions, [](auto& s) {
      return s.accessibility == PermissionReading{State::denied, "Assistive technologies are switched off."};
    }));
    EXPECT_EQ(permissions.snapshot().accessibilityBlock, AccessibilityBlock::none);

    // Switched on by the user (as the walkthrough's steps say), over a poll that holds the bus.
    auto switchAssistiveTechnologies = [](bool on) {
      QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                        "org.freedesktop.DBus.Properties", "Set");
      set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
      QDBusConnection::sessionBus().call(set);
    };
    std::shared_ptr<void> hold = permissions.holdPeers();
    switchAssistiveTechnologies(true);
    // Read again until the bus reports the switch: on a loaded machine the bus's own status can
    // lag behind.
    EXPECT_TRUE(pollUntil(permissions, [](auto& s) { return s.accessibility.state == State::granted; }));
    switchAssistiveTechnologies(false);  // back to how the desktop started, for the cases after this one
    EXPECT_TRUE(pollUntil(permissions, [](auto& s) {
      return s.accessibility == PermissionReading{State::denied, "Assistive technologies are switched off."};
    }));
  }
  // Without a session bus there is no accessibility bus to ask.
  ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  LinuxPermissions busless(keys, *capture, recognizer, PocketSphinxRecognizer::defaultModelFolder);
  EXPECT_TRUE(pollUntil(busless, [](auto& s) {
    return s.accessibility == PermissionReading{State::denied, "The accessibility bus isn't answering."};
  }));
  EXPECT_EQ(busless.snapshot().accessibilityBlock, AccessibilityBlock::noRegistry);
  EXPECT_EQ(busless.snapshot().screenRecording.state, State::granted);
}

}  // namespace
}  // namespace kestro::platform
