/*
 * Checks the notch view from outside: each test changes a recording session, the narrator or the
 * settings, then reads the column, the cloud and the calls the session logged. ViewRig supplies
 * these parts with a manual scheduler, so the 8 s hint is tested without waiting. View changes
 * arrive synchronously with the setter, while user actions and the ends of fades need settle.
 * Tests of actions therefore take a mark in the call log, click, expect nothing yet, settle and
 * compare what was added.
 */
#include "app/hud/notch_hud_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVariantAnimation>

#include <functional>

#include "app/base/app_events.h"
#include "app/hud/dovori_caption.h"
#include "app/hud/dovori_cloud_view.h"
#include "app/hud/hud_controls.h"
#include "app/hud/hud_input_row.h"
#include "app/hud/hud_test_rig.h"
#include "app/hud/ink_region.h"
#include "app/hud/kestro_palette.h"

namespace kestro {
namespace {

using Item = NotchHUDView::Item;

// Member order matters: the view holds references to the scheduler and the cloud, so it is built
// after them and destroyed before them. Session, narrator and settings come from the base and
// outlive all three.
struct ViewRig : testing::HudSettingsRig {
  explicit ViewRig(NotchMetrics notch = {}) : notch(notch) {}
  NotchMetrics notch;
  ManualScheduler scheduler;
  DovoriCloudModel cloud{FloatingHUDController::cloudGeometry(notch), scheduler};
  NotchHUDView view{session, narrator, settings, notch, cloud, scheduler};

