/*
 * Keeps a fixed table of app actions, each with a complete AppleScript, its parameter order, a
 * scope and its wording, and answers questions about that table without running anything. The
 * table is built on the first call to all(), and find, toolDescription and summary read that same
 * copy, so an entry added there is both described and found. Scripts are put together from
 * constants only; values given by a caller are read inside the script from argv, by position. The
 * scope decides the risk class and the read-only mark in the description.
 */
#include "core/tools/apple_script_catalog.h"

#include <initializer_list>

#include "core/text/text.h"

namespace kestro {
namespace {

// Scripts are written one line per element and joined with a line feed (no carriage returns,
// none after the last line), so every indent is visible as its own literal.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (it != parts.begin()) out += '\n';
    out += *it;
  }
  return out;
}

// Asking whether an application is running doesn't launch it, unlike most commands sent with tell.
// The early return ends the run handler with an ordinary sentence, so a closed app is reported as
// a result and not as a script error.
std::string runningCheck(const std::string& app) {
  return "    if not (application \"" + app + "\" is running) then return \"" + app +
         " isn't open right now.\"";
}

std::string nowPlayingScript(const std::string& app) {
  // The list holds views into temporary strings such as the one from runningCheck. They live until
  // the end of this full expression, by which time lines has copied them.
  return lines({
      "on run argv",
      runningCheck(app),
      "    tell application \"" + app + "\"",
      "        if player state is playing then",
      "            return (name of current track) & \" \u2014 \" & (artist of current track)",
      "        else",
      "            return \"" + app + " is open but nothing is playing.\"",
      "        end if",
      "    end tell",
      "end run",
  });
}

// One player command: an optional running check, the command, the result line.
std::string playerScript(const std::string& app, bool check, std::string_view command,
                         std::string_view result) {
  // The command and the result are inserted unescaped, so a double quote in the result would end
  // the AppleScript string early. The result line is reached only if the command raised no error.
  // With the check the script has five lines, without it four.
  std::string out = "on run argv\n";
  if (check) out += runningCheck(app) + "\n";
  out += "    tell application \"" + app + "\" to " + std::string(command) + "\n";
  out += "    return \"" + std::string(result) + "\"\n";
  out += "end run";
  return out;
}

// The braces fill the operation by position, so the order here must follow the order of its
// fields. Strings and containers are taken by value and moved on.
AppleScriptOperation op(std::string app, std::string action, std::string display,
                        AppleScriptOpScope scope, std::vector<std::string> argv,
                        std::set<std::string> optional, std::string blurb, std::string script) {
  return {std::move(app),  std::move(action),   std::move(display), scope,
          std::move(argv), std::move(optional), std::move(blurb),   std::move(script)};
}

