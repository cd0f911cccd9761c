#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "app/automation/human_typing_engine.h"
#include "app/automation/one_shot.h"
#include "app/base/scheduler.h"
#include "core/text/text.h"
#include "platform/input_monitor.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using platform::SimAccessibility;
using platform::SimAXNode;
using platform::SimInputEvents;
using platform::SimWorkspace;
using Node = std::shared_ptr<SimAXNode>;
using Outcome = HumanTypingEngine::Outcome;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kBackSpace = 0xff08;
constexpr std::int64_t kOwnPid = 7;

TypingRhythm::Pace pace(double typoRate, double rewriteRate) {
  TypingRhythm::Pace p = TypingRhythm::Pace::natural();
  p.typoRate = typoRate;
  p.rewriteRate = rewriteRate;
  return p;
}

HumanTypingEngine::Options options(TypingRhythm::Pace p, std::int64_t max = 60000, bool allowUnreadable = false) {
  return {p, max, allowUnreadable};
}

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}
QCoro::Task<void> captureVoid(QCoro::Task<void> task, bool* done) {
  co_await std::move(task);
  *done = true;
}

// A document app (Pages, pid 42) in front with a text area holding keyboard focus. The sim
// keyboard types into the field the way an editor would (text appended, BackSpace erases the
// last character, Return a line feed), and the rhythm's random draws can be scripted by their
// position in the run (the rest answer 0.5, or come from a seeded generator).
class Desk {
 public:
  Desk() {
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Report"));
    field = window->add(SimAXNode::make("AXTextArea"));
    field->value = std::string();
    app->focusedWindow = window;
    app->focusedElement = field;
    workspace.activate(SimWorkspace::app("/usr/bin/pages", "Pages", 42));
    input.setOnPost([this](std::size_t count) {
      const auto& e = input.events().back();
      if (wired && drawEach > 0) drawInTurn(e);
      else if (wired && lag > 0 && count > drawnAtOnce) scheduler.after(lag, [this, e] { apply(e); });
      else if (wired) apply(e);
      if (onEvent) onEvent(count, e);
    });
  }

  void apply(const SimInputEvents::Event& e) {
    auto value = field->value ? std::get<std::string>(*field->value) : std::string();
    if (e.type == SimInputEvents::Event::Type::Text) value += reformat ? reformat(e.text) : e.text;
    if (e.type == SimInputEvents::Event::Type::Key && e.down && e.keySym == kBackSpace && !value.empty()) {
      if (erasesCodePoints) {
        std::u32string codePoints = text::toUtf32(value);
        codePoints.pop_back();
        value = text::fromUtf32(codePoints);
      } else {
        value.resize(value.size() - text::suffix(value, 1).size());
      }
    }
    if (e.type == SimInputEvents::Event::Type::Key && e.down && e.keySym == kReturn) value += "\n";
    field->value = value;
  }
  // One event at a time, each drawEach after the one before.
  void drawInTurn(const SimInputEvents::Event& e) {
    waiting.push_back(e);
    if (waiting.size() == 1) scheduler.after(drawEach, [this] { drawNext(); });
  }
  void drawNext() {
    apply(waiting.front());
    waiting.pop_front();
    if (!waiting.empty()) scheduler.after(drawEach, [this] { drawNext(); });
  }
  std::string fieldText() const { return field->value ? std::get<std::string>(*field->value) : ""; }

  double next() {
    const std::size_t at = draws++;
    if (auto it = scripted.find(at); it != scripted.end()) return it->second;
    if (seeded) return std::uniform_real_distribution<double>(0, 1)(*seeded);
    return 0.5;
  }

  template <typename T>
  T run(QCoro::Task<T> task) {
    std::optional<T> out;
    capture(std::move(task), &out);
    for (int i = 0; i < 100000 && !out; ++i) scheduler.advance(1);
    EXPECT_TRUE(out) << "the task never finished";
    return out ? std::move(*out) : T{};
  }
  Outcome type(std::string text, HumanTypingEngine::Options o, HumanTypingEngine::Progress progress = {},
               CancellationToken cancel = {}) {
    return run(engine.type(std::move(text), o, std::move(progress), cancel));
  }

