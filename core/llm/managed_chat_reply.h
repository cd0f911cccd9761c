#pragma once
// Reading the managed chat API's answers: the reply document (a plain answer, or the data of
// the stream's "complete" event), its tool calls and origins, the error document, and the
// event stream of "delta", "complete" and "error" events.

#include "core/llm/llm_completion_error.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/text/sse_line_reader.h"
#include "core/tools/tool_call.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

struct ManagedError {
  std::string code;
  std::string message;  // empty when the service sent none
  friend bool operator==(const ManagedError&, const ManagedError&) = default;
};

namespace ManagedChatReply {

inline constexpr std::string_view emptyReply = "Empty assistant reply from Kestro.";
inline constexpr std::string_view droppedMessage =
    "The Kestro stream ended before completion (connection dropped mid-generation).";

// {"reply":{...}} → LLMReply; decode with the whole body when it is not that document, decode
// "Empty assistant reply from Kestro." for empty text and no tool calls.
LLMResult<LLMReply> parseSuccess(std::string_view body);
// {"error":{"code":string,"message"?:string}} → the code and message; nothing otherwise.
std::optional<ManagedError> parseError(std::string_view body);
// An array of objects only (otherwise no calls); elements without string "id" and "name" are
// skipped.
std::vector<ToolCall> parseToolCalls(const nlohmann::json* value);
// {"type":"mcp","serverID":s,"original":o} → that MCP origin; anything else is builtin.
ToolOrigin parseToolOrigin(const nlohmann::json* value);

}  // namespace ManagedChatReply

// Reads the event stream one line at a time. The stream ends with the first "complete" (a
// reply) or "error" (an error) event; `handleLine` answers that outcome when it arrives.
class ManagedStreamAssembler {
 public:
  std::optional<LLMResult<LLMReply>> handleLine(std::string_view line, const TextDeltaCallback& onTextDelta);
  // The body ended without a final event.
  static LLMCompletionError dropped();

 private:
  std::string event_;
  std::string scratch_;
};

// The assembler behind a line reader, fed the body's chunks as they arrive.
class ManagedSSEReader {
 public:
  // The outcome, once a final event arrived (later chunks are ignored).
  std::optional<LLMResult<LLMReply>> feed(std::string_view chunk, const TextDeltaCallback& onTextDelta);
  // The body ended normally: the last unterminated line is read; streamDropped when no final
  // event came.
  LLMResult<LLMReply> finish(const TextDeltaCallback& onTextDelta);

 private:
  SseLineReader lines_;
  ManagedStreamAssembler assembler_;
  std::optional<LLMResult<LLMReply>> outcome_;
};

}  // namespace kestro
