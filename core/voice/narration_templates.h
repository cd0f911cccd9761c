#pragma once
// The fixed English sentences the assistant speaks about a tool call: a progress line when a
// tool starts, the question before a tool that needs the user's consent, the opening words of a
// failure line, and two text helpers. Pure functions of the call (its name and arguments) and,
// for app actions, the allow-listed action catalog.

#include <optional>
#include <string>
#include <string_view>

#include "core/tools/tool_call.h"

namespace kestro::NarrationTemplates {

// Put in front of a failure message.
inline constexpr std::string_view toolFailurePrefix = "That didn't work \u2014 ";

// The progress line of a starting tool, or none for tools without one.
std::optional<std::string> toolStarting(const ToolCall& call);
// The question asked before the tool runs, or none; `summary` is the caller's one-line
// description of the call.
std::optional<std::string> toolAwaitingConfirmation(const ToolCall& call, std::string_view summary);
// Always a question: the tool's own, else the summary with " Say yes or no.", else a generic one.
std::string spokenConfirmation(const ToolCall& call, std::string_view summary);
// Trimmed, with "." appended unless it ends in ".", "!" or "?" (or is empty).
std::string terminated(std::string_view text);
// White space collapsed, wrapped in apostrophes, cut to `maxChars` characters with "…" inside.
std::string snippet(std::string_view text, int maxChars);

}  // namespace kestro::NarrationTemplates