  // The keys as a compact text: typed text as itself, Return "⏎", BackSpace "⌫", chords
  // "^v". Every key pressed is released again right after.
  std::string keys() const {
    std::string out;
    const auto& events = input.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      if (e.type == SimInputEvents::Event::Type::Text) {
        out += e.text;
        continue;
      }
      if (e.type != SimInputEvents::Event::Type::Key || !e.down) continue;
      const bool released = i + 1 < events.size() && !events[i + 1].down && events[i + 1].keySym == e.keySym &&
                            events[i + 1].modifiers == e.modifiers;
      EXPECT_TRUE(released) << "key " << e.keySym << " was not released right after";
      if (e.modifiers) out += "^" + std::string(1, char(e.keySym));
      else if (e.keySym == kReturn) out += "⏎";
      else if (e.keySym == kBackSpace) out += "⌫";
      else out += "?";
    }
    return out;
  }

  SimAccessibility ax;
  SimWorkspace workspace;
  SimInputEvents input;
  ManualScheduler scheduler;
  Node app, window, field;
  bool wired = true;
  double lag = 0;  // seconds the application takes to draw a key in its field
  std::size_t drawnAtOnce = 0;  // the first events, drawn at once before the lag sets in
  double drawEach = 0;  // seconds the application takes over each event, working through them in turn
  // BackSpace erases the last code point, as some applications do (others the last character).
  bool erasesCodePoints = false;
  std::deque<SimInputEvents::Event> waiting;
  std::function<std::string(const std::string&)> reformat;
  std::function<void(std::size_t, const SimInputEvents::Event&)> onEvent;
  std::map<std::size_t, double> scripted;
  std::unique_ptr<std::mt19937> seeded;
  std::size_t draws = 0;
  HumanTypingEngine engine{{input, ax, workspace, scheduler, [this] { return next(); }, kOwnPid}};
};

// Whether the application erases a character of several code points (an emoji with its skin
// tone, a letter with a combining accent, a flag) whole or a code point at a time.
TEST(HumanTypingEngine, TheFieldEndsWithExactlyTheTextWhateverTheRhythmDoes) {
  const std::string text =
      "Dear team,\nThe quarterly numbers are in. Revenue grew again! Did costs fall? They did.\n\n"
      "Café déjà vu — 你好 👍🏽 and naïve résumés.\r\nLast line, with words. Well done 👍🏽. A cafe\u0301 in "
      "Paris 🇫🇷. The end.";
  const std::size_t length = text::characterCount(text);
  for (const bool erasesCodePoints : {false, true}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      Desk desk;
      desk.erasesCodePoints = erasesCodePoints;
      desk.seeded = std::make_unique<std::mt19937>(seed);
      const Outcome outcome = desk.type(text, options(pace(0.2, 0.5)));
      const std::string run = "seed " + std::to_string(seed) + (erasesCodePoints ? ", code points erased" : "");
      EXPECT_EQ(desk.fieldText(), text) << run;
      EXPECT_NE(desk.keys().find("⌫"), std::string::npos) << run << " made no correction";
      EXPECT_EQ(outcome, Outcome::typed(std::int64_t(length), std::nullopt)) << run;
    }
  }
}

TEST(HumanTypingEngine, ReportsProgressEvery120CharactersButNotAtTheEnd) {
  Desk desk;
  std::vector<std::int64_t> reports;
  const Outcome outcome =
      desk.type(std::string(300, 'a'), options(pace(0, 0)), [&](std::int64_t n) { reports.push_back(n); });
  EXPECT_EQ(outcome.typedCount, 300);
  EXPECT_EQ(reports, (std::vector<std::int64_t>{120, 240}));
}