  // Lets every queued action run and every fade end.
  void settle() {
    // The second pass picks up events that the first one's actions posted. Fades are finished
    // last, since those actions may have started new ones.
    QApplication::processEvents();
    QApplication::processEvents();
    view.finishAnimations();
  }
  // The calls logged since `mark`, which is the log's size taken before the step under test.
  std::vector<std::string> opsAfter(std::size_t mark) const {
    return {session.calls.begin() + static_cast<long>(mark), session.calls.end()};
  }
};

class NotchHUDViewTest : public ::testing::Test {
 protected:
  // Widgets need an application object before the first is constructed, so it is set up once ahead
  // of the whole suite.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(NotchHUDViewTest, SizeAndColumnFollowTheNotch) {
  const struct {
    NotchMetrics notch;
    int height;
    double columnTop;
  } cases[] = {{{0, 0}, 324, 120}, {{32, 200}, 332, 128}};
  // No notch counts as 24 high: 24 + 300 = 324 for the view and 24 + 96 = 120 for the column. A
  // height of 32 gives 332 and 128.
  for (const auto& c : cases) {
    ViewRig rig(c.notch);
    EXPECT_EQ(rig.view.size(), QSize(516, c.height));
    EXPECT_EQ(rig.view.cloudView()->geometry(), QRect(0, 0, 516, c.height));
    rig.session.setHudVisible(true);
    rig.session.putTypingMode(true);  // the typing hint, then the row
    rig.settle();
    auto hint = rig.view.itemCard(Item::hint);
    ASSERT_TRUE(hint);
    // itemCard leaves out the shadow room, so the card's own edge sits exactly on the column's
    // top. Its centre is half of 516.
    EXPECT_EQ(hint->top(), c.columnTop);
    EXPECT_EQ(hint->center().x(), 258);
    auto row = rig.view.itemCard(Item::inputRow);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->top(), hint->bottom() + 12);  // 12 points between cards
    EXPECT_EQ(row->width(), 300);
    // Half the row's 300 points left of the centre: 258 - 150 = 108.
    EXPECT_EQ(row->left(), 108);
  }
}

TEST_F(NotchHUDViewTest, ChipAndCaptionWidths) {
  ViewRig rig;
  rig.session.setProactiveSuggestion(ProactiveSuggestion{"You haven't touched the garden plan in 9 days."});
  rig.session.setHudVisible(true);
  rig.settle();
  ASSERT_EQ(rig.view.columnItems(), std::vector<Item>{Item::chip});
  EXPECT_EQ(rig.view.itemCard(Item::chip)->width(), 264);
  // With the hint suppressed by the suggestion, the chip is the first visible card and takes the
  // column's top.
  EXPECT_EQ(rig.view.itemCard(Item::chip)->top(), 120);

  rig.session.setProactiveSuggestion(std::nullopt);
  rig.session.setState(HUDState::executing);
  // One unbroken run of 400 wide letters is sure to reach the caption's limit of 300 - 30 = 270.
  rig.session.setPendingSummary(std::string(400, 'w'));
  rig.settle();
  ASSERT_TRUE(rig.view.hintCaption());
  EXPECT_EQ(rig.view.hintCaption()->maxWidth(), 270);
  EXPECT_EQ(rig.view.itemCard(Item::hint)->width(), 270);
  rig.session.setPendingSummary("Opening Notes");
  rig.settle();
  // The limit is a maximum, not a fixed width: relayout takes the width from the caption's size
  // hint, so a short text gets a narrower card.
  EXPECT_LT(rig.view.itemCard(Item::hint)->width(), 270);
}

TEST_F(NotchHUDViewTest, PhaseDrivesTheCloud) {
  ViewRig rig;
  DovoriCloudView* cloud = rig.view.cloudView();
  EXPECT_EQ(rig.view.phase(), HUDPhase::dormant);
  EXPECT_FALSE(cloud->presented());

  rig.session.setState(HUDState::listening);
  // Some transcript is needed: the listening state with nothing heard yet counts as the open
  // phase.
  rig.session.setLiveTranscript("open my");
  EXPECT_EQ(rig.view.phase(), HUDPhase::listening);
  // No settle here: the session's signal renders directly, so the cloud is up to date when the
  // setter returns.
  EXPECT_EQ(cloud->activity(), DovoriActivity::listening);
  EXPECT_TRUE(cloud->presented());

  rig.session.setState(HUDState::idle);
  // The session stays idle, so the speaking activity comes from the narrator alone, and it ends
  // with the narrator.
  rig.narrator.setSpeaking(true);
  EXPECT_EQ(cloud->activity(), DovoriActivity::speaking);
  rig.narrator.setSpeaking(false);
  EXPECT_EQ(rig.view.phase(), HUDPhase::dormant);
  EXPECT_FALSE(cloud->presented());

  rig.session.setAudioBins(std::vector<double>(32, 0.5));
  EXPECT_NEAR(rig.view.amplitude(), 0.6156, 1e-4);
  EXPECT_TRUE(rig.view.animated());
  // Subtle still counts as animated; off doesn't.
  rig.settings.setIslandAnimationLevel(IslandAnimationLevel::subtle);
  EXPECT_TRUE(rig.view.animated());
  rig.settings.setIslandAnimationLevel(IslandAnimationLevel::off);
  EXPECT_FALSE(rig.view.animated());
  // Back to full so that the last expectation depends on reduce-motion alone, which overrides the
  // setting.
  rig.settings.setIslandAnimationLevel(IslandAnimationLevel::full);
  rig.view.setReduceMotion(true);
  EXPECT_FALSE(rig.view.animated());
}

TEST_F(NotchHUDViewTest, TheCloudSaysStopOnlyWhileExecuting) {
  ViewRig rig;
  // Walks through all states on one view, so the texts must also change back after executing, not
  // just appear.
  for (HUDState state : kAllHUDStates) {
    rig.session.setState(state);
    DovoriCloudView* cloud = rig.view.cloudView();
    if (state == HUDState::executing) {
      EXPECT_EQ(cloud->toolTip(), "Tap to stop what Kestro is doing");
      EXPECT_EQ(cloud->accessibleName(), "Stop Kestro's current task");
      EXPECT_EQ(cloud->accessibleDescription(), "Stops the walkthrough; Kestro keeps listening");
    } else {
      EXPECT_EQ(cloud->toolTip(), QString::fromUtf8("Tap to put Kestro away \u2014 double-tap Ctrl to type"))
          << rawValue(state);
      EXPECT_EQ(cloud->accessibleName(), "Put Kestro away");
      EXPECT_EQ(cloud->accessibleDescription(), "Ends the conversation and hides Kestro");
    }
  }
}

TEST_F(NotchHUDViewTest, HintCaptionShowsTheHintLine) {
  ViewRig rig;
  rig.session.setActiveSession(true);
  rig.session.setState(HUDState::executing);
  rig.settle();
  ASSERT_TRUE(rig.view.hintCaption());
  EXPECT_EQ(rig.view.hintCaption()->text(), QString::fromUtf8("Working\u2026"));
  EXPECT_FALSE(rig.view.hintCaption()->tag());

  rig.session.setState(HUDState::error);
  // Error and notice are both set, and the error must win. The notice stays stored, which is why
  // it surfaces once the state moves on.
  rig.session.setTransientAudioNotice("Echo cancel on");
  rig.settle();
  ASSERT_TRUE(rig.view.hintCaption());
  EXPECT_EQ(rig.view.hintCaption()->text(), "Something went wrong");
  EXPECT_EQ(rig.view.hintCaption()->tag(), QString("ERROR"));
  EXPECT_EQ(rig.view.hintCaption()->tagColor(), KestroPalette::fault());

  rig.session.setState(HUDState::thinking);
  rig.settle();
  EXPECT_EQ(rig.view.hintCaption()->text(), "Echo cancel on");  // a notice shows outside confirm/error
  rig.session.setTransientAudioNotice(std::nullopt);
  rig.settle();
  // Thinking has no line of its own, so removing the notice empties the column.
  EXPECT_FALSE(rig.view.hintCaption());
  EXPECT_TRUE(rig.view.columnItems().empty());
}

TEST_F(NotchHUDViewTest, HoldToTalkHintGoesAfterEightSeconds) {
  ViewRig rig;
  const QString hold = QString::fromUtf8("hold Alt and talk \u2014 mic is off until you do");
  rig.session.setState(HUDState::listening);  // nothing heard yet: open
  rig.session.setRealtimeSessionLive(true);
  rig.settle();
  ASSERT_TRUE(rig.view.hintCaption());
  EXPECT_EQ(rig.view.hintCaption()->text(), hold);
  // Just short of the limit; the next 0.1 s completes the 8 s. The hint is checked without settle
  // because hintCaption is null as soon as the caption is unwanted.
  rig.scheduler.advance(7.9);
  EXPECT_TRUE(rig.view.hintCaption());
  rig.scheduler.advance(0.1);
  EXPECT_TRUE(rig.view.holdHintTimedOut());
  EXPECT_FALSE(rig.view.hintCaption());

  // A new live conversation shows it again, for another 8 s.
  rig.session.setRealtimeSessionLive(false);
  // Each change of the live flag restarts the hint: ending lowers the timed-out flag and going
  // live starts a new 8 s.
  rig.session.setRealtimeSessionLive(true);
  EXPECT_FALSE(rig.view.holdHintTimedOut());
  ASSERT_TRUE(rig.view.hintCaption());
  // Holding the key retires it at once, for the rest of the conversation.
  rig.session.setRealtimeMicHeld(true);
  EXPECT_FALSE(rig.view.hintCaption());
  // Releasing the key doesn't bring the hint back, although the timer hasn't run out.
  rig.session.setRealtimeMicHeld(false);
  EXPECT_FALSE(rig.view.hintCaption());
  // Ending the conversation before its 8 s cancels the timer: the flag stays down.
  rig.session.setRealtimeSessionLive(false);
  // Well past the 8 s of the run just ended, so a timer left running would have raised the flag by
  // now.
  rig.scheduler.advance(20);
  EXPECT_FALSE(rig.view.holdHintTimedOut());
}

TEST_F(NotchHUDViewTest, ChipTakesTheColumnOnlyWhenTheAssistantIsQuiet) {
  ViewRig rig;
  rig.session.setProactiveSuggestion(ProactiveSuggestion{"Pick the garden plan back up?"});
  rig.session.setHudVisible(true);
  rig.session.putTypingMode(true);
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), std::vector<Item>{Item::chip});  // not even the row
  EXPECT_EQ(rig.view.chip()->message(), "Pick the garden plan back up?");

  bool realtime = true;
  // Assigning a hook emits nothing, so the view learns of it at the next announced change.
  rig.session.isRealtimeActive = [&] { return realtime; };
  rig.session.setLastError(std::nullopt);  // any change renders again
  rig.session.setPendingSummary("x");
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), (std::vector<Item>{Item::hint, Item::inputRow}));
  // Realtime is off again, so the open session alone must now keep the chip away.
  realtime = false;
  rig.session.setActiveSession(true);
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), (std::vector<Item>{Item::hint, Item::inputRow}));
  // Now neither session nor realtime input is active, and the pending confirmation alone holds the
  // column. Typing mode is still on, but the row gives way too.
  rig.session.setActiveSession(false);
  rig.session.setState(HUDState::awaitingConfirm);
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), (std::vector<Item>{Item::hint, Item::confirm}));

  rig.session.setState(HUDState::idle);
  rig.settle();
  // The suggestion was never withdrawn, so it returns once nothing outranks it.
  ASSERT_EQ(rig.view.columnItems(), std::vector<Item>{Item::chip});
  std::size_t mark = rig.session.calls.size();
  rig.view.chip()->notNowButton()->click();
  EXPECT_TRUE(rig.opsAfter(mark).empty());  // not inside the click
  rig.settle();
  EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"dismissProactiveSuggestion(true)"});
  rig.session.setProactiveSuggestion(ProactiveSuggestion{"again"});
  // Taken after the suggestion is set, so the log compared below holds just what the click caused.
  mark = rig.session.calls.size();
  rig.view.chip()->pickUpButton()->click();
  rig.settle();
  EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"acceptProactiveSuggestion"});
}

