#include "core/tools/key_press_command.h"

#include <string>
#include <vector>

#include "core/text/text.h"

namespace kestro {
namespace {

struct KeyInfo {
  KeyPressCommand key;
  std::string_view raw;
  std::string_view display;
  ToolRiskClass risk;
};

constexpr std::array<KeyInfo, 14> kKeys{{
    {KeyPressCommand::escape, "escape", "Escape", ToolRiskClass::low},
    {KeyPressCommand::return_, "return", "Return", ToolRiskClass::medium},
    {KeyPressCommand::tab, "tab", "Tab", ToolRiskClass::low},
    {KeyPressCommand::space, "space", "Space", ToolRiskClass::medium},
    {KeyPressCommand::delete_, "delete", "Delete", ToolRiskClass::medium},
    {KeyPressCommand::forwardDelete, "forward_delete", "Forward Delete", ToolRiskClass::medium},
    {KeyPressCommand::up, "up", "Up Arrow", ToolRiskClass::low},
    {KeyPressCommand::down, "down", "Down Arrow", ToolRiskClass::low},
    {KeyPressCommand::left, "left", "Left Arrow", ToolRiskClass::low},
    {KeyPressCommand::right, "right", "Right Arrow", ToolRiskClass::low},
    {KeyPressCommand::pageUp, "page_up", "Page Up", ToolRiskClass::low},
    {KeyPressCommand::pageDown, "page_down", "Page Down", ToolRiskClass::low},
    {KeyPressCommand::home, "home", "Home", ToolRiskClass::low},
    {KeyPressCommand::end, "end", "End", ToolRiskClass::low},
}};

const KeyInfo& info(KeyPressCommand key) { return kKeys[static_cast<std::size_t>(key)]; }

// The wording after normalisation (lower case, "-" and "_" as spaces, "arrow" and "key"
// dropped, single spaces) and the key it names.
constexpr std::array<std::pair<std::string_view, KeyPressCommand>, 23> kSynonyms{{
    {"escape", KeyPressCommand::escape},
    {"esc", KeyPressCommand::escape},
    {"return", KeyPressCommand::return_},
    {"enter", KeyPressCommand::return_},
    {"tab", KeyPressCommand::tab},
    {"space", KeyPressCommand::space},
    {"spacebar", KeyPressCommand::space},
    {"space bar", KeyPressCommand::space},
    {"delete", KeyPressCommand::delete_},
    {"backspace", KeyPressCommand::delete_},
    {"forward delete", KeyPressCommand::forwardDelete},
    {"forwarddelete", KeyPressCommand::forwardDelete},
    {"del", KeyPressCommand::forwardDelete},
    {"up", KeyPressCommand::up},
    {"down", KeyPressCommand::down},
    {"left", KeyPressCommand::left},
    {"right", KeyPressCommand::right},
    {"page up", KeyPressCommand::pageUp},
    {"pageup", KeyPressCommand::pageUp},
    {"page down", KeyPressCommand::pageDown},
    {"pagedown", KeyPressCommand::pageDown},
    {"home", KeyPressCommand::home},
    {"end", KeyPressCommand::end},
}};

}  // namespace

const std::array<KeyPressCommand, 14>& allKeyPressCommands() {
  static const std::array<KeyPressCommand, 14> all = [] {
    std::array<KeyPressCommand, 14> keys{};
    for (std::size_t i = 0; i < kKeys.size(); ++i) keys[i] = kKeys[i].key;
    return keys;
  }();
  return all;
}

std::optional<KeyPressCommand> keyPressCommandFromRaw(std::string_view raw) {
  for (const auto& k : kKeys) {
    if (k.raw == raw) return k.key;
  }
  return std::nullopt;
}

std::string_view rawValue(KeyPressCommand key) { return info(key).raw; }
std::string_view displayName(KeyPressCommand key) { return info(key).display; }
ToolRiskClass riskClass(KeyPressCommand key) { return info(key).risk; }

std::optional<KeyPressCommand> parseKeyPressCommand(std::optional<std::string_view> text) {
  std::string s = text::lowercased(text::trimmed(text.value_or(std::string_view{})));
  for (char& c : s) {
    if (c == '-' || c == '_') c = ' ';
  }
  if (s.empty()) return std::nullopt;
  std::vector<std::string> kept;
  for (auto& piece : text::split(s, ' ')) {
    if (piece != "arrow" && piece != "key") kept.push_back(std::move(piece));
  }
  const std::string wording = text::join(kept, " ");
  for (const auto& [words, key] : kSynonyms) {
    if (words == wording) return key;
  }
  return std::nullopt;
}

}  // namespace kestro