TEST(HumanTypingEngine, KeysEachBeatExactly) {
  struct Case {
    const char* name;
    std::string text;
    TypingRhythm::Pace pace;
    std::map<std::size_t, double> scripted;  // by draw number: a plain letter takes 3 (beat, key
                                             // delay), a space or line feed 2, ".": 3
    std::string keys;
  };
  const Case cases[] = {
      // Draw 17 is the beat of the w: a typo (not a swap: 0.9), the neighbour e, carry 2.
      {"typo with carry 2", "hello world", pace(0.3, 0), {{17, 0.1}, {18, 0.9}, {19, 0.9}},
       "hello eor⌫⌫⌫world"},
      // The last letter's typo has no carried run.
      {"typo on the last character", "cat", pace(0.3, 0), {{6, 0.1}}, "cay⌫t"},
      {"transposition", "the", pace(0.3, 0), {{0, 0.1}, {1, 0.1}}, "ht⌫⌫the"},
      // Draw 40 decides a rewrite at the full stop, 41 its two words.
      {"sentence rewrite", "One two three. Four", pace(0, 0.3), {{40, 0.1}, {41, 0.1}},
       "One two three.⌫⌫⌫⌫⌫⌫⌫⌫⌫⌫⌫ two three. Four"},
      {"no rewrite across a line feed", "One\ntwo three. Four", pace(0, 0.3), {{40, 0.1}, {41, 0.1}},
       "One⏎two three. Four"},
      {"CR LF is one character sent as text", "a\r\nb\nc", pace(0, 0), {}, "a\r\nb⏎c"},
      {"an emoji with its skin tone is one key", "👍🏽!", pace(0, 0), {}, "👍🏽!"},
  };
  for (const auto& c : cases) {
    Desk desk;
    desk.scripted = c.scripted;
    const Outcome outcome = desk.type(c.text, options(c.pace));
    EXPECT_EQ(desk.keys(), c.keys) << c.name;
    EXPECT_EQ(desk.fieldText(), c.text) << c.name;
    EXPECT_EQ(outcome.typedCount, std::int64_t(text::characterCount(c.text))) << c.name;
  }
  // A carriage return alone is the Return key too.
  {
    Desk desk;
    desk.type("x\ry", options(pace(0, 0)));
    EXPECT_EQ(desk.keys(), "x⏎y");
  }
  // Each emoji code point travels in the one text event.
  Desk desk;
  desk.type("👍🏽", options(pace(0, 0)));
  ASSERT_EQ(desk.input.events().size(), 1u);
  EXPECT_EQ(desk.input.events()[0].text, "👍🏽");
}

TEST(HumanTypingEngine, CountsAndTailAfterATypoBeat) {
  // Cut to its first nine characters, "hello world" ends right after the typo beat of the w.
  Desk desk;
  desk.scripted = {{17, 0.1}, {18, 0.9}, {19, 0.9}};
  auto chunks = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"hello world"});
  const auto outcome = desk.run(desk.engine.typeStream(
      [chunks]() -> QCoro::Task<std::optional<std::string>> {
        if (chunks->empty()) co_return std::nullopt;
        std::string next = chunks->front();
        chunks->erase(chunks->begin());
        co_return next;
      },
      options(pace(0.3, 0), 9)));
  EXPECT_EQ(desk.keys(), "hello eor⌫⌫⌫wor");
  EXPECT_EQ(outcome.typedCount, 9);
  EXPECT_EQ(outcome.typedText, "hello wor");
  EXPECT_EQ(outcome.droppedForCap, 2);
}

