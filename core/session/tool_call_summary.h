#pragma once
// The one sentence shown and spoken about a tool call that waits for the user's yes (and shown
// while an unasked call runs): "Add reminder: Buy milk — tomorrow." or "Text Mom: “on my way” —
// send it?". Sentences ending "go ahead?" or "send it?" are questions; the rest read as plain
// statements of the pending action. Also the card's argument lines, so the user sees the content
// they approve (a fill value, typed text, a command), and the readable form of a tool slug.
//
// Pure: the two accessibility labels a press or click would hit are looked up by the caller
// (only for the calls that need them, see screenActTarget and clickPoint) and passed in.
// Lengths count user-perceived characters.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"

namespace kestro::ToolCallSummary {

struct Labels {
  // The label of the snapshot element a screen_act names (AXController::label).
  std::optional<std::string> screenElement;
  // The label of the element under a screen_click_at point (own label, else a labelled ancestor).
  std::optional<std::string> atPoint;
};

// The summary; never empty for a built-in rule. `home` is the user's home folder, against which
// move_file paths are shown.
std::string describe(const ToolCall& call, const ToolDefinition& def, const Labels& labels, std::string_view home);

// An MCP or connected-app call: "<humanized name or slugs> via <server> — go ahead?".
std::string describeMCP(std::string_view serverID, std::string_view original, const ToolCall& call);

// "GMAIL_SEND_EMAIL" → "Gmail send email"; a slug with no words is returned unchanged.
std::string humanizeSlug(std::string_view slug);

// The snapshot id and element index a screen_act names, both whole decimals; absent otherwise.
std::optional<std::pair<long long, long long>> screenActTarget(const ToolCall& call);
// The global point a screen_click_at names, both finite numbers; absent otherwise.
std::optional<std::pair<double, double>> clickPoint(const ToolCall& call);

inline constexpr std::size_t detailLineLimit = 300;
// One "name: value" line per argument in name order, each cut to 300 characters ending in "…".
// A credential-named argument shows "[redacted]" (the card may be on a shared screen).
std::vector<std::string> details(const ToolCall& call);

}  // namespace kestro::ToolCallSummary
