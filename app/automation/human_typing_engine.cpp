/*
 * Types text into the application that holds the keyboard, key by key at a human pace. type and
 * typeStream both run preflight, wait for the input service, mark the focus and make a Session,
 * then hand characters to typeText, which takes its beats from TypingRhythm and sends keys through
 * post and backspace. The Session carries the counts, the text as it should stand and the focus
 * mark between these coroutines. Focus is compared with the mark along the way, and a move ends
 * the run. type finally reads the field back to judge whether the text landed; typeStream only
 * notes whether focus was readable.
 */
#include "app/automation/human_typing_engine.h"

#include <unistd.h>

#include <algorithm>
#include <random>

#include "app/automation/one_shot.h"
#include "app/base/scheduler.h"
#include "core/automation/input_keys.h"
#include "core/documents/stream_marker_splitter.h"
#include "core/text/text.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/workspace.h"

namespace kestro {

using platform::AXAttribute;
using platform::AXElementRef;

namespace {

constexpr std::string_view kNeedsAccessibility =
    "Kestro needs the accessibility bus to type into a doc, and it isn't answering. Turn on assistive technologies "
    "in your desktop's accessibility settings, then try again.";
constexpr std::string_view kNoFocus =
    "Nothing on screen has keyboard focus — I couldn't place the cursor in the document.";
constexpr std::string_view kOwnPanel =
    "Kestro's own panel still holds the keyboard — I couldn't hand focus back to the document.";
constexpr std::string_view kNoText = "There's no text to type.";
constexpr std::string_view kInterrupted = "Typing was interrupted before anything landed.";
constexpr std::string_view kUnverified = "(couldn't verify the text landed via Accessibility — double-check the doc)";
constexpr std::string_view kReformatted =
    "(the field's text grew but didn't match what I typed exactly — the app may reformat as it types; double-check "
    "the doc)";
constexpr std::string_view kDidNotLand =
    "The keystrokes were sent, but the focused field's content did not change — the text did NOT land (or landed "
    "only partially if focus moved mid-typing). Click into the document and try again.";
constexpr std::string_view kFrontApp = "the front app";

// Latin key symbols equal their character codes, so these are the lower-case letters, and the
// chords built on them imply no Shift.
constexpr std::uint32_t kKeyV = 0x76;
constexpr std::uint32_t kKeyA = 0x61;

std::string focusMovedNote(const std::string& app) {
  return "(stopped: keyboard focus moved to " + app + " — the rest was not typed)";
}

// The text as user-perceived characters.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    std::size_t length = text::byteOffsetOfCharacter(s, 1);
    // A length of zero would never shorten `s`. Taking all that is left ends the loop.
    if (length == 0) length = s.size();
    out.emplace_back(s.substr(0, length));
    s.remove_prefix(length);
  }
  return out;
}

bool isReturn(std::string_view c) { return c == "\n" || c == "\r"; }
bool isSentenceEnd(std::string_view c) { return c == "." || c == "!" || c == "?"; }

// A value that is not a string counts as unreadable, the same as no value.
std::optional<std::string> asText(const std::optional<platform::AXValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*value)) return *s;
  return std::nullopt;
}

}  // namespace

// The state of one typing run. The coroutines share ownership of it across their pauses, while
// streaming_ and the cancellation callback refer to it weakly and do not keep a finished run
// alive.
struct HumanTypingEngine::Session {
  TypingRhythm::Pace pace;
  Progress onProgress;
  // Characters that stand in the field as intended. A typo and the run after it are not counted
  // until they are typed correctly, and a rewrite lowers the count before raising it again.
  std::int64_t typedCount = 0;
  // Only the end of a long text is kept here, with its length in typedTextCharacters. The two must
  // change together, because the length decides when to cut and how far a rewrite may go back.
  std::string typedText;
  std::int64_t typedTextCharacters = 0;
  // Everything that landed, for the word count of a piece longer than the kept tail.
  std::string allTyped;
  // The last character keyed, right or wrong. It shapes the next pause and tells typeStream
  // whether the text already ends in a line break.
  std::optional<std::string> previous;
  bool cancelled = false;
  // typedCount at the last progress report.
  std::int64_t lastProgressAt = 0;

  CancellationToken cancel;
  // The pause in progress, which a cancellation ends early.
  std::shared_ptr<OneShot> pendingPause;
  // Focus as typing started; absent where nothing is checked.
  std::optional<FocusMark> focus;
  std::int64_t sinceFocusCheck = focusCheckInterval;  // the first beat checks
  std::optional<std::string> focusMovedTo;

  // Why typeText came back early: the token was cancelled or focus went elsewhere. After a normal
  // end both are unset.
  bool stopped() const { return cancelled || focusMovedTo.has_value(); }

