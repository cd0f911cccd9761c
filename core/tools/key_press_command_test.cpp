#include "core/tools/key_press_command.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using K = KeyPressCommand;

TEST(KeyPressCommand, EveryKeyInOrderWithNamesAndRisk) {
  struct Row {
    K key;
    const char* raw;
    const char* display;
    ToolRiskClass risk;
  };
  const std::vector<Row> rows = {
      {K::escape, "escape", "Escape", ToolRiskClass::low},
      {K::return_, "return", "Return", ToolRiskClass::medium},
      {K::tab, "tab", "Tab", ToolRiskClass::low},
      {K::space, "space", "Space", ToolRiskClass::medium},
      {K::delete_, "delete", "Delete", ToolRiskClass::medium},
      {K::forwardDelete, "forward_delete", "Forward Delete", ToolRiskClass::medium},
      {K::up, "up", "Up Arrow", ToolRiskClass::low},
      {K::down, "down", "Down Arrow", ToolRiskClass::low},
      {K::left, "left", "Left Arrow", ToolRiskClass::low},
      {K::right, "right", "Right Arrow", ToolRiskClass::low},
      {K::pageUp, "page_up", "Page Up", ToolRiskClass::low},
      {K::pageDown, "page_down", "Page Down", ToolRiskClass::low},
      {K::home, "home", "Home", ToolRiskClass::low},
      {K::end, "end", "End", ToolRiskClass::low},
  };
  const auto& all = allKeyPressCommands();
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(all[i], r.key) << r.raw;
    EXPECT_EQ(rawValue(r.key), r.raw);
    EXPECT_EQ(displayName(r.key), r.display);
    EXPECT_EQ(riskClass(r.key), r.risk) << r.raw;
    EXPECT_EQ(keyPressCommandFromRaw(r.raw), r.key);
    EXPECT_EQ(parseKeyPressCommand(r.raw), r.key) << "a wire name reads as its own key";
  }
}

TEST(KeyPressCommand, RawValuesAreExactOnly) {
  for (const char* raw : {"enter", "Escape", "page down", "", "del"}) {
    EXPECT_EQ(keyPressCommandFromRaw(raw), std::nullopt) << raw;
  }
  EXPECT_EQ(keyPressCommandFromRaw("page_down"), K::pageDown);
}

TEST(KeyPressCommand, ParseReadsSynonymsAndSeparators) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<K> key;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"arrow", std::nullopt},
      {"key", std::nullopt},
      {"Enter", K::return_},
      {" down arrow ", K::down},
      {"arrow key up", K::up},
      {"Up Arrow", K::up},
      {"arrow-left", K::left},
      {"Escape key", K::escape},
      {"esc", K::escape},
      {"PAGE-DOWN", K::pageDown},
      {"pageup", K::pageUp},
      {"Space_Bar", K::space},
      {"spacebar", K::space},
      {"Backspace", K::delete_},
      {"delete", K::delete_},
      {"DEL", K::forwardDelete},
      {"forward-delete", K::forwardDelete},
      {"ForwardDelete", K::forwardDelete},
      {"\ttab\n", K::tab},
      {"cmd+z", std::nullopt},
      {"f5", std::nullopt},
      {"page", std::nullopt},
      {"escape escape", std::nullopt},
      {"returnkey", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseKeyPressCommand(c.text), c.key) << c.text.value_or("(nothing)");
  }
}

}  // namespace
}  // namespace kestro