TEST(HumanTypingEngine, PreflightRefusesWhatCannotTakeText) {
  const std::string button =
      "Keyboard focus is on a button, not a text area — I couldn't get the cursor into the document (click into the "
      "document where I should type, then ask again).";
  {
    Desk desk;
    desk.ax.setTrusted(false);
    EXPECT_EQ(desk.type("", options(pace(0, 0))).message,
              "Kestro needs the accessibility bus to type into a doc, and it isn't answering. Turn on assistive "
              "technologies in your desktop's accessibility settings, then try again.");
  }
  {
    Desk desk;
    desk.field->role = "AXButton";
    EXPECT_EQ(desk.type("hi", options(pace(0, 0))), Outcome::failed(button));
    EXPECT_TRUE(desk.input.events().empty());
  }
  {
    Desk desk;
    desk.workspace.activate(SimWorkspace::app("/usr/bin/kestro", "Kestro", kOwnPid));
    EXPECT_EQ(desk.type("hi", options(pace(0, 0), 60000, true)).message,
              "Kestro's own panel still holds the keyboard — I couldn't hand focus back to the document.");
  }
  {
    Desk desk;
    desk.app->focusedElement.reset();
    EXPECT_EQ(desk.type("hi", options(pace(0, 0))).message,
              "Nothing on screen has keyboard focus — I couldn't place the cursor in the document.");
    // Allowed, it types blind and says it could not verify.
    EXPECT_EQ(desk.type("hi", options(pace(0, 0), 60000, true)),
              Outcome::typed(2, "(couldn't verify the text landed via Accessibility — double-check the doc)"));
  }
  {
    Desk desk;
    EXPECT_EQ(desk.type(" ", options(pace(0, 0), 0)), Outcome::failed("There's no text to type."));
    EXPECT_EQ(desk.type("", options(pace(0, 0))), Outcome::failed("There's no text to type."));
    desk.input.setUnavailable("this desktop offers Kestro no way to press keys or buttons");
    EXPECT_EQ(desk.type("hi", options(pace(0, 0))),
              Outcome::failed("Kestro can't type: this desktop offers Kestro no way to press keys or buttons."));
  }
  {
    // A web page that holds focus itself, nothing editable in it: the keys would go nowhere.
    Desk desk;
    desk.field->role = "AXWebArea";
    const std::string page =
        "Keyboard focus is on a web page with no text field in focus, not a text area — I couldn't get the cursor "
        "into the document (click into the document where I should type, then ask again).";
    EXPECT_EQ(desk.type("hi", options(pace(0, 0), 60000, true)), Outcome::failed(page));
    EXPECT_TRUE(desk.input.events().empty());
  }
  EXPECT_EQ(HumanTypingEngine::preflightVerdict("AXButton"), button);
  EXPECT_EQ(HumanTypingEngine::nonTextRoles().size(), 12u);
  for (const char* allowed : {"AXTextArea", "AXTextField", "AXGroup", "AXCell"})
    EXPECT_FALSE(HumanTypingEngine::preflightVerdict(allowed)) << allowed;
  EXPECT_FALSE(HumanTypingEngine::preflightVerdict(std::nullopt));
}