TEST_F(NotchHUDViewTest, ConfirmationCardAnswersAfterTheClick) {
  ViewRig rig;
  rig.session.setActiveSession(true);
  // Typing mode is on to show that the confirmation displaces the row without help from the
  // session.
  rig.session.putTypingMode(true);
  rig.session.setState(HUDState::awaitingConfirm);
  rig.session.setPendingSummary("Send \u201cOn my way\u201d to Ann?");
  rig.session.setPendingDetails({"to: Ann", "text: On my way"});
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), (std::vector<Item>{Item::hint, Item::confirm}));  // no row
  EXPECT_EQ(rig.view.hintCaption()->text(), QString::fromUtf8("Send \u201cOn my way\u201d to Ann?"));
  EXPECT_EQ(rig.view.confirmCard()->detailLines(), (QStringList{"to: Ann", "text: On my way"}));
  // This card has its own width, narrower than the column, and is still centred on 258.
  EXPECT_EQ(rig.view.itemCard(Item::confirm)->width(), 240);
  EXPECT_EQ(rig.view.itemCard(Item::confirm)->center().x(), 258);

  std::size_t mark = rig.session.calls.size();
  QTest::mouseClick(rig.view.confirmCard()->noButton(), Qt::LeftButton);
  // The click has returned, yet the session hasn't been told: the answer waits in the event queue
  // until settle.
  EXPECT_TRUE(rig.opsAfter(mark).empty());
  rig.settle();
  EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"denyPendingTool(user_denied)"});
  mark = rig.session.calls.size();
  // The other answer is tried on the same card with a new mark, so the denial above doesn't count
  // toward it.
  QTest::mouseClick(rig.view.confirmCard()->yesButton(), Qt::LeftButton);
  EXPECT_TRUE(rig.opsAfter(mark).empty());
  rig.settle();
  EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"confirmPendingTool"});

  // A long list of arguments ends with a count; without arguments the card has none.
  rig.session.setPendingDetails({"a: 1", "b: 2", "c: 3", "d: 4"});
  // Four details become two lines and a count of the remaining 4 - 2 = 2. Read without settle, as
  // the details are set during the render that the setter triggers.
  EXPECT_EQ(rig.view.confirmCard()->detailLines(), (QStringList{"a: 1", "b: 2", "and 2 more"}));
  rig.session.setPendingDetails({});
  EXPECT_TRUE(rig.view.confirmCard()->detailLines().isEmpty());

  // A failure stays above the typing row: the user reads why while typing the next ask.
  rig.session.setState(HUDState::error);
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), (std::vector<Item>{Item::hint, Item::inputRow}));
}

