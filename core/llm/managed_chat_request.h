#pragma once
// The managed account's chat request: its size caps, the character-safe clamp, how a caller's
// system texts are folded in, the managed form of tool declarations, the model rung, and the
// whole body. Text caps count UTF-16 code units, as the service does.

#include "core/llm/chat_turn.h"
#include "core/llm/llm_result.h"
#include "core/llm/llm_tool_choice.h"
#include "core/tools/tool_definition.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

namespace ManagedRequestLimits {

inline constexpr int message = 32000;
inline constexpr int historyTurns = 160;
inline constexpr int historyTurnText = 16000;
inline constexpr int cacheableContext = 16000;
inline constexpr int systemRaw = 32000;
inline constexpr int tools = 64;
inline constexpr int toolName = 128;
inline constexpr int toolDescription = 4000;
inline constexpr int maxOutputTokens = 12000;
inline constexpr int imageBase64 = 2000000;

// UTF-16 code units of the text (ill-formed UTF-8 counts one unit per replaced sequence).
std::size_t utf16Length(std::string_view s);
// Empty for a cap below 1; the text unchanged when it fits; otherwise the longest prefix of at
// most `maxUTF16` units that does not split a character (grapheme cluster), possibly empty.
std::string clamp(std::string_view s, int maxUTF16);

template <typename T>
std::vector<T> clampHistoryCount(const std::vector<T>& turns) {
  if (turns.size() <= static_cast<std::size_t>(historyTurns)) return turns;
  return std::vector<T>(turns.end() - historyTurns, turns.end());
}

}  // namespace ManagedRequestLimits

struct ManagedSystemComposition {
  std::optional<std::string> systemPromptOverride;
  std::string cacheableContext;
  friend bool operator==(const ManagedSystemComposition&, const ManagedSystemComposition&) = default;
};

struct ManagedChatParams {
  std::string userMessage;
  std::vector<ChatTurn> history;
  std::vector<ToolDefinition> tools;
  std::string cacheableContext;  // composed (managedSystemComposition)
  std::string turnContext;       // trimmed and put in front of the message
  int maxOutputTokens = 1024;
  std::optional<std::string> systemPromptOverride;  // composed
  LLMToolChoice toolChoice;
  std::string modelRung = "haiku";
  std::string answerStyle = "balanced";  // the raw value of the answer style in force
  const std::string* image = nullptr;  // PNG or JPEG bytes, not owned
  bool stream = false;
};

namespace ManagedChatRequest {

inline constexpr std::string_view path = "/api/llm/chat";
inline constexpr std::string_view clientVersion = "0.1.0";

// A non-blank override keeps it (untrimmed) with a blank line and the trimmed volatile context
// appended when that is not empty; otherwise no override and the cacheable and volatile
// contexts (as given) joined by a blank line, each left out when empty.
ManagedSystemComposition systemComposition(const std::optional<std::string>& systemPromptOverride,
                                           std::string_view cacheableContext, std::string_view volatileContext);

// "opus" or "sonnet" when the lower-cased identifier contains that word (opus first), else
// "haiku" (also for no identifier).
std::string rungForModelID(const std::optional<std::string>& modelID);

// One tool in the managed form: name and description clamped, risk class, origin, parameters,
// and the server's own input schema when it parses as an object.
nlohmann::json toolDeclaration(const ToolDefinition& tool);

// The message field: the trimmed turn context, a blank line and the message (or the message
// alone), clamped.
std::string messageField(std::string_view userMessage, std::string_view turnContext);

// The whole body. An image whose Base64 text exceeds the cap is refused with imageTooLarge:
// the question is not sent without it.
LLMResult<nlohmann::json> body(const ManagedChatParams& params);

}  // namespace ManagedChatRequest
}  // namespace kestro
