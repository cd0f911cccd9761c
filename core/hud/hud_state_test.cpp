/*
 * Checks the notch display's pure functions with tables of inputs and expected results: the state
 * names, the fold from state to phase, the values derived from a phase, and the hint line. The
 * phase rows run in rule order, and the hint rows are built by changing a few fields of an
 * otherwise default input. The tests share nothing, and table rows carry a name or a phase number
 * so that a failure points to its row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/hud/hud_state.h"

namespace kestro {
namespace {

// The name list and kAllHUDStates are matched by index, so a new state must be added at the same
// position in both. Each name is also parsed back, which ties the two directions together.
TEST(HUDState, RawValuesAreTheCaseNamesExactly) {
  const char* names[] = {"idle",      "listening", "thinking", "awaitingConfirm",
                         "executing", "speaking",  "error",    "privacyPause"};
  for (std::size_t i = 0; i < kAllHUDStates.size(); ++i) {
    EXPECT_EQ(rawValue(kAllHUDStates[i]), names[i]);
    EXPECT_EQ(hudStateFromRaw(names[i]), kAllHUDStates[i]);
  }
  // Parsing neither folds case nor trims: a wrong capital, an empty string and a leading space all
  // give nothing.
  for (const char* bad : {"Idle", "", "awaitingconfirm", " idle"}) EXPECT_FALSE(hudStateFromRaw(bad)) << bad;
}

// The number in a row's name is the rule it exercises. Rules overlap, so a row proves order as
// well as outcome: row 6 sets the narrator, the session, both visibility flags and a reply, yet
// blank words while listening still give open.
TEST(HUDPhaseRule, ElevenRowsInOrder) {
  using S = HUDState;
  using P = HUDPhase;
  struct Case {
    const char* name;
    HUDPhaseInputs in;
    HUDPhase want;
  };
  // Every flag on where a state decides alone, to show the flags do not matter there.
  auto loud = [](S s) {
    // The values are positional: state, narrator, session, visible, typing, transcript, reply.
    // Reordering the fields of HUDPhaseInputs would silently change what these rows test, because
    // the four flags are all bool.
    return HUDPhaseInputs{s, true, true, true, true, "words", "reply"};
  };
  const Case cases[] = {
      {"1 error", loud(S::error), P::error},
      {"2 thinking", loud(S::thinking), P::thinking},
      {"2 executing", loud(S::executing), P::thinking},
      {"3 awaitingConfirm", loud(S::awaitingConfirm), P::confirm},
      {"4 speaking", {S::speaking}, P::responding},
      {"5 listening with words", {S::listening, false, false, false, false, " hi\n"}, P::listening},
      {"6 listening blank", {S::listening, true, true, true, true, " \n\t ", "reply"}, P::open},
      {"7 idle narrator", {S::idle, true}, P::responding},
      {"7 narrator in session", {S::idle, true, true}, P::responding},
      {"8 idle reply", {S::idle, false, true, false, false, "", "reply"}, P::responding},
      {"9 idle blank reply", {S::idle, false, true, false, false, "", "  \n"}, P::open},
      {"10 hudVisible", {S::idle, false, false, true}, P::open},
      {"10 typing", {S::idle, false, false, false, true}, P::open},
      {"11 dormant despite texts", {S::idle, false, false, false, false, "words", "reply"}, P::dormant},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hudPhase(c.in), c.want) << c.name;
    // Each idle row runs a second time as privacyPause and must give the same phase, which pins
    // down that the two states are treated alike.
    HUDPhaseInputs paused = c.in;
    if (c.in.state == S::idle) {
      paused.state = S::privacyPause;
      EXPECT_EQ(hudPhase(paused), c.want) << c.name << " (privacyPause)";
    }
  }
}

// Lists all seven phases with the cloud's activity and presence. Open, confirm and error share the
// idle activity, and only dormant hides the cloud.
TEST(HUDPhaseRule, DerivedValues) {
  using P = HUDPhase;
  const struct {
    HUDPhase phase;
    DovoriActivity activity;
    bool presented;
  } rows[] = {
      {P::dormant, DovoriActivity::idle, false},          {P::open, DovoriActivity::idle, true},
      {P::listening, DovoriActivity::listening, true},    {P::thinking, DovoriActivity::thinking, true},
      {P::responding, DovoriActivity::speaking, true},    {P::confirm, DovoriActivity::idle, true},
      {P::error, DovoriActivity::idle, true},
  };
  for (const auto& r : rows) {
    // The phase is cast to int because a scoped enum has no stream output of its own.
    EXPECT_EQ(cloudActivity(r.phase), r.activity) << int(r.phase);
    EXPECT_EQ(cloudPresented(r.phase), r.presented) << int(r.phase);
    // A failure stays above the row: the user types the next ask while reading why.
    bool rowShown = r.phase != P::confirm;
    EXPECT_EQ(inputRowMode(r.phase, true), rowShown ? HUDInputRowMode::active : HUDInputRowMode::hidden);
    // Without typing mode the row is hidden in each phase, so the phase can only take the row away
    // and never bring it up.
    EXPECT_EQ(inputRowMode(r.phase, false), HUDInputRowMode::hidden);
  }

  EXPECT_EQ(hudAmplitude({}), 0.0);
  // 0.5 to the power 0.7 is about 0.6156; equal bins leave the mean at 0.5.
  EXPECT_NEAR(hudAmplitude(std::vector<double>(32, 0.5)), 0.6156, 1e-4);
  // Unequal bins show that the mean comes before the power: 0.4 to the 0.7 is about 0.527, while
  // the mean of the two separate powers would be about 0.512.
  EXPECT_DOUBLE_EQ(hudAmplitude({0.2, 0.6}), std::pow(0.4, 0.7));

  EXPECT_TRUE(hudAnimated(IslandAnimationLevel::full, false));
  EXPECT_TRUE(hudAnimated(IslandAnimationLevel::subtle, false));
  EXPECT_FALSE(hudAnimated(IslandAnimationLevel::off, false));
  // Reduced motion overrides even the full level.
  EXPECT_FALSE(hudAnimated(IslandAnimationLevel::full, true));
}

// Collects the rows first and compares them in one loop at the end. Equality covers text, tag and
// tint, so a plain row also proves that no error tag was attached.
TEST(HUDHintLine, EveryRow) {
  using P = HUDPhase;
  using S = HUDState;
  auto plain = [](std::string t) { return std::optional<HUDHint>(HUDHint{std::move(t), std::nullopt, std::nullopt}); };
  auto error = [](std::string t) {
    return std::optional<HUDHint>(HUDHint{std::move(t), std::string("ERROR"), HUDHintTint::fault});
  };
  // The state defaults to idle, so a row names a state only where the hint depends on more than
  // the phase.
  auto in = [](HUDPhase phase, HUDState state = S::idle) {
    HUDHintInputs i;
    i.phase = phase;
    i.state = state;
    return i;
  };
  struct Case {
    const char* name;
    HUDHintInputs in;
    std::optional<HUDHint> want;
  };
  std::vector<Case> cases;
  // Takes the inputs by value, so a block can go on changing its own copy after adding a row
  // without altering the rows already stored.
  auto add = [&](const char* name, HUDHintInputs i, std::optional<HUDHint> want) {
    cases.push_back({name, std::move(i), std::move(want)});
  };

  {
    auto i = in(P::open);
    i.isTypingMode = true;
    i.micMuted = true;
    // A live conversation is on in both typing rows, so they also show that typing hints come
    // before the push-to-talk hint.
    i.realtimeSessionLive = true;
    add("typing, muted", i, plain("type below \u2014 mic is muted in Settings"));
    i.micMuted = false;
    add("typing", i, plain("type below \u2014 or speak to switch to voice"));
  }
  {
    auto i = in(P::open);
    i.realtimeSessionLive = true;
    add("hold to talk", i, plain("hold Alt and talk \u2014 mic is off until you do"));
    // Walks over pointers to members and sets one flag at a time on a fresh copy, proving that
    // each flag alone is enough to remove the hint.
    for (bool HUDHintInputs::*flag : {&HUDHintInputs::micMuted, &HUDHintInputs::realtimeMicHeld,
                                      &HUDHintInputs::micHeldOnceThisSession, &HUDHintInputs::holdHintTimedOut}) {
      auto j = i;
      j.*flag = true;
      add("hold hint retired by a flag", j, std::nullopt);
    }
    add("open, nothing live", in(P::open), std::nullopt);
  }
  {
    auto i = in(P::thinking, S::executing);
    i.pendingSummary = "  Opening Notes ";
    add("executing keeps the summary untrimmed", i, plain("  Opening Notes "));
    i.pendingSummary = "";
    add("executing, no summary", i, plain("Working\u2026"));
    // Thinking and executing share one phase; the state tells them apart, and only executing has a
    // caption.
    add("thinking", in(P::thinking, S::thinking), std::nullopt);
  }
  {
    auto i = in(P::confirm, S::awaitingConfirm);
    i.pendingSummary = "  Send the message?\n";
    add("confirm trims", i, plain("Send the message?"));
    // Here blank text counts as no summary, because the confirm text is trimmed before it is
    // tested.
    i.pendingSummary = " \n ";
    add("confirm blank", i, plain("Allow this action?"));
  }
  {
    auto i = in(P::error, S::error);
    add("error, none", i, error("Something went wrong"));
    // In the error phase an empty message is still a message; only an absent one brings up the
    // default text. The open and listening rows below treat an empty one as no failure.
    i.lastError = "";
    add("error, empty is shown", i, error(""));
    i.lastError = "The microphone is off.";
    i.transientAudioNotice = "Echo cancel on";
    add("error hides a notice", i, error("The microphone is off."));
  }
  {
    auto i = in(P::confirm, S::awaitingConfirm);
    i.transientAudioNotice = "Echo cancel on";
    add("confirm hides a notice", i, plain("Allow this action?"));
  }
  for (HUDPhase p : {P::open, P::listening}) {
    // Said, the failure stays on view while the session listens for what comes next.
    auto i = in(p);
    i.lastError = "The model service refused the request (HTTP 404).";
    i.transientAudioNotice = "Mic switched";
    // Failure, notice and typing mode are all set, so the expected text shows that the failure
    // ranks first; emptying it then lets the notice through ahead of typing.
    i.isTypingMode = true;
    add("a failure kept while listening", i, error("The model service refused the request (HTTP 404)."));
    i.lastError = "";
    add("an empty failure is none", i, plain("Mic switched"));
  }
  {
    auto i = in(P::responding);
    i.lastError = "The microphone is off.";
    add("a failure is not kept over an answer", i, std::nullopt);
  }
  for (HUDPhase p : {P::dormant, P::listening, P::responding}) {
    add("no hint of its own", in(p), std::nullopt);
    auto i = in(p);
    // Notices are tested for emptiness without trimming, so two spaces count as text.
    i.transientAudioNotice = "  ";
    add("a notice of spaces shows unchanged", i, plain("  "));
    i.transientAudioNotice = "";
    add("an empty notice is absent", i, std::nullopt);
  }
  {
    auto i = in(P::open);
    i.isTypingMode = true;
    i.transientAudioNotice = "Mic switched";
    add("a notice wins over typing", i, plain("Mic switched"));
  }
  for (const auto& c : cases) EXPECT_EQ(hudHint(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace kestro