  void append(const std::string& character) {
    allTyped += character;
    typedText += character;
    // Past the maximum the tail is cut to its kept length and the counter is set to match.
    if (++typedTextCharacters > maxTypedTextCharacters) {
      typedText = text::suffix(typedText, keptTypedTextCharacters);
      typedTextCharacters = keptTypedTextCharacters;
    }
  }
  void eraseLast() {
    if (typedText.empty()) return;
    // Measured in bytes of one whole character: a thumb with a skin tone is 8 bytes and goes in
    // one step, as one counted character.
    const std::size_t last = text::suffix(typedText, 1).size();
    allTyped.resize(allTyped.size() - std::min(last, allTyped.size()));
    typedText.resize(typedText.size() - last);
    --typedTextCharacters;
  }

  // Keys typed that a correction will erase (a typo, the run carried after it, a swap), and each
  // text the field went through while they stood, for the read-back: an application behind the
  // keys may hold one for a while. Kept only while the typed text is within the read-back's head,
  // the only part it compares.
  std::string stray;
  std::vector<std::string> uncorrected;
  void typedStray(const std::string& character) {
    stray += character;
    noteUncorrected();
  }
  // Called once for each Backspace of a correction. The shorter stray text is a state the field
  // passes through too, so it is noted as well.
  void erasedStray() {
    if (stray.empty()) return;
    stray.resize(stray.size() - text::suffix(stray, 1).size());
    noteUncorrected();
  }
  // With "th" typed, a wrong "w" and a carried "r" add "thw" and "thwr". Erasing the "r" adds
  // "thw" again, and erasing the "w" adds nothing because no stray text is left.
  void noteUncorrected() {
    if (!stray.empty() && typedTextCharacters < std::int64_t(readBackHeadCharacters))
      uncorrected.push_back(typedText + stray);
  }
};

HumanTypingEngine::HumanTypingEngine(Services services) : services_(std::move(services)) {
  if (services_.ownPid == 0) services_.ownPid = ::getpid();
  // Tests pass their own source of numbers. The default generator sits behind a shared_ptr so that
  // copies of the function go on drawing from one sequence.
  if (!services_.random) {
    auto generator = std::make_shared<std::mt19937_64>(std::random_device{}());
    services_.random = [generator] { return std::uniform_real_distribution<double>(0.0, 1.0)(*generator); };
  }
}

double HumanTypingEngine::draw() { return services_.random(); }

// Accessibility roles that take no text, each with the words that name it in the refusal. A role
// that is not listed is let through.
const std::vector<std::pair<std::string_view, std::string_view>>& HumanTypingEngine::nonTextRoles() {
  static const std::vector<std::pair<std::string_view, std::string_view>> roles = {
      {"AXButton", "button"},
      {"AXCheckBox", "checkbox"},
      {"AXRadioButton", "radio button"},
      {"AXMenuItem", "menu item"},
      {"AXMenuBarItem", "menu bar item"},
      {"AXPopUpButton", "pop-up button"},
      {"AXSlider", "slider"},
      {"AXImage", "image"},
      {"AXStaticText", "static text label"},
      {"AXWindow", "window with no focused field"},
      {"AXApplication", "app with no focused field"},
      // A web page holding focus itself, with nothing editable in it (an editable page is
      // read as a text area): keys typed there land nowhere.
      {"AXWebArea", "web page with no text field in focus"},
  };
  return roles;
}

// nullopt means typing may go ahead, and that includes a role that could not be read. "AXButton"
// gives a sentence beginning "Keyboard focus is on a button, not a text area".
std::optional<std::string> HumanTypingEngine::preflightVerdict(std::optional<std::string_view> role) {
  if (!role) return std::nullopt;
  for (const auto& [raw, wording] : nonTextRoles()) {
    if (raw == *role)
      return "Keyboard focus is on a " + std::string(wording) +
             ", not a text area — I couldn't get the cursor into the document (click into the document where I should "
             "type, then ask again).";
  }
  return std::nullopt;
}

// Has three answers: true when the start of the typed text is found in the value, false when it is
// not, and nullopt when there is nothing to compare, because the value is unreadable or empty or
// the typed text is only whitespace. Whitespace is collapsed on both sides, so a field that wraps
// or spaces lines differently still confirms.
std::optional<bool> HumanTypingEngine::readBackConfirms(std::string_view typed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  const std::string needle = text::prefix(text::collapseWhitespace(typed), readBackHeadCharacters);
  if (needle.empty()) return std::nullopt;
  // Limits the search to the end of a large document, so text that lies further up than this is
  // not found.
  const std::string haystack = text::collapseWhitespace(text::suffix(*value, 65536));
  return haystack.find(needle) != std::string::npos;
}