std::vector<AppleScriptOperation> buildCatalog() {
  using S = AppleScriptOpScope;
  const std::string music = "Music";
  const std::string spotify = "Spotify";
  // The order of the entries is the order of the description and of the search in find. App and
  // action keys must be lower case, because find lowercases what it is given and compares it with
  // the keys as they stand.
  std::vector<AppleScriptOperation> ops;
  // Turning an AppleScript list into a string joins it with the text item delimiters, so titles A
  // and B come back as "A, B". Without the delimiter line they would normally run together.
  ops.push_back(op("notes", "list", "Notes", S::read, {}, {}, "list your note titles",
                   lines({
                       "on run argv",
                       "    tell application \"Notes\" to set theNames to name of notes",
                       "    set AppleScript's text item delimiters to \", \"",
                       "    return (theNames as string)",
                       "end run",
                   })));
  // The parameter list gives the argv order: target is item 1 and text is item 2. Although target
  // is optional, its place must still be filled with an empty string, or item 2 would not exist;
  // the script tests for that empty title.
  ops.push_back(op("notes", "create", "Notes", S::mutating, {"target", "text"}, {"target"},
                   "create a new note",
                   lines({
                       "on run argv",
                       "    set theTitle to item 1 of argv",
                       "    set theBody to item 2 of argv",
                       "    tell application \"Notes\"",
                       "        if theTitle is \"\" then",
                       "            make new note with properties {body:theBody}",
                       "        else",
                       "            make new note with properties {name:theTitle, body:theBody}",
                       "        end if",
                       "    end tell",
                       "    if theTitle is \"\" then",
                       "        return \"Created a new note.\"",
                       "    else",
                       "        return \"Created note: \" & theTitle",
                       "    end if",
                       "end run",
                   })));
  // The key is finder but the display name is Files, and find accepts either. The alias conversion
  // needs an existing item, so a wrong path raises an error before the success sentence is
  // returned.
  ops.push_back(op("finder", "reveal", "Files", S::read, {"target"}, {}, "reveal a file in the file manager",
                   lines({
                       "on run argv",
                       "    set thePath to item 1 of argv",
                       "    tell application \"Finder\"",
                       "        reveal (POSIX file thePath as alias)",
                       "        activate",
                       "    end tell",
                       "    return \"Revealed \" & thePath & \" in Finder.\"",
                       "end run",
                   })));
  ops.push_back(op("music", "now_playing", music, S::read, {}, {},
                   "tell you what's currently playing in Music", nowPlayingScript(music)));
  // No running check here or for play, so the tell may launch Music when it is closed.
  ops.push_back(op("music", "playpause", music, S::mutating, {}, {}, "toggle play / pause in Music",
                   playerScript(music, false, "playpause", "Toggled playback in Music.")));
  ops.push_back(op("music", "play", music, S::mutating, {}, {}, "start / resume playback in Music",
                   playerScript(music, false, "play", "Music is playing.")));
  // With the check on, a closed Music answers that it isn't open; without it the command could
  // start the app just to pause it.
  ops.push_back(op("music", "pause", music, S::mutating, {}, {}, "pause playback in Music",
                   playerScript(music, true, "pause", "Paused Music.")));
  ops.push_back(op("music", "next_track", music, S::mutating, {}, {},
                   "skip to the next track in Music",
                   playerScript(music, true, "next track", "Skipped to the next track in Music.")));
  ops.push_back(op("music", "previous_track", music, S::mutating, {}, {},
                   "go back to the previous track in Music",
                   playerScript(music, true, "previous track", "Went back a track in Music.")));
  // Written out because it needs a launch step: a closed Spotify is started and given two seconds
  // before the play command, while a running one skips the wait.
  ops.push_back(op("spotify", "play", spotify, S::mutating, {}, {},
                   "start / resume playback in Spotify (launches it if needed)",
                   lines({
                       "on run argv",
                       "    if not (application \"Spotify\" is running) then",
                       "        tell application \"Spotify\" to launch",
                       "        delay 2",
                       "    end if",
                       "    tell application \"Spotify\" to play",
                       "    return \"Spotify is playing.\"",
                       "end run",
                   })));
  ops.push_back(op("spotify", "pause", spotify, S::mutating, {}, {}, "pause playback in Spotify",
                   playerScript(spotify, true, "pause", "Paused Spotify.")));
  // Unlike the same action for Music, this one carries the running check, so it doesn't start a
  // closed Spotify.
  ops.push_back(op("spotify", "playpause", spotify, S::mutating, {}, {},
                   "toggle play / pause in Spotify",
                   playerScript(spotify, true, "playpause", "Toggled playback in Spotify.")));
  ops.push_back(
      op("spotify", "next_track", spotify, S::mutating, {}, {}, "skip to the next track in Spotify",
         playerScript(spotify, true, "next track", "Skipped to the next track in Spotify.")));
  ops.push_back(op("spotify", "previous_track", spotify, S::mutating, {}, {},
                   "go back to the previous track in Spotify",
                   playerScript(spotify, true, "previous track", "Went back a track in Spotify.")));
  ops.push_back(op("spotify", "now_playing", spotify, S::read, {}, {},
                   "tell you what's currently playing in Spotify", nowPlayingScript(spotify)));
  return ops;
}

bool holds(const std::vector<std::string>& list, std::string_view name) {
  for (const auto& s : list) {
    if (s == name) return true;
  }
  return false;
}

// The first match wins, so the specific notes must stay above the general target note. For notes
// and create the second test answers for both parameters at once; an action without parameters
// gets an empty note.
std::string parameterNote(const AppleScriptOperation& op) {
  const bool target = holds(op.argvParams, "target");
  if (target && op.app == "finder") return " (target = absolute file path)";
  if (target && op.action == "create") return " (target = title, optional; text = body)";
  if (target) return " (target = name)";
  if (holds(op.argvParams, "text")) return " (text = content)";
  return {};
}