TEST(HumanTypingEngine, ReadsTheFieldBackToJudgeWhatLanded) {
  const std::string unverified = "(couldn't verify the text landed via Accessibility — double-check the doc)";
  {
    Desk desk;  // lands and is read back
    EXPECT_EQ(desk.type("Hello  there\nfriend", options(pace(0, 0))), Outcome::typed(19, std::nullopt));
  }
  {
    Desk desk;  // the text was there already and nothing changed: proves nothing
    desk.wired = false;
    desk.field->value = std::string("Intro. Hello there");
    EXPECT_EQ(desk.type("Hello there", options(pace(0, 0))), Outcome::typed(11, unverified));
  }
  {
    Desk desk;  // the app reformats what it gets: the field grew
    desk.reformat = [](const std::string& s) { return text::uppercased(s); };
    EXPECT_EQ(desk.type("Hello there", options(pace(0, 0))),
              Outcome::typed(11, "(the field's text grew but didn't match what I typed exactly — the app may reformat "
                                 "as it types; double-check the doc)"));
  }
  {
    Desk desk;  // a busy application draws each key 0.3 s late: the read-back waits for it
    desk.lag = 0.3;
    EXPECT_EQ(desk.type("héllo wörld — 你好 👍🏽", options(pace(0, 0))), Outcome::typed(18, std::nullopt));
    EXPECT_EQ(desk.fieldText(), "héllo wörld — 你好 👍🏽");
  }
  {
    Desk desk;  // it draws the first keys at once, then stops for a third of a second
    desk.lag = 0.35;
    desk.drawnAtOnce = 6;
    EXPECT_EQ(desk.type("héllo wörld — 你好 👍🏽", options(pace(0, 0))), Outcome::typed(18, std::nullopt));
  }
  {
    Desk desk;  // it draws the first keys, then stalls for longer than the field may hold still
    desk.lag = 1.2;
    desk.drawnAtOnce = 6;
    EXPECT_EQ(desk.type("héllo wörld — 你好 👍🏽", options(pace(0, 0))), Outcome::typed(18, std::nullopt));
  }
  {
    Desk desk;  // it draws the first keys, then stalls for seconds past the last key
    desk.lag = 4;
    desk.drawnAtOnce = 6;
    EXPECT_EQ(desk.type("héllo wörld — 你好 👍🏽", options(pace(0, 0))), Outcome::typed(18, std::nullopt));
    EXPECT_EQ(desk.fieldText(), "héllo wörld — 你好 👍🏽");
  }
  {
    Desk desk;  // it stalls right after a typo and its carried keys, before the correction lands
    desk.scripted = {{17, 0.1}, {18, 0.9}, {19, 0.9}};
    desk.lag = 1.5;
    desk.drawnAtOnce = 9;
    EXPECT_EQ(desk.type("hello world", options(pace(0.3, 0))), Outcome::typed(11, std::nullopt));
    EXPECT_EQ(desk.keys(), "hello eor⌫⌫⌫world");
  }
  {
    Desk desk;  // the same stall in the middle of the correction
    desk.scripted = {{17, 0.1}, {18, 0.9}, {19, 0.9}};
    desk.lag = 1.5;
    desk.drawnAtOnce = 11;
    EXPECT_EQ(desk.type("hello world", options(pace(0.3, 0))), Outcome::typed(11, std::nullopt));
  }
  {
    Desk desk;  // it works through the keys one at a time, still drawing well after the last key
    desk.drawEach = 0.2;
    EXPECT_EQ(desk.type("héllo wörld — 你好 👍🏽", options(pace(0, 0))), Outcome::typed(18, std::nullopt));
    EXPECT_EQ(desk.fieldText(), "héllo wörld — 你好 👍🏽");
  }
  {
    Desk desk;  // the keys went nowhere
    desk.wired = false;
    desk.field->value = std::string("Untouched");
    EXPECT_EQ(desk.type("Hello there", options(pace(0, 0))),
              Outcome::failed("The keystrokes were sent, but the focused field's content did not change — the text "
                              "did NOT land (or landed only partially if focus moved mid-typing). Click into the "
                              "document and try again."));
  }
  {
    Desk desk;
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_EQ(desk.type("Hello", options(pace(0, 0)), {}, cancel),
              Outcome::failed("Typing was interrupted before anything landed."));
    EXPECT_TRUE(desk.input.events().empty());
  }
  EXPECT_EQ(HumanTypingEngine::readBackConfirms("a  b\n c", std::string("x a b c y")), true);
  EXPECT_EQ(HumanTypingEngine::readBackConfirms("abc", std::string("ABC")), false);
  EXPECT_EQ(HumanTypingEngine::readBackConfirms("abc", std::string()), std::nullopt);
  EXPECT_EQ(HumanTypingEngine::readBackConfirms(" \n", std::string("x")), std::nullopt);
  // Only the last 65,536 characters of a long document are searched.
  EXPECT_EQ(HumanTypingEngine::readBackConfirms("needle", "needle" + std::string(65536, 'x')), false);
}

TEST(HumanTypingEngine, CancellingMidwayKeepsWhatLanded) {
  Desk desk;
  CancellationToken cancel;
  desk.onEvent = [&](std::size_t count, const SimInputEvents::Event&) {
    if (count == 5) cancel.cancel();
  };
  const Outcome outcome = desk.type("Hello there", options(pace(0, 0)), {}, cancel);
  EXPECT_EQ(desk.fieldText(), "Hello");
  EXPECT_EQ(outcome, Outcome::typed(5, std::nullopt));
}

TEST(HumanTypingEngine, TextBeyondTheCapIsLeftOutAndSaidSo) {
  Desk desk;
  const Outcome outcome = desk.type("0123456789abcdefghijklmno", options(pace(0, 0), 10));
  EXPECT_EQ(desk.fieldText(), "0123456789");
  EXPECT_EQ(outcome, Outcome::typed(10, std::nullopt, 15));
}