// Tells a field that is still catching up from one that changed the text. A single matching letter
// is enough for true, so the answer serves only to prolong settledValue's wait and not to confirm
// anything.
bool HumanTypingEngine::endsInAnEarlierState(std::string_view typed, const std::vector<std::string>& uncorrected,
                                             const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string needle = text::prefix(text::collapseWhitespace(typed), readBackHeadCharacters);
  const std::string haystack = text::collapseWhitespace(text::suffix(*value, 65536));
  // Looks for the longest start of the typed text that the value ends in. With "hello" typed and
  // "Notes: hel" in the field, lengths 5 and 4 fail and 3 matches.
  for (std::size_t length = std::min(needle.size(), haystack.size()); length > 0; --length) {
    if (haystack.compare(haystack.size() - length, length, needle, 0, length) == 0) return true;
  }
  return std::ranges::any_of(uncorrected, [&](const std::string& earlier) {
    const std::string state = text::collapseWhitespace(earlier);
    // Every string ends with the empty one, so an empty state would match any value.
    return !state.empty() && haystack.ends_with(state);
  });
}

// ---- focus

AXElementRef HumanTypingEngine::focusedElement() {
  const auto front = services_.workspace.frontmostApplication();
  // No readable focus is reported when nothing is in front or when Kestro itself is.
  if (!front || front->pid <= 0 || front->pid == services_.ownPid) return nullptr;
  auto& ax = services_.accessibility;
  const AXElementRef app = ax.applicationElement(front->pid);
  if (!app) return nullptr;
  // Bounds the wait for an application that is slow to answer, so it is set before the read.
  ax.setMessagingTimeout(app, 2);
  const auto read = ax.attribute(app, AXAttribute::FocusedUIElement);
  if (!read.value) return nullptr;
  // The read can succeed and still hold an empty reference, which counts as no focus.
  if (const auto* element = std::get_if<AXElementRef>(&*read.value); element && *element) return *element;
  return nullptr;
}

std::optional<std::string> HumanTypingEngine::role(const AXElementRef& element) {
  if (!element) return std::nullopt;
  return asText(services_.accessibility.attribute(element, AXAttribute::Role).value);
}

// nullopt covers a missing element, a failed read and a value that is not text. An empty field
// gives an empty string instead.
std::optional<std::string> HumanTypingEngine::readValue(const AXElementRef& element) {
  if (!element) return std::nullopt;
  return asText(services_.accessibility.attribute(element, AXAttribute::Value).value);
}

// Returns the last value read and leaves the verdict to the caller. `before` is the field's value
// from before typing, and `typedHead` the text that should appear.
QCoro::Task<std::optional<std::string>> HumanTypingEngine::settledValue(std::shared_ptr<Session> session,
                                                                      AXElementRef element,
                                                                      std::optional<std::string> before,
                                                                      std::string typedHead) {
  // The application draws the last keys in its own time (late on a busy machine, where it may
  // also stop between two of them for a while, or work through them one by one for seconds): the
  // value is judged once it confirms the text, or once it has changed and then held still for
  // readBackStillChecks reads, or once it has not changed for readBackSettleChecks reads, or at
  // the bound. A cancelled run is judged at once: whoever cancelled it waits.
  std::optional<std::string> value = readValue(element);
  // `still` counts equal reads of a value that differs from `before`; `unchanged` counts equal
  // reads of any value.
  int still = 0;
  int unchanged = 0;
  for (int reads = 0; reads < readBackCatchUpChecks; ++reads) {
    if (session->cancel.isCancelled() || readBackConfirms(typedHead, value) == true) break;
    co_await pause(session, readBackSettleInterval);
    std::optional<std::string> next = readValue(element);
    // With "A" before typing and reads of "A", "A B", "A B", `unchanged` goes 1, 0, 1 and `still`
    // goes 0, 0, 1.
    unchanged = next == value ? unchanged + 1 : 0;
    still = next == value && next != before ? still + 1 : 0;
    value = std::move(next);
    // A field that shows what the keys made of it on the way (the start of the text, or a typo
    // before its correction) is behind, not reformatting: an application stalled on a busy
    // machine holds it for as long as the stall lasts, seconds at times, and then draws the rest,
    // so only the bound ends that wait.
    if (value != before && endsInAnEarlierState(typedHead, session->uncorrected, value)) continue;
    // The counters keep running through the rounds skipped above, but the read that leaves an
    // earlier state changes the value and sets both to zero, so the final value still has to hold
    // for its full number of reads.
    if (still >= readBackStillChecks || unchanged >= readBackSettleChecks) break;
  }
  co_return value;
}

std::optional<HumanTypingEngine::FocusInfo> HumanTypingEngine::focusInfo() {
  const auto front = services_.workspace.frontmostApplication();
  // Only the front application's name is known here, so any other pid, or a blank name, becomes
  // "the front app".
  const auto nameOf = [&](std::int64_t pid) {
    if (front && front->pid == pid) {
      std::string name = text::trimmed(front->name);
      if (!name.empty()) return name;
    }
    return std::string(kFrontApp);
  };
  // Kestro's own windows are never read over the accessibility bus (the answer would have to
  // come from the thread that waits for it): in front, they hold the keyboard.
  if (front && front->pid == services_.ownPid)
    return FocusInfo{std::nullopt, services_.ownPid, nameOf(front->pid), true};
  const AXElementRef element = focusedElement();
  if (!element) return std::nullopt;
  // When the bus cannot tell whose element it is, the front application is taken as the owner.
  const std::int64_t pid = services_.accessibility.processID(element).value_or(front ? front->pid : 0);
  return FocusInfo{role(element), pid, nameOf(pid), pid == services_.ownPid};
}

