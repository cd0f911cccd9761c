#pragma once
// read_imessage_from, search_imessage_history and send_imessage: the bodies check and shape the
// arguments; the Messages bridge does the work and its answer becomes the tool's result.

#include "app/automation/messages_bridge.h"
#include "app/tools/tool_handler_table.h"

#include <cstdint>
#include <string_view>

namespace kestro {

class MessageTools {
 public:
  // Characters of a message at most; a longer text is refused, never cut.
  static constexpr std::size_t kMaxMessageCharacters = 1000;
  static constexpr std::int64_t kDefaultSearchLimit = 5;

  explicit MessageTools(MessagesBridge& bridge) : bridge_(bridge) {}
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> readImessageFrom(ToolCall call);
  QCoro::Task<ToolExecutionResult> searchImessageHistory(ToolCall call);
  QCoro::Task<ToolExecutionResult> sendImessage(ToolCall call);

  // An optional "+" or "-" and decimal digits, nothing else, within 64 bits; else the default.
  static std::int64_t searchLimit(std::string_view text);

 private:
  MessagesBridge& bridge_;
};

}  // namespace kestro
