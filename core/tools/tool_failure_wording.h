#pragma once
// What the user reads and hears when a step of their ask fails at a tool. A tool's failure
// message is written for the model: it names the tool and its arguments so that the next step can
// mend the call ("screen_act needs a numeric 'snapshot_id' ..."). The user meets that message only
// where it reads in their own words; otherwise one sentence says what happened and what they can
// do, and the model's message stays in the conversation's history and the receipt log.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/tools/tool_call.h"

namespace kestro::ToolFailureWording {

// A step failed whose own message is the model's: said in its place.
inline constexpr std::string_view stepFailed =
    "I couldn\u2019t finish that step, so I stopped. Ask me again, maybe in other words.";
// The model asked for a tool Kestro does not have: nothing ran.
inline constexpr std::string_view unknownTool =
    "I reached for something I can\u2019t do here, so nothing was done. Ask me again, maybe in other words.";

// What in `sentence` is not the user's (see the table in the source): the first such piece, or
// none when the sentence reads in the user's words. `toolName` and `arguments` are the failed
// call's: its own name counts as the program's, and an address among its arguments as the user's.
std::optional<std::string> internalPiece(std::string_view sentence, std::string_view toolName,
                                         const std::map<std::string, std::string>& arguments);

// The sentence the user meets for `call` failing with `modelMessage`: the message itself when it
// reads in the user's words, else `stepFailed`.
std::string forUser(const ToolCall& call, std::string_view modelMessage);

}  // namespace kestro::ToolFailureWording