// Returns the refusal, or nullopt when typing may start. allowUnreadableFocus excuses only focus
// that cannot be read: Kestro's own panel and a role that takes no text are refused regardless.
std::optional<std::string> HumanTypingEngine::preflight(bool allowUnreadableFocus) {
  if (!services_.accessibility.isTrusted()) return std::string(kNeedsAccessibility);
  const auto info = focusInfo();
  if (!info) return allowUnreadableFocus ? std::nullopt : std::optional<std::string>(kNoFocus);
  if (info->isKestro) return std::string(kOwnPanel);
  return preflightVerdict(info->role);
}

// Records the front process, its focused window and the focused role. What cannot be read stays
// empty, and focusMovedFrom then leaves that comparison out.
HumanTypingEngine::FocusMark HumanTypingEngine::markFocus() {
  FocusMark mark;
  const auto front = services_.workspace.frontmostApplication();
  if (!front) return mark;
  mark.pid = front->pid;
  if (front->pid <= 0 || front->pid == services_.ownPid) return mark;
  auto& ax = services_.accessibility;
  if (const AXElementRef app = ax.applicationElement(front->pid)) {
    ax.setMessagingTimeout(app, 2);
    const auto window = ax.attribute(app, AXAttribute::FocusedWindow);
    if (window.value)
      if (const auto* w = std::get_if<AXElementRef>(&*window.value)) mark.window = *w;
  }
  mark.role = role(focusedElement());
  return mark;
}

// A read that fails says nothing: only an answer that differs counts as a move.
std::optional<std::string> HumanTypingEngine::focusMovedFrom(const FocusMark& mark) {
  const auto front = services_.workspace.frontmostApplication();
  const std::string name = [&] {
    if (!front) return std::string("another window");
    std::string n = text::trimmed(front->name);
    return n.empty() ? std::string(kFrontApp) : n;
  }();
  // No front application counts as pid 0, so losing it in the middle of a run is a move, named
  // "another window".
  if ((front ? front->pid : 0) != mark.pid) return name;
  if (!front || front->pid <= 0 || front->pid == services_.ownPid) return std::nullopt;
  auto& ax = services_.accessibility;
  const AXElementRef app = ax.applicationElement(front->pid);
  if (!app) return std::nullopt;
  ax.setMessagingTimeout(app, 2);
  if (mark.window) {
    const auto window = ax.attribute(app, AXAttribute::FocusedWindow);
    // Whether both references mean the same window is asked of the accessibility service, not
    // judged from the references themselves.
    if (window.value)
      if (const auto* w = std::get_if<AXElementRef>(&*window.value); w && *w && !ax.isSameElement(*w, mark.window))
        return name;
  }
  // Within one window a move shows as a change of role, for example from a text area to a button.
  if (mark.role) {
    const auto nowRole = role(focusedElement());
    if (nowRole && *nowRole != *mark.role) return name;
  }
  return std::nullopt;
}

// False when no stream is being typed. A move found here is also recorded in the session, so
// typeStream stops when it next asks stopped(), for instance after a figure handler returns.
bool HumanTypingEngine::streamFocusMoved() {
  std::shared_ptr<Session> session = streaming_.lock();
  return session && focusMoved(*session);
}

// Each call restarts the count towards the next check and replaces focusMovedTo with the latest
// answer, which is why the typing loops leave at the first true.
bool HumanTypingEngine::focusMoved(Session& session) {
  if (!session.focus) return false;
  session.sinceFocusCheck = 0;
  session.focusMovedTo = focusMovedFrom(*session.focus);
  return session.focusMovedTo.has_value();
}

// ---- keys and pauses

bool HumanTypingEngine::typeCharacter(std::string_view character) {
  auto& input = services_.input;
  // A line break goes out as the Return key and everything else as text.
  if (isReturn(character)) {
    const std::uint32_t sym = InputKeys::keySym(KeyPressCommand::return_);
    const bool down = input.postKey(sym, true, 0);
    // The release is posted first in this expression so that a failed press cannot skip it and
    // leave the key down.
    return input.postKey(sym, false, 0) && down;
  }
  return input.postText(character);
}

QCoro::Task<void> HumanTypingEngine::pause(std::shared_ptr<Session> session, double seconds) {
  // Written as a negation so that a delay that is not a number returns at once too.
  if (!(seconds > 0) || session->cancel.isCancelled()) co_return;
  auto shot = std::make_shared<OneShot>();
  // Published so that the callback set in makeSession can end this pause early. The timer and that
  // callback fire the same shot.
  session->pendingPause = shot;
  ScheduledWork timer = services_.scheduler.after(seconds, [shot] { shot->fire(); });
  co_await *shot;
  // After an early end the timer is still due, so it is cancelled here.
  timer.cancel();
  // Cleared only if it is still this pause's shot and not one stored since.
  if (session->pendingPause == shot) session->pendingPause.reset();
}

