#pragma once
// What a background run produced that the user will want to open: the file a document call
// saved, or the newest link the connected-app memory recorded during the run. Every successful
// call other than a document call also teaches the connected-app memory.

#include <optional>
#include <string>
#include <string_view>

#include "core/mcp/composio_tool_memory.h"
#include "core/tools/tool_call.h"

namespace kestro::DraftArtifact {

// The absolute path in a document tool's success text ("Saved PDF to <path> and opened it."
// and its other endings), or none.
std::optional<std::string> savedDocumentPath(std::string_view resultText);

// "file://" and the path percent-encoded as a file address is ("/" kept, a space "%20").
std::string fileURL(std::string_view absolutePath);

// The run's artifact after one successful call, or none when the call made nothing new.
// `before` is the memory's newest artifact when the run began.
std::optional<std::string> find(const ToolCall& call, std::string_view resultText,
                                const std::optional<ComposioToolMemory::Artifact>& before, ComposioToolMemory& memory);

}  // namespace kestro::DraftArtifact
