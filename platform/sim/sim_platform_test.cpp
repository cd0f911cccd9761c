/*
 * Checks that the simulated platform services follow their scripts: displays, pointer, input
 * monitors, workspace, text recognition, key taps, audio and speech. Each test builds its own
 * simulators, so no simulator state passes between tests. Within a test the steps build on each
 * other: counts and positions expected late include the effects of earlier calls, so moving or
 * adding a step changes the numbers below it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QImage>

#include "app/testing/event_loop.h"
#include "platform/sim/sim_audio_input.h"
#include "platform/sim/sim_system_audio.h"
#include "platform/sim/sim_input_monitor.h"
#include "platform/sim/sim_key_tap.h"
#include "platform/sim/sim_speech_recognizer.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_text_recognizer.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::platform {
namespace {

TEST(SimScreens, DefaultDisplayNotchAndChangeSignal) {
  testing::ensureCoreApplication();
  SimScreens screens;
  // An assertion rather than an expectation, because the next lines index the first display.
  ASSERT_EQ(screens.screens().size(), 1u);
  EXPECT_EQ(screens.screens()[0].frame, (Rect{0, 0, 1440, 900}));
  EXPECT_TRUE(screens.screens()[0].isMain);
  EXPECT_EQ(screens.screens()[0].topSafeAreaInset, 0);

  auto notched = SimScreens::notchedScreen({0, 0, 1512, 982}, 200, 32);
  EXPECT_EQ(notched.topSafeAreaInset, 32);
  // Each side strip is (1512 - 200) / 2 = 656 wide, so the right one starts at 656 + 200 = 856.
  // The visible frame loses the 32 at the top: 982 - 32 = 950.
  EXPECT_EQ(*notched.auxiliaryTopLeftArea, (Rect{0, 0, 656, 32}));
  EXPECT_EQ(*notched.auxiliaryTopRightArea, (Rect{856, 0, 656, 32}));
  EXPECT_EQ(notched.visibleFrame, (Rect{0, 32, 1512, 950}));
  EXPECT_EQ(notched.pixelOrigin, (Point{0, 0}));

  QSignalSpy spy(&screens, &Screens::changed);
  // The signal belongs to the replacement of the list, so two new displays still give one
  // emission.
  screens.setScreens({notched, SimScreens::screen({1512, 0, 800, 600}, 1, 2)});
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(screens.screens().size(), 2u);
}

TEST(SimPointer, MovesRecordsAndScriptsTheUser) {
  SimPointer pointer;
  pointer.setPosition({10, 10});
  std::vector<std::size_t> seen;
  pointer.setOnMove([&](std::size_t n) {
    seen.push_back(n);
    // The callback runs after the move has set the position, so this value replaces {30, 30} and
    // is what position() reports below.
    if (n == 2) pointer.setPosition({500, 500});  // the user grabs the mouse
  });
  EXPECT_TRUE(pointer.postMove({20, 20}));
  EXPECT_TRUE(pointer.postMove({30, 30}));
  EXPECT_EQ(pointer.position(), (Point{500, 500}));
  // Failing posts are turned away before they are recorded and before the callback runs. A warp
  // ignores this setting, so it becomes the third move and the callback sees 1, 2, 3 with no gap.
  pointer.setPostingFails(true);
  EXPECT_FALSE(pointer.postMove({40, 40}));
  EXPECT_TRUE(pointer.warp({40, 40}));
  ASSERT_EQ(pointer.moves().size(), 3u);
  EXPECT_TRUE(pointer.moves()[2].warped);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));

  // The warp is still accepted and recorded, but the pointer stays at {40, 40}, where the previous
  // warp put it.
  pointer.setMovesTakeEffect(false);
  pointer.warp({90, 90});
  EXPECT_EQ(pointer.position(), (Point{40, 40}));

  EXPECT_FALSE(pointer.anyButtonDown());
  pointer.setButtonDown(2, true);
  EXPECT_TRUE(pointer.anyButtonDown());
  // A button number outside the simulated range reads as not pressed.
  EXPECT_FALSE(pointer.isButtonDown(7));
  // setCanMove() was not called, so the ability to move follows availability and the warp is
  // refused.
  pointer.setAvailable(false);
  EXPECT_FALSE(pointer.warp({1, 1}));
}

TEST(SimInputMonitor, DeliversByMaskAndScopeAndRefusesWhenTold) {
  SimInputMonitor monitor;
  std::vector<std::string> got;
  auto clicks = monitor.addMonitor(MouseUpMask, [&](const InputEvent&) { got.push_back("click"); },
                                   GlobalInputMonitor::Scope::OtherApplications);
  auto keys = monitor.addMonitor(KeyDownMask, [&](const InputEvent&) { got.push_back("key"); },
                                 GlobalInputMonitor::Scope::AllApplications);
  ASSERT_TRUE(clicks && keys);
  InputEvent up{InputEvent::Type::MouseUp};
  InputEvent down{InputEvent::Type::MouseDown};
  InputEvent key{InputEvent::Type::KeyDown};
  // The press matches neither mask. The first release reaches the click monitor; the second
  // happens in an own window, which the OtherApplications scope leaves out. The key also comes
  // from an own window, but AllApplications lets it through, so two entries remain.
  monitor.deliver(down);
  monitor.deliver(up);
  monitor.deliver(up, /*ownWindow=*/true);
  monitor.deliver(key, /*ownWindow=*/true);
  EXPECT_EQ(got, (std::vector<std::string>{"click", "key"}));
  monitor.removeMonitor(*clicks);
  // Removing the same monitor again must do no harm: the key monitor has to survive, hence a count
  // of 1.
  monitor.removeMonitor(*clicks);
  EXPECT_EQ(monitor.monitorCount(), 1u);
  monitor.setRefusedMask(KeyDownMask);
  // One refused bit is enough to turn down the whole request, even though MouseUpMask alone is not
  // refused.
  EXPECT_FALSE(monitor.addMonitor(KeyDownMask | MouseUpMask, [](const InputEvent&) {},
                                  GlobalInputMonitor::Scope::OtherApplications));
}