TEST_F(NotchHUDViewTest, SendOpensAMenuSessionUnlessRealtimeInputIsPreferred) {
  // An empty `prefersRealtime` means that neither hook is installed; otherwise both are, and the
  // value is what the preference hook answers.
  struct Case {
    const char* name;
    bool activeSession;
    std::optional<bool> prefersRealtime;
    std::vector<std::string> want;
  };
  // The order within each list matters: wake realtime input, open a session if needed, submit. An
  // open session drops beginSession even when realtime input isn't preferred.
  const Case cases[] = {
      {"no session, no hooks", false, std::nullopt, {"beginSession(menu)", "submitTypedText(hi there)"}},
      {"realtime preferred", false, true, {"ensureRealtimeSession", "submitTypedText(hi there)"}},
      {"realtime not preferred", false, false,
       {"ensureRealtimeSession", "beginSession(menu)", "submitTypedText(hi there)"}},
      {"session open", true, false, {"ensureRealtimeSession", "submitTypedText(hi there)"}},
  };
  for (const auto& c : cases) {
    ViewRig rig;
    rig.session.setActiveSession(c.activeSession);
    if (c.prefersRealtime) {
      bool prefers = *c.prefersRealtime;
      rig.session.prefersRealtimeInput = [prefers] { return prefers; };
      // Logs into the same list as the session's own calls, so the hook's place in the order is
      // checked as well.
      rig.session.ensureRealtimeSession = [&rig] { rig.session.calls.push_back("ensureRealtimeSession"); };
    }
    rig.session.setHudVisible(true);
    rig.session.putTypingMode(true);
    // The surrounding spaces and the newline must be gone from the submitted text, which is "hi
    // there".
    rig.session.putTypingDraft("  hi there \n");
    rig.settle();
    std::size_t mark = rig.session.calls.size();
    rig.view.inputRow()->commit();
    // The draft is emptied at once; the send itself waits for the next turn.
    EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"setTypingDraft()"}) << c.name;
    // A second mark separates the immediate clearing of the draft from the deferred send.
    mark = rig.session.calls.size();
    rig.settle();
    EXPECT_EQ(rig.opsAfter(mark), c.want) << c.name;
  }
}

