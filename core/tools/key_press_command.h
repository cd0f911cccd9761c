#pragma once
// The fourteen keys the press_key tool can press, and how a model's or a voice command's
// wording ("Enter", "arrow up", "page-down", "backspace key") becomes one of them. Chords and
// repetition are not keys: the tool refuses chords and takes a separate repeat count.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/tools/tool_risk_class.h"

namespace kestro {

// `return_` and `delete_` carry a trailing underscore only because `return` and `delete` are
// C++ keywords; their wire names are "return" and "delete". `delete_` deletes backwards (the
// key labelled Backspace on most keyboards); `forwardDelete` deletes forwards.
enum class KeyPressCommand : std::uint8_t {
  escape,
  return_,
  tab,
  space,
  delete_,
  forwardDelete,
  up,
  down,
  left,
  right,
  pageUp,
  pageDown,
  home,
  end,
};

// Every key in its fixed order, escape first and end last (the tool lists their wire names
// when it refuses a key it cannot read).
const std::array<KeyPressCommand, 14>& allKeyPressCommands();

// The exact wire names only ("escape", "return", ..., "forward_delete", "page_up"): no
// synonyms, case-sensitive.
std::optional<KeyPressCommand> keyPressCommandFromRaw(std::string_view raw);
std::string_view rawValue(KeyPressCommand key);
std::string_view displayName(KeyPressCommand key);
// Keys that submit, insert or delete are medium; navigation keys and Escape are low.
ToolRiskClass riskClass(KeyPressCommand key);

// Reads the `key` argument with its synonyms; a missing argument reads as the empty text.
std::optional<KeyPressCommand> parseKeyPressCommand(std::optional<std::string_view> text);

}  // namespace kestro