TEST(SimWorkspaceAndRecognizer, ScriptedAnswers) {
  testing::ensureCoreApplication();
  SimWorkspace workspace;
  EXPECT_FALSE(workspace.frontmostApplication());
  QSignalSpy spy(&workspace, &Workspace::applicationActivated);
  workspace.activate(SimWorkspace::app("/usr/bin/gedit", "Gedit", 42));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(workspace.frontmostApplication()->name, "Gedit");

  SimTextRecognizer recognizer;
  // One outer contour with a single child, so the check below also shows that nesting is kept.
  recognizer.setContours({Contour{1, 2, 3, 4, {Contour{2, 3, 1, 1, {}}}}});
  QImage image(10, 5, QImage::Format_RGB32);
  auto found = recognizer.contours(image, ContourOptions{});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->at(0).children.size(), 1u);
  EXPECT_EQ(recognizer.imageSizes().at(0), QSize(10, 5));
  recognizer.setFails(true);
  EXPECT_FALSE(recognizer.contours(image, ContourOptions{}));
}

}  // namespace
}  // namespace kestro::platform

namespace kestro::platform {
namespace {

TEST(SimKeyTap, DeliversToValidEnabledTapsAndCountsModifierChanges) {
  SimKeyTapService service;
  std::vector<KeyTapEvent> seen;
  auto tap = service.createTap([&](const KeyTapEvent& e) { seen.push_back(e); });
  ASSERT_TRUE(tap);
  service.flagsChanged(58, OptionKeyFlag);
  service.keyDown();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].keyCode, 58);
  EXPECT_EQ(service.currentModifierFlags(), OptionKeyFlag);
  tap->setEnabled(false);
  service.flagsChanged(58, 0);
  service.loseEvents(2);
  EXPECT_EQ(seen.size(), 2u);
  // The counter goes on while the tap is disabled: one change before, one during and two lost
  // events make 4. The key press does not count.
  EXPECT_EQ(service.flagsChangedCounter(), 4u);
  tap->setEnabled(true);
  // The tap was enabled again just before, so the silence that follows comes from invalidation
  // alone.
  service.invalidateAll();
  EXPECT_FALSE(tap->isValid());
  service.flagsChanged(58, OptionKeyFlag);
  EXPECT_EQ(seen.size(), 2u);
  tap.reset();
  EXPECT_EQ(service.liveTapCount(), 0u);
  service.setTrusted(false);
  EXPECT_FALSE(service.createTap([](const KeyTapEvent&) {}));
  EXPECT_TRUE(service.untrustedReason());
}

