#include "core/tools/terminal_app_guard.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

using TerminalAppGuard::isTerminal;

TEST(TerminalAppGuard, KnownIdentifiersAreLowerCase) {
  EXPECT_EQ(TerminalAppGuard::knownBundleIDs().size(), 11u);
  for (const auto* set :
       {&TerminalAppGuard::knownBundleIDs(), &TerminalAppGuard::knownLinuxAppIDs()}) {
    for (const auto& id : *set) {
      EXPECT_EQ(id, text::lowercased(id)) << id;
      EXPECT_TRUE(isTerminal(id)) << id;
    }
  }
}

TEST(TerminalAppGuard, RecognisesTerminalsOnBothPlatforms) {
  struct Case {
    std::optional<std::string_view> id;
    bool terminal;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"  \n", false},
      {"com.apple.Safari", false},
      {"firefox", false},
      {"org.gnome.Nautilus", false},
      {"code", false},
      {"COM.GOOGLECODE.ITERM2", true},
      {"com.example.myterminal", true},  // the fragment rule
      {"net.kovidgoyal.kitty", true},
      {" Kitty ", true},
      {"gnome-terminal-server", true},
      {"org.gnome.Terminal", true},
      {"org.kde.konsole", true},
      {"konsole", true},
      {"XTerm", true},
      {"foot", true},
      {"Alacritty", true},
      {"com.gexperts.Tilix", true},
      {"xfce4-terminal", true},
      {"terminator", true},
      {"org.wezfurlong.wezterm", true},
      {"kgx", true},
      {"footballmanager", false},  // known ids are whole identifiers, not fragments
  };
  for (const auto& c : cases) EXPECT_EQ(isTerminal(c.id), c.terminal) << c.id.value_or("(nothing)");
}

}  // namespace
}  // namespace kestro