TEST_F(NotchHUDViewTest, CloudTapPutsTheAssistantAwayUnlessAWalkthroughStops) {
  const std::vector<std::string> away = {"endSession(true)", "setHudVisible(false)", "setHudSuppressedByUser(true)",
                                         "cancelHudLinger"};
  // Three cases: no hook, a hook that stopped nothing, and a hook that stopped a walkthrough.
  for (std::optional<bool> walkthrough : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    ViewRig rig;
    int asked = 0;
    if (walkthrough) {
      bool answer = *walkthrough;
      rig.session.interruptWalkthrough = [&asked, answer] {
        ++asked;
        return answer;
      };
    }
    rig.session.setActiveSession(true);
    rig.session.setState(HUDState::executing);
    rig.view.show();
    rig.settle();
    std::size_t mark = rig.session.calls.size();
    // The cloud widget covers the whole view, so the click is aimed at the centre of the part that
    // reacts to taps.
    QPoint onCloud = rig.view.cloudView()->interactionSurface().center().toPoint();
    QTest::mouseClick(rig.view.cloudView(), Qt::LeftButton, {}, onCloud);
    EXPECT_TRUE(rig.opsAfter(mark).empty());
    rig.settle();
    // An installed hook must be asked exactly once per tap, because asking is also what
    // interrupts.
    EXPECT_EQ(asked, walkthrough ? 1 : 0);
    // Comparing an empty optional with true gives false, so the case without a hook expects the
    // assistant to be put away.
    EXPECT_EQ(rig.opsAfter(mark), walkthrough == true ? std::vector<std::string>{} : away);
  }
}

