#include "core/tools/apple_script_catalog.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using S = AppleScriptOpScope;

// The allow-list, one row per operation in its fixed order, with each script exactly as it must
// reach the script runner.
struct Expected {
  const char* app;
  const char* action;
  const char* display;
  S scope;
  std::vector<std::string> argv;
  std::vector<std::string> required;
  const char* script;
};

const std::vector<Expected>& expectedCatalog() {
  static const std::vector<const char*> scripts = {
      R"as(on run argv
    tell application "Notes" to set theNames to name of notes
    set AppleScript's text item delimiters to ", "
    return (theNames as string)
end run)as",
      R"as(on run argv
    set theTitle to item 1 of argv
    set theBody to item 2 of argv
    tell application "Notes"
        if theTitle is "" then
            make new note with properties {body:theBody}
        else
            make new note with properties {name:theTitle, body:theBody}
        end if
    end tell
    if theTitle is "" then
        return "Created a new note."
    else
        return "Created note: " & theTitle
    end if
end run)as",
      R"as(on run argv
    set thePath to item 1 of argv
    tell application "Finder"
        reveal (POSIX file thePath as alias)
        activate
    end tell
    return "Revealed " & thePath & " in Finder."
end run)as",
      R"as(on run argv
    if not (application "Music" is running) then return "Music isn't open right now."
    tell application "Music"
        if player state is playing then
            return (name of current track) & " — " & (artist of current track)
        else
            return "Music is open but nothing is playing."
        end if
    end tell
end run)as",
      R"as(on run argv
    tell application "Music" to playpause
    return "Toggled playback in Music."
end run)as",
      R"as(on run argv
    tell application "Music" to play
    return "Music is playing."
end run)as",
      R"as(on run argv
    if not (application "Music" is running) then return "Music isn't open right now."
    tell application "Music" to pause
    return "Paused Music."
end run)as",
      R"as(on run argv
    if not (application "Music" is running) then return "Music isn't open right now."
    tell application "Music" to next track
    return "Skipped to the next track in Music."
end run)as",
      R"as(on run argv
    if not (application "Music" is running) then return "Music isn't open right now."
    tell application "Music" to previous track
    return "Went back a track in Music."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then
        tell application "Spotify" to launch
        delay 2
    end if
    tell application "Spotify" to play
    return "Spotify is playing."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then return "Spotify isn't open right now."
    tell application "Spotify" to pause
    return "Paused Spotify."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then return "Spotify isn't open right now."
    tell application "Spotify" to playpause
    return "Toggled playback in Spotify."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then return "Spotify isn't open right now."
    tell application "Spotify" to next track
    return "Skipped to the next track in Spotify."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then return "Spotify isn't open right now."
    tell application "Spotify" to previous track
    return "Went back a track in Spotify."
end run)as",
      R"as(on run argv
    if not (application "Spotify" is running) then return "Spotify isn't open right now."
    tell application "Spotify"
        if player state is playing then
            return (name of current track) & " — " & (artist of current track)
        else
            return "Spotify is open but nothing is playing."
        end if
    end tell
end run)as",
  };
  static const std::vector<Expected> rows = {
      {"notes", "list", "Notes", S::read, {}, {}, scripts[0]},
      {"notes", "create", "Notes", S::mutating, {"target", "text"}, {"text"}, scripts[1]},
      {"finder", "reveal", "Files", S::read, {"target"}, {"target"}, scripts[2]},
      {"music", "now_playing", "Music", S::read, {}, {}, scripts[3]},
      {"music", "playpause", "Music", S::mutating, {}, {}, scripts[4]},
      {"music", "play", "Music", S::mutating, {}, {}, scripts[5]},
      {"music", "pause", "Music", S::mutating, {}, {}, scripts[6]},
      {"music", "next_track", "Music", S::mutating, {}, {}, scripts[7]},
      {"music", "previous_track", "Music", S::mutating, {}, {}, scripts[8]},
      {"spotify", "play", "Spotify", S::mutating, {}, {}, scripts[9]},
      {"spotify", "pause", "Spotify", S::mutating, {}, {}, scripts[10]},
      {"spotify", "playpause", "Spotify", S::mutating, {}, {}, scripts[11]},
      {"spotify", "next_track", "Spotify", S::mutating, {}, {}, scripts[12]},
      {"spotify", "previous_track", "Spotify", S::mutating, {}, {}, scripts[13]},
      {"spotify", "now_playing", "Spotify", S::read, {}, {}, scripts[14]},
  };
  return rows;
}