// Keys one character and waits as a typist would. A counted character enters the session before
// the pause, so a cancellation during the pause finds the count already in step with the keys
// sent.
QCoro::Task<void> HumanTypingEngine::post(std::shared_ptr<Session> session, std::string character, bool counts) {
  typeCharacter(character);
  double delay = TypingRhythm::keyDelay(session->pace, services_.random);
  if (counts) {
    ++session->typedCount;
    ++session->sinceFocusCheck;
    session->append(character);
    // A rewrite can take typedCount below lastProgressAt. The signed difference is then negative
    // and nothing is reported until the count has passed the old mark by a full step, so reported
    // counts do not go backwards.
    if (session->typedCount - session->lastProgressAt >= progressStep) {
      session->lastProgressAt = session->typedCount;
      if (session->onProgress) session->onProgress(session->typedCount);
    }
    const std::optional<std::string_view> previous =
        session->previous ? std::optional<std::string_view>(*session->previous) : std::nullopt;
    delay += TypingRhythm::pauseAfter(character, previous, session->pace, services_.random);
  }
  // Replaced only now because the view handed to pauseAfter points into the old string.
  session->previous = std::move(character);
  co_await pause(session, delay);
}

// Does not look at the token between presses. Once cancelled, the pauses return at once and the
// remaining presses go straight out, so a correction is finished rather than left half erased.
// `erasesCounted` chooses what is taken back: counted text for a rewrite, stray keys for a typo or
// swap.
QCoro::Task<void> HumanTypingEngine::backspace(std::shared_ptr<Session> session, int presses, bool erasesCounted) {
  const std::uint32_t sym = InputKeys::keySym(KeyPressCommand::delete_);
  for (int i = 0; i < presses; ++i) {
    services_.input.postKey(sym, true, 0);
    services_.input.postKey(sym, false, 0);
    if (erasesCounted) {
      session->typedCount = std::max<std::int64_t>(0, session->typedCount - 1);
      session->eraseLast();
    } else {
      session->erasedStray();
    }
    // Between 45 and 85 milliseconds for each press.
    const double delay = 0.045 + 0.04 * draw();
    co_await pause(session, delay);
  }
}