TEST_F(NotchHUDViewTest, TheRowBindsToTheSession) {
  ViewRig rig;
  rig.session.setHudVisible(true);
  rig.view.show();
  rig.view.activateWindow();
  // Keyboard focus needs an active window; without one the focus checks below would mean nothing,
  // so the test ends here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.view));
  rig.session.putTypingMode(true);
  rig.settle();
  HUDInputRow* row = rig.view.inputRow();
  ASSERT_EQ(rig.view.columnItems().back(), Item::inputRow);
  EXPECT_TRUE(row->field()->hasFocus());

  QTest::keyClicks(row->field(), "hello");
  // Each key passes through the row's binding into the session, so the session's draft is the one
  // that counts.
  EXPECT_EQ(rig.session.typingDraft(), "hello");
  EXPECT_TRUE(row->sendButton()->isEnabled());

  // A draft survives a change between phases other than dormant ...
  rig.session.setState(HUDState::listening);
  rig.session.setLiveTranscript("and");
  rig.session.setState(HUDState::idle);
  EXPECT_EQ(rig.session.typingDraft(), "hello");

  // ... a confirmation takes the column without ending typing; the row comes back focused ...
  rig.session.setState(HUDState::awaitingConfirm);
  rig.settle();
  // Hiding the row takes the focus from its field, and that must not be reported as the user
  // leaving it: typing mode has to stay on.
  EXPECT_TRUE(row->isHidden());
  EXPECT_TRUE(rig.session.isTypingMode());
  rig.session.setState(HUDState::idle);
  rig.settle();
  EXPECT_FALSE(row->isHidden());
  // Showing the row isn't enough; it must take the keyboard again so the user can go on typing.
  EXPECT_TRUE(row->field()->hasFocus());

  // ... the focus leaving the field ends typing mode ...
  std::size_t mark = rig.session.calls.size();
  rig.view.cloudView()->setFocusPolicy(Qt::StrongFocus);
  // Moves the focus to a sibling inside the same window, as a click would. The log must show a
  // single write that ends typing mode.
  rig.view.cloudView()->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(rig.opsAfter(mark), std::vector<std::string>{"setTypingMode(false)"});
  rig.settle();
  EXPECT_TRUE(rig.view.columnItems().empty());

  // ... and dormant clears it.
  rig.session.setHudVisible(false);
  EXPECT_EQ(rig.view.phase(), HUDPhase::dormant);
  EXPECT_EQ(rig.session.typingDraft(), "");
  EXPECT_EQ(rig.session.calls.back(), "setTypingDraft()");
}

TEST_F(NotchHUDViewTest, DismissingTypingPutsTheAssistantAway) {
  ViewRig rig;
  rig.session.setActiveSession(true);
  rig.session.putTypingMode(true);
  rig.session.putTypingDraft("half an ask");
  rig.settle();
  std::size_t mark = rig.session.calls.size();
  rig.view.inputRow()->dismissButton()->click();
  EXPECT_TRUE(rig.opsAfter(mark).empty());
  rig.settle();
  std::vector<std::string> ops = rig.opsAfter(mark);
  // Checked first because the next line takes four elements from the start. Later calls are
  // allowed; the first four and their order are fixed.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 4),
            (std::vector<std::string>{"endSession(true)", "setHudVisible(false)", "setHudSuppressedByUser(true)",
                                      "cancelHudLinger"}));
}