TEST(AppleScriptCatalog, HoldsTheFifteenOperationsWithTheirExactScripts) {
  const auto& all = AppleScriptCatalog::all();
  const auto& expected = expectedCatalog();
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& op = all[i];
    const auto& e = expected[i];
    SCOPED_TRACE(op.app + "/" + op.action);
    EXPECT_EQ(op.app, e.app);
    EXPECT_EQ(op.action, e.action);
    EXPECT_EQ(op.appDisplayName, e.display);
    EXPECT_EQ(op.scope, e.scope);
    EXPECT_EQ(op.argvParams, e.argv);
    EXPECT_EQ(op.requiredParams(), e.required);
    EXPECT_EQ(op.script, e.script);
    EXPECT_EQ(op.script.find('\r'), std::string::npos);
    EXPECT_EQ(op.script.find('\t'), std::string::npos);
  }
}

TEST(AppleScriptCatalog, ScopeRawValuesAndRisk) {
  EXPECT_EQ(appleScriptOpScopeFromRaw("read"), S::read);
  EXPECT_EQ(appleScriptOpScopeFromRaw("mutating"), S::mutating);
  EXPECT_EQ(appleScriptOpScopeFromRaw("Read"), std::nullopt);
  EXPECT_EQ(rawValue(S::mutating), "mutating");
  EXPECT_EQ(riskClass(S::read), ToolRiskClass::low);
  EXPECT_EQ(riskClass(S::mutating), ToolRiskClass::medium);
}

TEST(AppleScriptCatalog, FindIgnoresCaseAndSpacesButNotWording) {
  struct Case {
    const char* app;
    const char* action;
    int index;  // into all(); -1 for nothing
  };
  const Case cases[] = {
      {" MUSIC ", "Next_Track", 7}, {"Music", "next track", -1},
      {"music", "next-track", -1},  {"spotify", "play", 9},
      {"music", "play", 5},         {"\nFinder\t", "REVEAL", 2},
      {"Apple Music", "play", -1},  {"mail", "list", -1},
      {"safari", "play", -1},       {"", "", -1},
  };
  for (const auto& c : cases) {
    const AppleScriptOperation* op = AppleScriptCatalog::find(c.app, c.action);
    if (c.index < 0) {
      EXPECT_EQ(op, nullptr) << c.app << "/" << c.action;
    } else {
      EXPECT_EQ(op, &AppleScriptCatalog::all()[static_cast<std::size_t>(c.index)])
          << c.app << "/" << c.action;
    }
  }
}

TEST(AppleScriptCatalog, ToolDescriptionIsExact) {
  const std::vector<std::string> lines = {
      "Perform a specific, allowlisted action in a desktop app. ",
      "Pass 'app' and 'action' EXACTLY as listed below, plus 'target' and/or 'text' where noted. ",
      "Only these pairs are supported \u2014 anything else is refused. ",
      "All listed actions run immediately \u2014 none of them sends, submits, or pays. ",
      "Available actions:",
      " • Notes / list: list your note titles [read-only]",
      " • Notes / create: create a new note (target = title, optional; text = body)",
      " • Files / reveal: reveal a file in the file manager (target = absolute file path) [read-only]",
      " • Music / now_playing: tell you what's currently playing in Music [read-only]",
      " • Music / playpause: toggle play / pause in Music",
      " • Music / play: start / resume playback in Music",
      " • Music / pause: pause playback in Music",
      " • Music / next_track: skip to the next track in Music",
      " • Music / previous_track: go back to the previous track in Music",
      " • Spotify / play: start / resume playback in Spotify (launches it if needed)",
      " • Spotify / pause: pause playback in Spotify",
      " • Spotify / playpause: toggle play / pause in Spotify",
      " • Spotify / next_track: skip to the next track in Spotify",
      " • Spotify / previous_track: go back to the previous track in Spotify",
      " • Spotify / now_playing: tell you what's currently playing in Spotify [read-only]",
  };
  std::string expected;
  for (const auto& line : lines) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(AppleScriptCatalog::toolDescription(), expected);
}

TEST(AppleScriptCatalog, SummaryPerOperation) {
  using Args = std::map<std::string, std::string>;
  struct Case {
    const char* app;
    const char* action;
    Args args;
    const char* expected;
  };
  const Case cases[] = {
      {"notes",
       "create",
       {{"target", "  Groceries "}, {"text", "milk"}},
       "Create a note titled \u201CGroceries\u201D in Notes."},
      {"notes", "create", {}, "Create a new note in Notes."},
      {"Notes", "Create", {{"target", "   "}}, "Create a new note in Notes."},
      {"finder", "reveal", {{"target", "/Users/x/a.pdf"}}, "Reveal /Users/x/a.pdf in the file manager."},
      {"finder", "reveal", {{"target", "\n"}}, "Reveal a file in the file manager."},
      {"music", "pause", {{"target", "ignored"}}, "Music: pause playback in Music."},
      {"spotify", "pause", {}, "Spotify: pause playback in Spotify."},
      {"notes", "list", {}, "Notes: list your note titles."},
      {"mail", "send", {{"target", "x"}}, "Run an app action."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppleScriptCatalog::summary(c.app, c.action, c.args), c.expected)
        << c.app << "/" << c.action;
  }
}

}  // namespace
}  // namespace kestro