// Types one run of characters and returns at its end, at a cancellation or at a move of focus. It
// reports nothing itself: callers learn which from the session.
QCoro::Task<void> HumanTypingEngine::typeText(std::shared_ptr<Session> session, std::vector<std::string> c) {
  const std::size_t n = c.size();
  std::size_t i = 0;
  while (i < n) {
    // The token is looked at only between beats, so a typo already keyed is put right before the
    // run ends.
    if (session->cancel.isCancelled()) {
      session->cancelled = true;
      co_return;
    }
    const std::optional<std::string_view> next = i + 1 < n ? std::optional<std::string_view>(c[i + 1]) : std::nullopt;
    const TypingRhythm::Beat beat = TypingRhythm::beat(c[i], next, session->pace, services_.random);
    // How many characters of `c` this beat takes. With a carry of 3 but only two characters left
    // after this one, `most` is 2 and the beat covers at most 3, the mistyped one included.
    std::size_t cover = 1;
    if (beat.kind == TypingRhythm::Beat::Kind::typo) {
      // The run carried past a typo is erased again with it: it ends before a character that
      // one Backspace may not erase.
      const std::size_t most = std::min<std::size_t>(n - i - 1, std::size_t(beat.carry));
      while (cover <= most && TypingRhythm::oneBackspaceErases(c[i + cover])) ++cover;
    }
    // The last character has no neighbour to swap with and stays a beat of one.
    if (beat.kind == TypingRhythm::Beat::Kind::transpose && next) cover = 2;

    // Focus is checked before any Return this beat keys and every 50 characters.
    bool keysReturn = false;
    // The whole beat is searched, since a carried or swapped character may be the line break. A
    // Return that reaches another window can send a message or press its default button.
    for (std::size_t k = i; k < i + cover; ++k) keysReturn = keysReturn || isReturn(c[k]);
    if ((keysReturn || session->sinceFocusCheck >= focusCheckInterval) && focusMoved(*session)) co_return;

    switch (beat.kind) {
      case TypingRhythm::Beat::Kind::type: {
        co_await post(session, c[i], true);
        break;
      }
      case TypingRhythm::Beat::Kind::typo: {
        // For "ell" with "w" as the wrong key and two characters carried, the keys are "wll",
        // three Backspaces, then "ell". Until the retyping they are kept as stray text and not
        // counted.
        typeCharacter(beat.wrong);
        session->typedStray(beat.wrong);
        session->previous = beat.wrong;
        const double wrongDelay = TypingRhythm::keyDelay(session->pace, services_.random);
        co_await pause(session, wrongDelay);
        for (std::size_t k = i + 1; k < i + cover; ++k) {
          typeCharacter(c[k]);
          session->typedStray(c[k]);
          session->previous = c[k];
          const double carriedDelay = TypingRhythm::keyDelay(session->pace, services_.random);
          co_await pause(session, carriedDelay);
        }
        // The typist takes 0.25 to 0.6 seconds to notice.
        const double noticed = 0.25 + 0.35 * draw();
        co_await pause(session, noticed);
        // The wrong key stands in for c[i], so wrong and carried keys together number exactly
        // `cover`.
        co_await backspace(session, int(cover), false);
        for (std::size_t k = i; k < i + cover; ++k) co_await post(session, c[k], true);
        break;
      }
      case TypingRhythm::Beat::Kind::transpose: {
        if (!next) {
          co_await post(session, c[i], true);
          co_return;
        }
        // "ab" is keyed as "ba", erased with two Backspaces and then typed in order.
        const std::size_t swapped[2] = {i + 1, i};
        for (std::size_t k : swapped) {
          typeCharacter(c[k]);
          session->typedStray(c[k]);
          session->previous = c[k];
          const double swappedDelay = TypingRhythm::keyDelay(session->pace, services_.random);
          co_await pause(session, swappedDelay);
        }
        const double noticed = 0.2 + 0.3 * draw();
        co_await pause(session, noticed);
        co_await backspace(session, 2, false);
        co_await post(session, c[i], true);
        co_await post(session, c[i + 1], true);
        break;
      }
    }

    // A sentence end: now and then the last few words are deleted and typed again.
    if (isSentenceEnd(c[i]) && (i + 1 >= n || c[i + 1] == " " || c[i + 1] == "\n")) {
      // The stop in "3.5" does not lead here, as a sentence end needs a space, a line feed or the
      // end of the run after it. Zero words means no rewrite this time.
      const int words = TypingRhythm::rewriteWords(session->pace, services_.random);
      const std::size_t b = words >= 1 ? TypingRhythm::backspaceCount(words, session->typedText) : 0;
      // A rewrite must not reach back past the text kept in the session, as nothing further could
      // be typed again.
      if (b >= 1 && std::int64_t(b) <= session->typedTextCharacters) {
        // Copied before the Backspaces, which remove the same characters from typedText.
        const std::vector<std::string> tail = characters(text::suffix(session->typedText, b));
        const double hesitation = 0.5 + 0.7 * draw();
        co_await pause(session, hesitation);
        // Counted text is erased here, so erasing 8 of 120 characters takes typedCount to 112, and
        // typing them again brings it back to 120.
        co_await backspace(session, int(b), true);
        for (const std::string& ch : tail) co_await post(session, ch, true);
      }
    }
    i += cover;
  }
}

std::shared_ptr<HumanTypingEngine::Session> HumanTypingEngine::makeSession(const Options& options, Progress onProgress,
                                                                           CancellationToken cancel) {
  auto session = std::make_shared<Session>();
  session->pace = options.pace;
  session->onProgress = std::move(onProgress);
  session->cancel = cancel;
  // A cancellation ends the pause in progress from the scheduler, never inside cancel() itself.
  std::weak_ptr<Session> weak = session;
  Scheduler* scheduler = &services_.scheduler;
  // The session holds this token, so a callback that owned the session would form a cycle and
  // neither would be freed. The weak reference also makes a cancellation after the run do nothing.
  cancel.onCancel([weak, scheduler] {
    if (auto s = weak.lock())
      if (auto shot = s->pendingPause) scheduler->after(0, [shot] { shot->fire(); });
  });
  return session;
}

// ---- one-shot typing

