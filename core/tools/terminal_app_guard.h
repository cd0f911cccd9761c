#pragma once
// Recognises terminal emulators, into which the typing tools never type: text typed into a
// shell runs as commands.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestro {

namespace TerminalAppGuard {

// macOS bundle identifiers of terminal emulators, lower case.
const std::set<std::string>& knownBundleIDs();

// Linux application identities of terminal emulators, lower case: X11 WM_CLASS names and
// .desktop ids, as the frontmost-application service reports them.
const std::set<std::string>& knownLinuxAppIDs();

// Trimmed and lower-cased, the identifier is a known one, or contains "terminal", "iterm",
// "alacritty", "wezterm" or "ghostty" anywhere. Nothing or an empty identifier is not a
// terminal.
bool isTerminal(std::optional<std::string_view> appID);

// A running application as Linux knows it, by its executable's path or window class (`id`) and
// by the name the user calls it: a terminal shows in any of them, or in the path's file name.
bool isTerminalApplication(std::string_view id, std::string_view name);

}  // namespace TerminalAppGuard

}  // namespace kestro