TEST(HumanTypingEngine, StopsWhenKeyboardFocusMovesAway) {
  const std::string text(200, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::function<void(Desk&)> move;  // done after the 10th key
    std::int64_t typed;
    const char* app;
  };
  const Case cases[] = {
      {"another application", text,
       [](Desk& d) { d.workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99)); }, 50, "XTerm"},
      {"another window", text,
       [](Desk& d) { d.app->focusedWindow = d.app->add(SimAXNode::make("AXWindow", "Print")); }, 50, "Pages"},
      {"a button", text,
       [](Desk& d) { d.app->focusedElement = d.window->add(SimAXNode::make("AXButton", "OK")); }, 50, "Pages"},
      // Checked before every Return: the line feed after the 12th character is never pressed.
      {"before a Return", std::string(12, 'b') + "\nrm -rf ~\n",
       [](Desk& d) { d.workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99)); }, 12, "XTerm"},
  };
  for (const auto& c : cases) {
    Desk desk;
    desk.onEvent = [&](std::size_t count, const SimInputEvents::Event&) {
      if (count == 10) c.move(desk);
    };
    const Outcome outcome = desk.type(c.text, options(pace(0, 0)));
    EXPECT_EQ(outcome, Outcome::typed(c.typed, std::string("(stopped: keyboard focus moved to ") + c.app +
                                                   " — the rest was not typed)"))
        << c.name;
    EXPECT_EQ(desk.input.events().size(), std::size_t(c.typed)) << c.name;
  }
  // Focus gone before the first key: nothing landed.
  Desk desk;
  desk.field->readDelay = 0.001;
  int requests = 0;
  // The field is asked for its role by the preflight and the focus mark, then for its value
  // just before typing: focus moves then.
  desk.ax.setElapse([&](double) {
    if (++requests == 3) desk.workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99));
  });
  EXPECT_EQ(desk.type("hello", options(pace(0, 0))),
            Outcome::failed("Keyboard focus moved to XTerm before anything was typed — click into the document where I "
                            "should type, then ask again."));
  EXPECT_TRUE(desk.input.events().empty());
}

// ---- streams

// Chunks handed out one at a time, each `gap` seconds after the call that asks for it.
struct ChunkSource {
  ChunkSource(Scheduler& s, std::vector<std::string> c, double g = 0) : scheduler(s), chunks(std::move(c)), gap(g) {}
  HumanTypingEngine::TextStream stream() {
    return [this]() -> QCoro::Task<std::optional<std::string>> {
      ++asked;
      if (gap > 0) co_await waitSeconds(scheduler, gap);
      if (next >= chunks.size()) co_return std::nullopt;
      co_return chunks[next++];
    };
  }
  Scheduler& scheduler;
  std::vector<std::string> chunks;
  double gap;
  std::size_t next = 0;
  int asked = 0;
};

struct FigureLog {
  HumanTypingEngine::FigureHandler handler(Desk& desk) {
    return [this, &desk](FigureMarker figure) -> QCoro::Task<void> {
      figures.push_back(figure);
      fieldAtFigure.push_back(desk.fieldText());
      co_return;
    };
  }
  std::vector<FigureMarker> figures;
  std::vector<std::string> fieldAtFigure;
};