QCoro::Task<HumanTypingEngine::Outcome> HumanTypingEngine::type(std::string text, Options options, Progress onProgress,
                                                                CancellationToken cancel) {
  if (auto refusal = preflight(options.allowUnreadableFocus)) co_return Outcome::failed(std::move(*refusal));

  std::vector<std::string> chars = characters(text);
  // A negative limit is treated as zero, which ends in the refusal for no text.
  const std::int64_t limit = std::max<std::int64_t>(0, options.maxCharacters);
  std::int64_t leftOut = 0;
  // With a limit of 60000, a text of 60010 characters is cut and 10 are reported as left out.
  if (std::int64_t(chars.size()) > limit) {
    leftOut = std::int64_t(chars.size()) - limit;
    chars.resize(std::size_t(limit));
  }
  if (chars.empty()) co_return Outcome::failed(std::string(kNoText));

  // The desktop's input service is asked before the focus is marked: its first use may ask the
  // user in a dialog of the desktop's, which has the focus while it shows. One this desktop
  // lacks is named.
  const std::optional<std::string> reason = co_await services_.input.ready();
  if (reason) co_return Outcome::failed(InputKeys::unavailableSentence("type", *reason));

  // Focus as the preflight saw it; the loop compares against it from its first beat on.
  const FocusMark mark = markFocus();
  const AXElementRef element = focusedElement();
  // The field as it was before the first key. The read-back needs it to tell new text from text
  // that was already there, and growth from no change.
  std::optional<std::string> before;
  if (element) before = readValue(element);
  else if (!options.allowUnreadableFocus) co_return Outcome::failed(std::string(kNoFocus));

  auto session = makeSession(options, std::move(onProgress), cancel);
  // Set before the first beat. A session without a mark is not checked for moves of focus.
  session->focus = mark;
  co_await typeText(session, std::move(chars));

  // A move is reported without a read-back, because it already explains why the text is
  // incomplete.
  if (session->focusMovedTo) {
    if (session->typedCount < 1)
      co_return Outcome::failed("Keyboard focus moved to " + *session->focusMovedTo +
                                " before anything was typed — click into the document where I should type, then ask "
                                "again.");
    co_return Outcome::typed(session->typedCount, focusMovedNote(*session->focusMovedTo), leftOut);
  }
  // A cancelled run that typed something passes this point and is judged like a full one, with its
  // smaller count.
  if (session->typedCount < 1) co_return Outcome::failed(std::string(kInterrupted));
  if (!element) co_return Outcome::typed(session->typedCount, std::string(kUnverified), leftOut);

  // For a long text this is the start of the kept tail and not of the whole. Either way it is a
  // stretch that the field should contain unbroken.
  const std::string typedHead = text::prefix(session->typedText, 200);
  QCoro::Task<std::optional<std::string>> settling = settledValue(session, element, before, typedHead);
  const std::optional<std::string> after = co_await std::move(settling);
  std::optional<bool> verdict = readBackConfirms(typedHead, after);
  if (verdict == true && before && after && *before == *after && readBackConfirms(typedHead, before) == true)
    verdict = std::nullopt;  // the text was there already: the read-back proves nothing
  if (verdict == true) co_return Outcome::typed(session->typedCount, std::nullopt, leftOut);
  // Nothing could be compared, or the comparison proves nothing, so the result counts as typed
  // with a warning.
  if (!verdict) co_return Outcome::typed(session->typedCount, std::string(kUnverified), leftOut);
  // From here the read-back has failed to find the text, and only growth separates the two
  // answers. A field that went from 10 to 42 characters took something and may have reformatted
  // it; one still at 10 took nothing, which is a failure.
  const std::size_t beforeLength = before ? text::characterCount(*before) : 0;
  const std::size_t afterLength = after ? text::characterCount(*after) : 0;
  if (beforeLength >= afterLength) co_return Outcome::failed(std::string(kDidNotLand));
  co_return Outcome::typed(session->typedCount, std::string(kReformatted), leftOut);
}

// ---- streamed typing

namespace {

// Joins the coroutine that receives chunks to the loop that types them. It is shared because feed
// may still be waiting for a chunk when typeStream has returned.
struct StreamFeed {
  std::string buffer;
  bool ended = false;
  bool cancelled = false;  // the typing loop has left: nothing more is taken
};

QCoro::Task<void> feed(HumanTypingEngine::TextStream stream, std::shared_ptr<StreamFeed> state) {
  while (!state->cancelled) {
    std::optional<std::string> chunk = co_await stream();
    // The loop may have left during the wait, and a chunk that arrives after that is dropped.
    if (state->cancelled) co_return;
    // An empty optional is the end of the stream, while an empty string is only a chunk with
    // nothing in it.
    if (!chunk) break;
    state->buffer += *chunk;
  }
  state->ended = true;
}

}  // namespace

