/*
 * Builds the texts that tell the user how to reach Kestro on the present desktop: tray texts,
 * setup steps, practice pages and a recap. Most depend on how far the desktop cooperates: gestures
 * that are heard come first, then shortcuts the desktop has bound, and last commands the user must
 * bind by hand. The practice pages and the recap distinguish only bound shortcuts from the rest.
 * Small helpers supply quoted commands, key names and places to look, which the larger texts join
 * into sentences, so their grammar has to fit every use.
 */
#include "core/shell/desktop_reach.h"

#include <cctype>

#include "core/text/text.h"

namespace kestro {

namespace {

// The program as a shell reads it: plain when it needs no quoting, else in single quotes.
std::string shellWord(const std::string& word) {
  // An empty word is not plain, because unquoted it would vanish from the command; it becomes ''.
  bool plain = !word.empty();
  // The cast matters: std::isalnum is undefined for a negative char, which a byte of a non-ASCII
  // path can be.
  for (char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+'))
      plain = false;
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes the quoting, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string quotedName(const std::string& text) { return "\u201c" + text + "\u201d"; }

// The desktop's keys for a shortcut, or its name where the desktop has not said them.
std::string keysOr(const std::string& trigger, const char* name) {
  // An empty trigger with the name Talk to Kestro reads: the desktop's “Talk to Kestro” shortcut.
  return trigger.empty() ? "the desktop's " + quotedName(name) + " shortcut" : trigger;
}

// Splits a trigger into one label per key: "Ctrl + Alt+K" gives Ctrl, Alt and K. Blank parts are
// dropped, so an empty trigger gives no keycaps.
std::vector<std::string> keycapsOf(const std::string& trigger) {
  std::vector<std::string> keys;
  for (const std::string& part : text::split(trigger, '+')) {
    const std::string key = text::trimmed(part);
    if (!key.empty()) keys.push_back(key);
  }
  return keys;
}

}  // namespace

// Only the program is quoted, so the option stays a separate word: '/opt/my app/kestro' --talk.
std::string DesktopReach::talkCommand() const { return shellWord(program) + " --talk"; }
std::string DesktopReach::typeCommand() const { return shellWord(program) + " --type"; }
std::string DesktopReach::settingsCommand() const { return shellWord(program) + " --settings"; }

namespace ReachWords {

// The result is placed inside sentences, after "in" or "Open", so it must stay a phrase without a
// closing full stop.
std::string whereShortcutsAreSet(DesktopFamily family) {
  switch (family) {
    case DesktopFamily::gnome:
      return "GNOME's Settings, under Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts";
    case DesktopFamily::kde: return "KDE's System Settings, under Shortcuts \u2192 Add New \u2192 Command or Script";
    case DesktopFamily::wlroots:
      return "your compositor's configuration (for sway, a bindsym \u2026 exec line in ~/.config/sway/config, "
             "then reload sway)";
    case DesktopFamily::other: break;
  }
  return "your desktop's keyboard settings, as a custom shortcut";
}

// This phrase follows "from" in both texts about a missing tray, so it too has no full stop.
std::string launcher(DesktopFamily family) {
  switch (family) {
    case DesktopFamily::gnome: return "Activities (press the Super key, then type Kestro)";
    case DesktopFamily::kde: return "the application launcher (search for Kestro)";
    case DesktopFamily::wlroots: return "your application launcher";
    case DesktopFamily::other: break;
  }
  return "your desktop's application menu";
}

// Returns complete sentences, which the callers append as they are. Bound shortcuts may still have
// empty triggers, and keysOr then names the shortcut instead.
std::string talkAndType(const DesktopReach& reach) {
  if (reach.gesturesHeard) return "Double-tap Alt to talk and double-tap Ctrl to type.";
  if (reach.shortcutsBound)
    return "Press " + keysOr(reach.talkTrigger, "Talk to Kestro") + " to talk and " +
           keysOr(reach.typeTrigger, "Type to Kestro") + " to type.";
  return "To talk and type, bind " + quotedName(reach.talkCommand()) + " and " + quotedName(reach.typeCommand()) +
         " to keys of your choice in " + whereShortcutsAreSet(reach.family) + ".";
}

std::string withoutTray(const DesktopReach& reach) {
  return "This desktop has no tray for Kestro's icon. To bring Kestro back, open it from " + launcher(reach.family) +
         ". " + talkAndType(reach);
}

std::string noTrayLine(const DesktopReach& reach) {
  return "[Kestro] The desktop has no tray to hold Kestro's icon, so its menu can't be shown until one starts; open "
         "Kestro from " + launcher(reach.family) + " to bring back its panel. " + talkAndType(reach);
}

// The bound case describes presses of one shortcut where the gesture case describes taps of Alt.
// With neither, the tooltip can only name the two commands.
std::string trayTooltip(const DesktopReach& reach) {
  if (reach.gesturesHeard) return "Kestro \u2014 double-tap Alt to start, hold Alt to talk, triple-tap to end";
  if (reach.shortcutsBound) {
    const std::string talk = keysOr(reach.talkTrigger, "Talk to Kestro");
    return "Kestro \u2014 press " + talk + " twice to start, hold it to talk, " +
           keysOr(reach.typeTrigger, "Type to Kestro") + " to type";
  }
  return "Kestro \u2014 your shortcuts for " + reach.talkCommand() + " and " + reach.typeCommand() +
         " talk and type to Kestro";
}

std::string typeMenuTitle(const DesktopReach& reach) {
  if (reach.gesturesHeard) return "Type to Kestro (double-tap Ctrl)";
  // Without known keys the title stays bare, since the fallback of keysOr would only repeat the
  // menu item's own name.
  if (reach.shortcutsBound && !reach.typeTrigger.empty()) return "Type to Kestro (" + reach.typeTrigger + ")";
  return "Type to Kestro";
}

// Each step pairs an instruction with a command, which is empty where there is nothing to enter.
// The flags choose which shortcuts are explained, and the opening step is given even if both are
// false.
std::vector<ReachStep> bindingSteps(const DesktopReach& reach, bool talk, bool type) {
  std::vector<ReachStep> steps;
  if (reach.family == DesktopFamily::wlroots) {
    steps.push_back({"Add to ~/.config/sway/config (with keys of your choice):", ""});
    // Here the command is a whole configuration line, whereas the other families get the bare
    // command for a dialog field.
    if (talk) steps.push_back({"Talk to Kestro:", "bindsym $mod+k exec " + reach.talkCommand()});
    if (type) steps.push_back({"Type to Kestro:", "bindsym $mod+Shift+k exec " + reach.typeCommand()});
    steps.push_back({"Reload sway ($mod+Shift+c), then press your keys.", ""});
    return steps;
  }
  switch (reach.family) {
    case DesktopFamily::gnome:
      steps.push_back({"Open " + whereShortcutsAreSet(reach.family) + ", and press Add Shortcut.", ""});
      break;
    case DesktopFamily::kde: steps.push_back({"Open " + whereShortcutsAreSet(reach.family) + ".", ""}); break;
    // Has its own sentence because the general phrase of whereShortcutsAreSet ends in "as a custom
    // shortcut", which doesn't read well after "Open".
    default: steps.push_back({"Open your desktop's keyboard settings and add a custom shortcut.", ""}); break;
  }
  if (talk) steps.push_back({"Name it Talk to Kestro, give it this command and the keys you like:", reach.talkCommand()});
  // The wording depends on whether the talk step came just before: "Add another" makes sense only
  // as a second shortcut.
  if (type)
    steps.push_back({std::string(talk ? "Add another, Type to Kestro, with this command:"
                                      : "Name it Type to Kestro, give it this command and the keys you like:"),
                     reach.typeCommand()});
  return steps;
}

// Pages for bound shortcuts carry no binding steps; the others have no keycaps and show the steps
// instead. In both switches wake leaves by break, so the page after the switch is also the
// fallback for an unexpected gesture.
PracticePage practicePage(const DesktopReach& reach, PracticeGesture gesture) {
  if (reach.shortcutsBound) {
    const std::string talk = keysOr(reach.talkTrigger, "Talk to Kestro");
    const std::string type = keysOr(reach.typeTrigger, "Type to Kestro");
    switch (gesture) {
      case PracticeGesture::interrupt:
        // The keycaps come from the raw trigger, not from talk: with unknown keys talk holds a
        // whole phrase, which would be drawn as a key, while the empty trigger gives no keycaps.
        return {keycapsOf(reach.talkTrigger), "Interrupt Kestro",
                "When Kestro is talking and you've heard enough, hold " + talk +
                    " and start speaking \u2014 it stops and listens to you instead. A single press also just shushes "
                    "it. Try a press now.",
                "Got it \u2014 hold " + talk + " to talk over Kestro; a lone press just shushes.", {}};
      case PracticeGesture::type:
        return {keycapsOf(reach.typeTrigger), "Type instead of talk",
                "In a meeting? Press " + type +
                    " and a text field opens, already focused \u2014 type to Kestro instead of speaking. Try it now.",
                "Perfect. " + type + " toggles typing; Esc or another press hands the turn back to voice.", {}};
      case PracticeGesture::wake: break;
    }
    return {keycapsOf(reach.talkTrigger), "Wake Kestro \u2014 try it now",
            "Press " + talk +
                " twice, quickly, from anywhere. That's how you summon Kestro on this desktop, which keeps every "
                "window's keys to itself. Go ahead.",
            "That's the one! Next: how you actually talk to it.", {}};
  }
  switch (gesture) {
    case PracticeGesture::interrupt:
      // Promises only that a press stops Kestro; holding to talk is mentioned only on the page for
      // bound shortcuts.
      return {{}, "Interrupt Kestro",
              "When Kestro is talking and you've heard enough, press your Talk to Kestro shortcut \u2014 it stops. "
              "Try it now.",
              "Got it \u2014 your shortcut shushes Kestro while it speaks.", bindingSteps(reach, true, false)};
    case PracticeGesture::type:
      return {{}, "Type instead of talk",
              "In a meeting? A Type to Kestro shortcut opens a text field, already focused \u2014 type to Kestro "
              "instead of speaking. Bind it, then try it now.",
              "Perfect. Your shortcut toggles typing; Esc or another press hands the turn back to voice.",
              bindingSteps(reach, false, true)};
    case PracticeGesture::wake: break;
  }
  return {{}, "Give Kestro a shortcut",
          "This desktop keeps every window's keys to itself, so Kestro can't hear a double-tap of Alt. Give it a "
          "shortcut of your own, then press it: that's how you summon Kestro, and pressing it again puts Kestro away.",
          "That's the one! Next: how you actually talk to it.", bindingSteps(reach, true, false)};
}

std::vector<std::pair<std::string, std::string>> recap(const DesktopReach& reach) {
  if (reach.shortcutsBound) {
    // Uses the bare shortcut name where the keys are unknown, not the phrase of keysOr, because it
    // has to fit labels such as "Talk to Kestro ×2".
    const std::string talk = reach.talkTrigger.empty() ? "Talk to Kestro" : reach.talkTrigger;
    const std::string type = reach.typeTrigger.empty() ? "Type to Kestro" : reach.typeTrigger;
    return {{talk + " \u00d72", "wake Kestro"},
            {"hold " + talk, "talk \u2014 let go when done"},
            {talk, "one press interrupts while it's speaking"},
            {talk + " \u00d73", "three presses put Kestro away"},
            {type, "type instead of talking"}};
  }
  // The talk command is listed twice on purpose, as the same shortcut wakes, puts away or
  // interrupts depending on what Kestro is doing.
  return {{reach.talkCommand(), "your shortcut wakes Kestro, and again puts it away"},
          {reach.talkCommand(), "pressed while it speaks, it interrupts"},
          {reach.typeCommand(), "your shortcut types instead of talking"}};
}

}  // namespace ReachWords

}  // namespace kestro