TEST(HumanTypingEngine, StreamsTypeTextAndHandOverFigures) {
  const std::string bar = "[[FIGURE: kind=bar; labels=A,B; values=1,2]]";
  {
    // A marker split across chunks is one figure; the prose around it is typed.
    Desk desk;
    ChunkSource source(desk.scheduler, {"Hello [[FIGU", "RE: kind=flow; steps=a>b]]\nBye."}, 0.5);
    FigureLog log;
    const auto outcome =
        desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0)), log.handler(desk)));
    EXPECT_EQ(outcome.figuresRequested, 1);
    ASSERT_EQ(log.figures.size(), 1u);
    EXPECT_EQ(log.figures[0].steps, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.fieldAtFigure[0], "Hello \n");
    EXPECT_EQ(desk.fieldText(), "Hello \nBye.");
    EXPECT_EQ(outcome.typedCount, 11);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_FALSE(outcome.failure);
  }
  {
    // No Return before a first figure; one before two in a row; none after a line break.
    Desk desk;
    ChunkSource source(desk.scheduler, {bar + "Text" + bar + bar + "More\n" + bar});
    FigureLog log;
    const auto outcome =
        desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0)), log.handler(desk)));
    EXPECT_EQ(log.fieldAtFigure, (std::vector<std::string>{"", "Text\n", "Text\n", "Text\nMore\n"}));
    EXPECT_EQ(desk.keys(), "Text⏎More⏎");
    EXPECT_EQ(outcome.figuresRequested, 4);
  }
  {
    // Without a handler a figure is counted and nothing is typed for it.
    Desk desk;
    ChunkSource source(desk.scheduler, {"Text" + bar});
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0))));
    EXPECT_EQ(desk.fieldText(), "Text");
    EXPECT_EQ(outcome.figuresRequested, 1);
  }
  {
    // The cap: 10 of 25 characters typed, 15 dropped, later figures still handed over.
    Desk desk;
    ChunkSource source(desk.scheduler, {"0123456789abcde", "fghijklmno" + bar});
    FigureLog log;
    const auto outcome =
        desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0), 10), log.handler(desk)));
    EXPECT_EQ(desk.fieldText(), "0123456789\n");
    EXPECT_EQ(outcome.typedCount, 11);
    EXPECT_EQ(outcome.droppedForCap, 15);
    EXPECT_EQ(log.figures.size(), 1u);
  }
  {
    // A stream that ends with nothing.
    Desk desk;
    ChunkSource source(desk.scheduler, {}, 0.3);
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0))));
    EXPECT_EQ(outcome.typedCount, 0);
    EXPECT_EQ(outcome.figuresRequested, 0);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_FALSE(outcome.failure);
  }
}

TEST(HumanTypingEngine, AStreamStopsOnCancellationOrAFocusMoveAndRefusesLikeType) {
  {
    Desk desk;
    ChunkSource source(desk.scheduler, {"first chunk ", "second", "third", "fourth"}, 2);
    CancellationToken cancel;
    desk.onEvent = [&](std::size_t count, const SimInputEvents::Event&) {
      if (count == 5) cancel.cancel();
    };
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0)), {}, {}, cancel));
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(outcome.typedCount, 5);
    EXPECT_EQ(outcome.typedText, "first");
    // The feed stops taking chunks once typing has stopped.
    desk.scheduler.advance(30);
    EXPECT_LE(source.asked, 2);
  }
  {
    Desk desk;
    ChunkSource source(desk.scheduler, {std::string(120, 'x')});
    desk.onEvent = [&](std::size_t count, const SimInputEvents::Event&) {
      if (count == 10) desk.workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99));
    };
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0))));
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(outcome.typedCount, 50);
    EXPECT_EQ(outcome.note, "(stopped: keyboard focus moved to XTerm — the rest was not typed)");
  }
  {
    // The Return before a figure is a Return like any other: not pressed once focus has moved.
    Desk desk;
    ChunkSource source(desk.scheduler, {"Text", "[[FIGURE: steps=a>b]]"}, 1);
    desk.onEvent = [&](std::size_t count, const SimInputEvents::Event&) {
      if (count == 4) desk.workspace.activate(SimWorkspace::app("/usr/bin/xterm", "XTerm", 99));
    };
    FigureLog log;
    const auto outcome =
        desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0)), log.handler(desk)));
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(desk.keys(), "Text");
    EXPECT_TRUE(log.figures.empty());
    desk.scheduler.advance(10);
  }
  {
    // Nothing readable in focus, typing allowed all the same: what landed is not confirmed.
    Desk desk;
    desk.app->focusedElement.reset();
    ChunkSource source(desk.scheduler, {"text"});
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0), 60000, true)));
    EXPECT_EQ(outcome.typedCount, 4);
    EXPECT_EQ(outcome.note, "(couldn't verify the text landed via Accessibility — double-check the doc)");
  }
  {
    Desk desk;
    desk.field->role = "AXSlider";
    ChunkSource source(desk.scheduler, {"text"});
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0))));
    EXPECT_EQ(outcome.failure,
              "Keyboard focus is on a slider, not a text area — I couldn't get the cursor into the document (click "
              "into the document where I should type, then ask again).");
    EXPECT_TRUE(desk.input.events().empty());
  }
  {
    // A web page holding focus itself is refused even where unreadable focus is allowed.
    Desk desk;
    desk.field->role = "AXWebArea";
    ChunkSource source(desk.scheduler, {"text"});
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0), 60000, true)));
    EXPECT_EQ(outcome.failure, HumanTypingEngine::preflightVerdict("AXWebArea"));
    EXPECT_TRUE(outcome.failure);
    EXPECT_TRUE(desk.input.events().empty());
  }
  {
    // The kept tail of a long run: past 4000 characters it is cut to the last 2000.
    Desk desk;
    std::string text;
    for (int i = 0; i < 4500; ++i) text += char('a' + i % 26);
    ChunkSource source(desk.scheduler, {text});
    const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0))));
    EXPECT_EQ(outcome.typedCount, 4500);
    EXPECT_EQ(outcome.typedText, text.substr(4500 - 2499));
  }
}

