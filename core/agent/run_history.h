#pragma once
// The conversation a delegated runner carries from run to run, and the progress notes a failed
// run leaves so that a later "continue" does not repeat finished work.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/llm/chat_turn.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro::RunHistory {

// The runner keeps the 8 most recent exchanges.
inline constexpr std::size_t maxTurns = 16;

// "(Progress notes for continuation — do not repeat completed work: " + the notes joined with
// " | " + ")": "last tool result tail: " + the trimmed last 500 characters of the last assistant
// turn (when not empty), then "artifact already created/opened: " + the artifact's address (when
// given). The empty text when there is no note.
std::string resumeNotes(const std::vector<ChatTurn>& localHistory,
                        const std::optional<ComposioToolMemory::Artifact>& artifact);

// The answer a run stores as its assistant turn: `stored` as it is, unless the run failed after
// adding turns of its own (more than `baseCount`) and has notes, then `stored`, a line feed and
// the notes. `newArtifact` is the memory's newest artifact when it is not the one the run started
// with.
std::string storedAnswer(std::string_view stored, bool success, const std::vector<ChatTurn>& localHistory,
                         std::size_t baseCount, const std::optional<ComposioToolMemory::Artifact>& newArtifact);

// Appends the user turn `task` and the assistant turn `answer`, then drops the oldest turns
// beyond maxTurns.
void appendExchange(std::vector<ChatTurn>& history, std::string task, std::string answer);

}  // namespace kestro::RunHistory