TEST_F(NotchHUDViewTest, SourcesListUnderTheAnswer) {
  ViewRig rig;
  rig.session.setActiveSession(true);
  rig.session.setState(HUDState::speaking);
  // Four sources, of which three are listed. The second has neither title nor site name, so the
  // host stands in for the name and the full address for the title.
  rig.session.setLastSearchSources({{"Tide tables", "https://tides.example/brest", "", "Tides Example"},
                                    {"", "https://www.weather.example/x", "", ""},
                                    {"Third", "https://c.example", "", "C"},
                                    {"Fourth", "https://d.example", "", "D"}});
  rig.settle();
  EXPECT_EQ(rig.view.columnItems(), std::vector<Item>{Item::sources});
  EXPECT_EQ(rig.view.sourcesCard()->lines(),
            (QStringList{QString::fromUtf8("Tides Example \u2014 Tide tables"),
                         QString::fromUtf8("www.weather.example \u2014 https://www.weather.example/x"),
                         QString::fromUtf8("C \u2014 Third")}));
  EXPECT_LE(rig.view.itemCard(Item::sources)->width(), 270);
  // The sources are still stored, but thinking isn't a phase that shows an answer, so their card
  // goes.
  rig.session.setState(HUDState::thinking);
  rig.settle();
  EXPECT_TRUE(rig.view.columnItems().empty());
}

TEST_F(NotchHUDViewTest, SatelliteAbsorbRipplesOnlyAVisibleCloud) {
  ViewRig rig;
  DovoriEngine& engine = rig.cloud.engine();
  // The first half depends on a hidden cloud, so the starting mode is asserted rather than
  // assumed.
  ASSERT_EQ(engine.mode, DovoriEngine::Mode::hidden);
  std::size_t before = engine.ripples.size();
  emit AppEvents::instance().satelliteAbsorb();
  EXPECT_EQ(engine.ripples.size(), before);
  // Set on the engine directly, which wakes it without running frames. The event reaches the
  // engine synchronously and adds exactly one ripple.
  engine.mode = DovoriEngine::Mode::awake;
  emit AppEvents::instance().satelliteAbsorb();
  EXPECT_EQ(engine.ripples.size(), before + 1);
}

TEST_F(NotchHUDViewTest, FadesRunForAQuarterSecondAndTheRowFaster) {
  ViewRig rig;
  rig.session.setHudVisible(true);
  rig.settle();
  rig.session.setState(HUDState::executing);  // the hint appears: 0.28 s
  auto fades = rig.view.findChildren<QVariantAnimation*>();
  // Exactly one: the other slots keep their goal, and an unchanged goal starts no fade.
  ASSERT_EQ(fades.size(), 1);
  EXPECT_EQ(fades.front()->duration(), 280);
  rig.view.finishAnimations();
  QApplication::processEvents();
  rig.session.setState(HUDState::idle);
  rig.session.putTypingMode(true);  // the row arrives: 0.18 s, sliding from above
  bool sawRowFade = false;
  // Fades of the hint may be running as well, so the row's is picked out by its duration.
  for (auto* f : rig.view.findChildren<QVariantAnimation*>()) sawRowFade |= f->duration() == 180;
  EXPECT_TRUE(sawRowFade);
  auto halfway = rig.view.itemCard(Item::inputRow);
  for (auto* f : rig.view.findChildren<QVariantAnimation*>()) {
    // Half of 180 ms. The easing is symmetric, so progress is 0.5 here and the row sits half its
    // height above its place.
    if (f->duration() == 180) f->setCurrentTime(90);
  }
  auto during = rig.view.itemCard(Item::inputRow);
  rig.view.finishAnimations();
  auto after = rig.view.itemCard(Item::inputRow);
  ASSERT_TRUE(halfway && during && after);
  // The card comes from above, so midway its top must be smaller than at rest.
  EXPECT_LT(during->top(), after->top());
}


