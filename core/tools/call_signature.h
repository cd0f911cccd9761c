#pragma once
// The stable text of one tool call, for telling a repeated call from a new one: the call's name,
// then its arguments as "key=value" (key and value trimmed of white space and line breaks),
// sorted in byte order and joined with "&", in parentheses. A "snapshot_id" argument is left
// out, so two presses on the same element read from two screen snapshots are the same call.
//
//   screen_act {snapshot_id: 7, index: 12, action: press}  ->  "screen_act(action=press&index=12)"

#include <string>

#include "core/tools/tool_call.h"

namespace kestro {

std::string callSignature(const ToolCall& call);

}  // namespace kestro
