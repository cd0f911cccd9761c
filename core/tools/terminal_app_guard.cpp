#include "core/tools/terminal_app_guard.h"

#include <array>

#include "core/text/text.h"

namespace kestro::TerminalAppGuard {

const std::set<std::string>& knownBundleIDs() {
  static const std::set<std::string> ids = {
      "com.apple.terminal",     // Terminal
      "com.googlecode.iterm2",  // iTerm2
      "dev.warp.warp-stable",   // Warp
      "dev.warp.warp",
      "io.alacritty",   // Alacritty
      "co.zeit.hyper",  // Hyper
      "com.tabby.app",  // Tabby
      "org.tabby",
      "net.kovidgoyal.kitty",    // kitty
      "com.github.wez.wezterm",  // WezTerm
      "com.mitchellh.ghostty",   // Ghostty
  };
  return ids;
}

const std::set<std::string>& knownLinuxAppIDs() {
  // Only names the fragment rule below does not already catch need to be listed, but the
  // common ones are spelled out so the list reads as the set of terminals we know.
  static const std::set<std::string> ids = {
      "gnome-terminal",
      "gnome-terminal-server",
      "org.gnome.terminal",
      "kgx",
      "org.gnome.console",  // GNOME Console
      "ptyxis",
      "org.gnome.ptyxis",
      "konsole",
      "org.kde.konsole",
      "yakuake",
      "org.kde.yakuake",
      "xterm",
      "uxterm",
      "rxvt",
      "urxvt",
      "rxvt-unicode",
      "kitty",
      "alacritty",
      "io.alacritty.alacritty",
      "foot",
      "footclient",
      "tilix",
      "com.gexperts.tilix",
      "xfce4-terminal",
      "terminator",
      "wezterm",
      "org.wezfurlong.wezterm",
      "st",
      "st-256color",
      "guake",
      "tilda",
      "terminology",
      "sakura",
      "qterminal",
      "lxterminal",
      "mate-terminal",
      "cool-retro-term",
      "blackbox",
      "com.raggesilver.blackbox",
      "contour",
      "rio",
      "ghostty",
      "com.mitchellh.ghostty",
  };
  return ids;
}

bool isTerminal(std::optional<std::string_view> appID) {
  if (!appID) return false;
  const std::string id = text::lowercased(text::trimmed(*appID));
  if (id.empty()) return false;
  if (knownBundleIDs().contains(id) || knownLinuxAppIDs().contains(id)) return true;
  constexpr std::array<std::string_view, 5> kFragments = {"terminal", "iterm", "alacritty",
                                                          "wezterm", "ghostty"};
  for (std::string_view fragment : kFragments) {
    if (text::contains(id, fragment)) return true;
  }
  return false;
}

}  // namespace kestro::TerminalAppGuard

namespace kestro::TerminalAppGuard {

bool isTerminalApplication(std::string_view id, std::string_view name) {
  const auto slash = id.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? id : id.substr(slash + 1);
  return isTerminal(id) || isTerminal(file) || isTerminal(name);
}

}  // namespace kestro::TerminalAppGuard