TEST(HumanTypingEngine, AStreamCountsTheWordsOfEverythingTyped) {
  // 10,000 characters: far past the kept tail, yet every word is counted.
  Desk desk;
  std::string text;
  while (text.size() < 10000) text += "tide ";
  text.resize(10000);
  ChunkSource source(desk.scheduler, {text.substr(0, 6000), text.substr(6000)});
  desk.seeded = std::make_unique<std::mt19937>(7);
  const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0.02, 0.3))));
  EXPECT_EQ(desk.fieldText(), text);
  EXPECT_EQ(outcome.typedWords, 2000);
  EXPECT_LT(outcome.typedText.size(), 4001u);
}

TEST(HumanTypingEngine, AFigureHandlerSeesFocusMoveAndTheStreamStops) {
  Desk desk;
  ChunkSource source(desk.scheduler, {"Text\n[[FIGURE: steps=a>b]]", "More text"});
  bool movedSeen = false;
  HumanTypingEngine::FigureHandler handler = [&](FigureMarker) -> QCoro::Task<void> {
    EXPECT_FALSE(desk.engine.streamFocusMoved());
    desk.workspace.activate(SimWorkspace::app("/usr/bin/chat", "Chat", 77));
    movedSeen = desk.engine.streamFocusMoved();
    co_return;
  };
  const auto outcome = desk.run(desk.engine.typeStream(source.stream(), options(pace(0, 0)), handler));
  EXPECT_TRUE(movedSeen);
  EXPECT_TRUE(outcome.interrupted);
  EXPECT_EQ(desk.keys(), "Text⏎");
  EXPECT_EQ(outcome.note, "(stopped: keyboard focus moved to Chat — the rest was not typed)");
  EXPECT_FALSE(desk.engine.streamFocusMoved());  // no stream any more
}

TEST(HumanTypingEngine, ChordsHoldControlAndSettle) {
  const std::pair<HumanTypingEngine::Chord, std::string> cases[] = {
      {HumanTypingEngine::Chord::paste, "^v"},
      {HumanTypingEngine::Chord::selectAll, "^a"},
  };
  for (const auto& [chord, keys] : cases) {
    Desk desk;
    bool done = false;
    captureVoid(desk.engine.press(chord), &done);
    EXPECT_EQ(desk.keys(), keys);
    desk.scheduler.advance(0.11);
    EXPECT_FALSE(done);
    desk.scheduler.advance(0.02);
    EXPECT_TRUE(done);
  }
  Desk desk;
  bool done = false;
  captureVoid(desk.engine.press(HumanTypingEngine::Chord::moveToDocumentEnd), &done);
  ASSERT_EQ(desk.input.events().size(), 2u);
  EXPECT_EQ(desk.input.events()[0].keySym, 0xff57u);  // End
  EXPECT_EQ(desk.input.events()[0].modifiers, std::uint32_t(platform::ControlModifier));
  desk.scheduler.advance(1);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kestro