std::string buildDescription() {
  std::string out =
      "Perform a specific, allowlisted action in a desktop app. \n"
      "Pass 'app' and 'action' EXACTLY as listed below, plus 'target' and/or 'text' where "
      "noted. \n"
      "Only these pairs are supported \u2014 anything else is refused. \n"
      "All listed actions run immediately \u2014 none of them sends, submits, or pays. \n"
      "Available actions:";
  // Lines show the display name, not the key, which works because find matches both. Reveal
  // becomes "Files / reveal: reveal a file in the file manager (target = absolute file path)
  // [read-only]" after the bullet.
  for (const auto& op : AppleScriptCatalog::all()) {
    out +=
        "\n \u2022 " + op.appDisplayName + " / " + op.action + ": " + op.blurb + parameterNote(op);
    if (op.scope == AppleScriptOpScope::read) out += " [read-only]";
  }
  return out;
}

}  // namespace

// The match is exact, so "Read" or a padded word gives no scope. The two accepted words are those
// rawValue returns, and must change together with it.
std::optional<AppleScriptOpScope> appleScriptOpScopeFromRaw(std::string_view raw) {
  if (raw == "read") return AppleScriptOpScope::read;
  if (raw == "mutating") return AppleScriptOpScope::mutating;
  return std::nullopt;
}

std::string_view rawValue(AppleScriptOpScope scope) {
  return scope == AppleScriptOpScope::read ? "read" : "mutating";
}

// Anything other than read is rated medium, so a scope added to the enum would get that rating,
// and the name "mutating" from rawValue, until both are extended.
ToolRiskClass riskClass(AppleScriptOpScope scope) {
  return scope == AppleScriptOpScope::read ? ToolRiskClass::low : ToolRiskClass::medium;
}

// Keeps the argv order. For creating a note, {target, text} with target optional leaves {text}.
std::vector<std::string> AppleScriptOperation::requiredParams() const {
  std::vector<std::string> out;
  for (const auto& name : argvParams) {
    if (!optionalParams.contains(name)) out.push_back(name);
  }
  return out;
}

namespace AppleScriptCatalog {

const std::vector<AppleScriptOperation>& all() {
  // A local static is initialised once, even with several threads calling. The vector is const
  // afterwards, which keeps the pointers handed out by find valid until the program's statics are
  // destroyed.
  static const std::vector<AppleScriptOperation> ops = buildCatalog();
  return ops;
}

// Trims and lowercases both names, then searches in table order. " Files " with "REVEAL" becomes
// files and reveal, which matches the finder entry through its display name. Inner characters must
// agree, so "next track" doesn't find next_track. The result points into the shared table, must
// not be deleted, and is null when no pair matches.
const AppleScriptOperation* find(std::string_view app, std::string_view action) {
  const std::string wantedApp = text::lowercased(text::trimmed(app));
  const std::string wantedAction = text::lowercased(text::trimmed(action));
  for (const auto& op : all()) {
    const bool appMatches = op.app == wantedApp || text::lowercased(op.appDisplayName) == wantedApp;
    if (appMatches && op.action == wantedAction) return &op;
  }
  return nullptr;
}

const std::string& toolDescription() {
  static const std::string description = buildDescription();
  return description;
}

// Makes the sentence for one call from the same lookup as find, so spelling and case are equally
// forgiving. Only the target is read from the arguments; a note's text never appears in the
// sentence.
std::string summary(std::string_view app, std::string_view action,
                    const std::map<std::string, std::string>& arguments) {
  const AppleScriptOperation* op = find(app, action);
  if (op == nullptr) return "Run an app action.";
  const auto it = arguments.find("target");
  // A missing target and one of blanks only both end up empty, so they share the general wording
  // below. " Groceries " is shown as Groceries.
  const std::string target = it == arguments.end() ? std::string() : text::trimmed(it->second);
  if (op->app == "notes" && op->action == "create") {
    if (target.empty()) return "Create a new note in Notes.";
    return "Create a note titled \u201C" + target + "\u201D in Notes.";
  }
  if (op->app == "finder" && op->action == "reveal") {
    if (target.empty()) return "Reveal a file in the file manager.";
    return "Reveal " + target + " in the file manager.";
  }
  // The full stop is added here, so blurbs in the table are written without one: pausing Music
  // gives "Music: pause playback in Music."
  return op->appDisplayName + ": " + op->blurb + ".";
}

}  // namespace AppleScriptCatalog

}  // namespace kestro