// Types text as it arrives and hands figures to onFigure in their place between the words.
// `failure` is set only before the first key; once typing has begun, an early end shows in
// `interrupted` and the note, beside the counts of what was typed.
QCoro::Task<HumanTypingEngine::StreamOutcome> HumanTypingEngine::typeStream(TextStream stream, Options options,
                                                                            FigureHandler onFigure, Progress onProgress,
                                                                            CancellationToken cancel) {
  StreamOutcome outcome;
  if (auto refusal = preflight(options.allowUnreadableFocus)) {
    outcome.failure = std::move(refusal);
    co_return outcome;
  }
  const std::optional<std::string> reason = co_await services_.input.ready();
  if (reason) {
    outcome.failure = InputKeys::unavailableSentence("type", *reason);
    co_return outcome;
  }

  auto state = std::make_shared<StreamFeed>();
  if (stream) feed(std::move(stream), state);  // runs on by itself; `cancelled` stops it taking more
  else state->ended = true;

  // Typing may go ahead with nothing readable in focus (the caller trusted a click); what it
  // typed is then unconfirmed, and the outcome says so.
  const bool unverified = !focusedElement();
  auto session = makeSession(options, std::move(onProgress), cancel);
  session->focus = markFocus();
  // Lets streamFocusMoved find this run while a figure is being placed.
  streaming_ = session;
  const std::int64_t limit = std::max<std::int64_t>(0, options.maxCharacters);

  bool done = false;
  while (!done) {
    if (cancel.isCancelled()) {
      outcome.interrupted = true;
      break;
    }
    if (state->buffer.empty()) {
      // The end of the stream counts only once the buffer is empty, so text that came with the
      // last chunk is still typed.
      if (state->ended) break;
      co_await pause(session, streamIdleSeconds);
      continue;
    }
    StreamMarkerSplitter::Result cut = StreamMarkerSplitter::consume(state->buffer, state->ended);
    // Put back before anything is awaited. feed appends to the buffer during the pauses below, and
    // a later assignment would lose what it added.
    state->buffer = std::move(cut.remainder);
    // What remains cannot be cut yet, so the loop waits for more to arrive.
    if (cut.pieces.empty()) {
      co_await pause(session, streamIdleSeconds);
      continue;
    }
    for (StreamMarkerSplitter::Piece& piece : cut.pieces) {
      if (cancel.isCancelled()) {
        outcome.interrupted = true;
        done = true;
        break;
      }
      if (piece.kind == StreamMarkerSplitter::Piece::Kind::droppedMarker) continue;
      if (piece.kind == StreamMarkerSplitter::Piece::Kind::text) {
        std::vector<std::string> chars = characters(piece.text);
        const std::int64_t room = limit - session->typedCount;
        if (room <= 0) {
          // Past the limit the loop goes on, so that dropped characters are counted and later
          // figures are still placed.
          outcome.droppedForCap += std::int64_t(chars.size());
          continue;
        }
        // With a limit of 100 and 95 typed, a piece of 12 characters is cut to 5 and 7 are added
        // to the dropped count.
        if (room < std::int64_t(chars.size())) {
          outcome.droppedForCap += std::int64_t(chars.size()) - room;
          chars.resize(std::size_t(room));
        }
        co_await typeText(session, std::move(chars));
        if (session->stopped()) {
          outcome.interrupted = true;
          done = true;
          break;
        }
        continue;
      }
      // Counted even without a handler, so the caller learns that the text asked for figures.
      ++outcome.figuresRequested;
      if (!onFigure) continue;
      // No line feed is needed at the very start or when the last key was already one.
      if (session->typedCount >= 1 && session->previous != "\n") {
        // The figure goes on a line of its own; like every Return, only while focus stays.
        if (focusMoved(*session)) {
          outcome.interrupted = true;
          done = true;
          break;
        }
        const std::string lineFeed = "\n";
        co_await post(session, lineFeed, true);
      }
      // Typing stands still until the handler is done, while chunks go on collecting in the
      // buffer.
      co_await onFigure(std::move(piece.figure));
      if (session->stopped()) {
        outcome.interrupted = true;
        done = true;
        break;
      }
    }
  }
  // Tells feed to stop. If it is waiting in stream(), it leaves when that call answers.
  state->cancelled = true;
  streaming_.reset();

  outcome.typedCount = session->typedCount;
  // For a long piece this is the kept tail, so the words are counted from allTyped instead.
  outcome.typedText = session->typedText;
  outcome.typedWords = std::int64_t(text::splitWhitespace(session->allTyped).size());
  // A move of focus is the more useful news and takes the place of the warning that nothing could
  // be read back.
  if (session->focusMovedTo) outcome.note = focusMovedNote(*session->focusMovedTo);
  else if (unverified && outcome.typedCount > 0) outcome.note = std::string(kUnverified);
  co_return outcome;
}

// ---- chords

QCoro::Task<void> HumanTypingEngine::pressReturn(CancellationToken cancel) {
  const std::optional<std::string> unready = co_await services_.input.ready();
  // An input service that is not ready makes this do nothing, and the caller is not told.
  if (unready) co_return;
  const std::uint32_t sym = InputKeys::keySym(KeyPressCommand::return_);
  // The release follows only a press that was accepted.
  if (services_.input.postKey(sym, true, 0)) services_.input.postKey(sym, false, 0);
  // The session serves only to let a cancellation end the settling pause.
  auto session = makeSession(Options{}, {}, cancel);
  co_await pause(session, chordSettleSeconds);
}

QCoro::Task<void> HumanTypingEngine::press(Chord chord, CancellationToken cancel) {
  const std::optional<std::string> unready = co_await services_.input.ready();
  if (unready) co_return;
  // Paste is the default; the other two chords replace the key below.
  std::uint32_t sym = kKeyV;
  if (chord == Chord::moveToDocumentEnd) sym = InputKeys::keySym(KeyPressCommand::end);
  if (chord == Chord::selectAll) sym = kKeyA;
  auto& input = services_.input;
  // Control is given as a modifier of both events instead of being pressed as a key of its own.
  if (input.postKey(sym, true, platform::ControlModifier)) input.postKey(sym, false, platform::ControlModifier);
  auto session = makeSession(Options{}, {}, cancel);
  co_await pause(session, chordSettleSeconds);
}

}  // namespace kestro