TEST(SimAudioInputAndRecognizer, ScriptedStartsBuffersAndResults) {
  SimAudioInput input;
  // The start fails while echo cancellation is on and succeeds once it is off. A true result from
  // start() means an error here, whereas a true result from deliver() means the buffer was taken.
  input.setStartFails(true, true);
  ASSERT_FALSE(input.setEchoCancellationEnabled(true));
  EXPECT_EQ(input.bufferFormat(), (AudioFormat{48000, 1}));
  EXPECT_TRUE(input.start([](auto) {}));
  ASSERT_FALSE(input.setEchoCancellationEnabled(false));
  int buffers = 0;
  ASSERT_FALSE(input.start([&](auto) { ++buffers; }));
  EXPECT_TRUE(input.deliver(std::make_shared<AudioInputBuffer>()));
  input.stop();
  EXPECT_FALSE(input.deliver(std::make_shared<AudioInputBuffer>()));
  EXPECT_EQ(buffers, 1);
  // Device switches reach the handler while running; scripted failures come first.
  int changes = 0;
  input.setConfigurationChangeHandler([&] { ++changes; });
  // Input is stopped at this point, so the handler is not called; only the later switch, made
  // while running, brings changes to 1.
  EXPECT_FALSE(input.changeConfiguration());
  // The first start uses up the scripted failure, and the second one goes through.
  input.failNextStarts(1);
  EXPECT_TRUE(input.start([](auto) {}));
  ASSERT_FALSE(input.start([](auto) {}));
  EXPECT_TRUE(input.changeConfiguration());
  EXPECT_EQ(changes, 1);
  input.stop();

  SimSystemAudio devices;
  devices.setBuiltInInput("built-in");
  devices.setDefaultInput("usb");
  devices.setOtherInputs({"dock"});
  // A device that was not listed is refused, while "dock" is accepted because it is among the
  // other inputs.
  EXPECT_FALSE(devices.setDefaultInputDevice("gone"));
  EXPECT_TRUE(devices.setDefaultInputDevice("dock"));
  EXPECT_TRUE(devices.failOverToBuiltInInput());
  EXPECT_EQ(devices.defaultInputDevice(), "built-in");
  EXPECT_FALSE(devices.isOutputBluetooth());
  devices.setOutputBluetooth(true);
  EXPECT_TRUE(devices.isOutputBluetooth());

  SimSpeechRecognizer recognizer;
  std::vector<std::string> events;
  auto task = recognizer.startTask([&](auto result, auto error) {
    // The handler reads the error only when there is no result, so one of the two has to be
    // present.
    events.push_back(result ? result->text : error->message);
  });
  recognizer.lastTask()->partial("hello");
  // Cancelling reports through the same handler, which is why the cancellation message follows the
  // partial text.
  task->cancel();
  EXPECT_EQ(events, (std::vector<std::string>{"hello", SpeechRecognitionErrors::canceledMessage}));
  recognizer.setAvailable(false);
  EXPECT_FALSE(recognizer.startTask([](auto, auto) {}));
}

}  // namespace
}  // namespace kestro::platform