// What the view says it draws (the panel's shape without a compositing manager) is what it
// paints, in every look of the display: every pixel it paints lies inside, and nothing lies
// inside that is more than an antialiased edge away from paint (it would show black).
TEST_F(NotchHUDViewTest, TheDrawnRegionIsWhatTheViewPaints) {
  // `items` is the column the look must produce. Asserting it first proves that the setup reached
  // the intended display before pixels are compared.
  struct Look {
    const char* name;
    std::function<void(RecordingHudSession&)> set;
    std::vector<Item> items;
  };
  const std::vector<Look> looks = {
      {"cloud alone", [](RecordingHudSession&) {}, {}},
      {"typing",
       [](RecordingHudSession& s) {
         s.putTypingMode(true);
         s.putTypingDraft("book a table");
       },
       {Item::hint, Item::inputRow}},
      {"confirm",
       [](RecordingHudSession& s) {
         s.setActiveSession(true);
         s.setState(HUDState::awaitingConfirm);
         s.setPendingSummary("Send \u201cOn my way\u201d to Ann?");
         s.setPendingDetails({"to: Ann Baker", "text: On my way, ten minutes"});
       },
       {Item::hint, Item::confirm}},
      {"error",
       [](RecordingHudSession& s) {
         s.setActiveSession(true);
         s.setState(HUDState::error);
         s.setLastError("The model didn't answer \u2014 try again in a moment.");
       },
       {Item::hint}},
      {"sources",
       [](RecordingHudSession& s) {
         s.setActiveSession(true);
         s.setState(HUDState::speaking);
         s.setLastSearchSources({{"Tide tables", "https://tides.example/brest", "", "Tides Example"}});
       },
       {Item::sources}},
      {"chip",
       [](RecordingHudSession& s) { s.setProactiveSuggestion(ProactiveSuggestion{"Pick the garden plan back up?"}); },
       {Item::chip}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ViewRig rig;
    rig.session.setHudVisible(true);
    look.set(rig.session);
    // Ends the fades, so the cards are painted at full opacity and count as drawn; midway, the
    // half-faded rule would make the two differ.
    rig.settle();
    ASSERT_EQ(rig.view.columnItems(), look.items);
    // The cloud woken and settled, then drawn as a frame of the view draws it.
    DovoriEngine& engine = rig.cloud.engine();
    engine.setPresented(true);
    // 150 steps of 1/60 s are 2.5 s of simulated time, with a loud level in 5 of each 12 steps to
    // keep the grains moving.
    for (int i = 0; i < 150; ++i) engine.step(1.0 / 60, DovoriActivity::listening, i % 12 < 5 ? 0.8 : 0.05);
    rig.view.cloudView()->setPresented(true);
    // drawnRegion answers for the cloud's last frame, so one has to be made after the engine was
    // stepped.
    rig.view.cloudView()->frame();

    QImage image(rig.view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The cast is needed because the view's private render() hides QWidget's. DrawChildren without
    // the window background leaves unpainted pixels transparent.
    static_cast<QWidget&>(rig.view).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRegion painted = inkRegion(image, image.rect());
    const QRegion drawn = rig.view.drawnRegion();
    // An empty region would pass the containment check below without proving anything.
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_TRUE((painted - drawn).isEmpty())
        << "painted outside the drawn region: " << (painted - drawn).rectCount() << " pieces, around "
        << (painted - drawn).boundingRect().x() << "," << (painted - drawn).boundingRect().y();
    // Faint paint (a shadow's rim) may be in it: it may add up with paint under it.
    const QRegion anyPaint = inkRegion(image, image.rect(), 1);
    QRegion edge = anyPaint;
    // Grows the paint by one pixel in all eight directions: a pixel at (10, 10) then covers 9 to
    // 11 both ways, which is the slack allowed for antialiased edges.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) edge += anyPaint.translated(dx, dy);
    EXPECT_TRUE((drawn - edge).isEmpty())
        << "drawn region where nothing is painted: " << (drawn - edge).rectCount() << " pieces, around "
        << (drawn - edge).boundingRect().x() << "," << (drawn - edge).boundingRect().y();
    // The cloud's grains are in it, not only the cards.
    EXPECT_FALSE((drawn & QRect(0, 0, 516, 100)).isEmpty());
  }
}

}  // namespace
}  // namespace kestro
