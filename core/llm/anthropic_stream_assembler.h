#pragma once
// Reads the Messages API's server-sent event stream, one line at a time, and rebuilds the reply
// in the shape of a non-streamed response: {"content":[...],"usage":{...}} plus "stop_reason"
// when one came. Text fragments of text blocks go to the caller's callback while the line is
// handled. Pure: the transport feeds it bytes (AnthropicSSEReader) or lines.
//
// Only "data:" lines count. Text blocks and tool-use blocks (their JSON input assembled from
// the partial fragments) are rebuilt; result blocks of the code container are kept as they
// started; thinking and every other block type leave no trace.

#include "core/llm/llm_completion_error.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/text/sse_line_reader.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class AnthropicStreamAssembler {
 public:
  AnthropicStreamAssembler();
  ~AnthropicStreamAssembler();
  AnthropicStreamAssembler(AnthropicStreamAssembler&&) noexcept;
  AnthropicStreamAssembler& operator=(AnthropicStreamAssembler&&) noexcept;

  static constexpr std::string_view droppedMessage =
      "The model stream ended before completion (connection dropped mid-generation).";
  static constexpr std::string_view defaultErrorMessage = "Anthropic stream error.";

  // Handles one line; answers the stream's error when an "error" event arrived (reading stops
  // there). Malformed data lines are ignored.
  std::optional<LLMCompletionError> handleLine(std::string_view line, const TextDeltaCallback& onTextDelta);

  bool sawMessageStop() const;
  // The body ended: the reply object, or streamDropped when no "message_stop" came. The blocks'
  // text moves into the reply: call it once.
  LLMResult<nlohmann::json> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The assembler behind a line reader: feed the body's chunks as they arrive.
class AnthropicSSEReader {
 public:
  // Answers the stream's error event, if this chunk brought one.
  std::optional<LLMCompletionError> feed(std::string_view chunk, const TextDeltaCallback& onTextDelta);
  // The body ended (normally): the last unterminated line is read, then the reply or
  // streamDropped.
  LLMResult<nlohmann::json> finish(const TextDeltaCallback& onTextDelta);

 private:
  SseLineReader lines_;
  AnthropicStreamAssembler assembler_;
  std::optional<LLMCompletionError> error_;
};

// The body of an unsuccessful response, kept for the error text: line ends (CR, LF, CR LF) read
// as line feeds, and reading stops once 20,001 characters or 80,004 bytes are held, so a huge or
// endless body (one of combining marks included) never fills memory. Characters are counted as
// they arrive, each byte about once. The text is trimmed at the end.
class AnthropicErrorBodyReader {
 public:
  static constexpr std::size_t characterLimit = 20001;
  static constexpr std::size_t byteLimit = 4 * characterLimit;

  // Answers false once enough has been read.
  bool feed(std::string_view chunk);
  std::string finish();

 private:
  std::string text_;
  // The characters that start before `countedBytes_` are complete and counted; the last one
  // may still grow with the next chunk, so it is counted again then.
  std::size_t countedBytes_ = 0;
  std::size_t countedCharacters_ = 0;
  bool skipLineFeed_ = false;
  bool full_ = false;
};

namespace AnthropicStream {

// "The model stream exceeded 600s without finishing — treating it as stalled."
std::string stallMessage(long long seconds);

}  // namespace AnthropicStream
}  // namespace kestro
