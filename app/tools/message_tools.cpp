/*
 * Checks the arguments of the three iMessage tools, hands them to the Messages bridge and wraps
 * its answer as the tool's result. A blank required argument, or a text over the limit, ends the
 * call with a sentence before the bridge is asked.
 */
#include "app/tools/message_tools.h"

#include "app/tools/tool_environment.h"
#include "core/text/text.h"

#include <charconv>

namespace kestro {

namespace {

ToolExecutionResult fromBridge(ToolCall call, const MessagesBridgeResult& result) {
  return ToolExecutionResult{std::move(call), result.ok, result.humanMessage};
}

}  // namespace

// The handlers capture `this`, so this object must outlive their use in the table. They drop the
// call context.
void MessageTools::registerInto(ToolHandlerTable& table) {
  table.set("read_imessage_from", [this](ToolCall c, ToolCallContext) { return readImessageFrom(std::move(c)); });
  table.set("search_imessage_history", [this](ToolCall c, ToolCallContext) { return searchImessageHistory(std::move(c)); });
  table.set("send_imessage", [this](ToolCall c, ToolCallContext) { return sendImessage(std::move(c)); });
}

std::int64_t MessageTools::searchLimit(std::string_view text) {
  std::string_view digits = text;
  // "+7" becomes "7" and gives 7, "-3" stays and gives -3, while "+-3" and "++3" fall to the
  // default.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes a leading "-" itself, but no "+" and no second sign.
  if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+'))
    return kDefaultSearchLimit;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed: from_chars reports no error for "12a" but stops at the "a", while a
  // number beyond 64 bits is an error.
  if (error != std::errc() || end != digits.data() + digits.size()) return kDefaultSearchLimit;
  return value;
}

QCoro::Task<ToolExecutionResult> MessageTools::readImessageFrom(ToolCall call) {
  const std::string name = ToolEnvironment::trimmedArgument(call, "name");
  if (name.empty()) co_return ToolExecutionResult::failed(std::move(call), "read_imessage_from needs a non-empty 'name'.");
  // The arguments are copied out first, because `call` is moved into the result at the end.
  const MessagesBridgeResult result = co_await bridge_.readLatestInbound(name);
  co_return fromBridge(std::move(call), result);
}

QCoro::Task<ToolExecutionResult> MessageTools::searchImessageHistory(ToolCall call) {
  const std::string name = ToolEnvironment::trimmedArgument(call, "name");
  const std::string query = ToolEnvironment::trimmedArgument(call, "query");
  if (name.empty()) co_return ToolExecutionResult::failed(std::move(call), "search_imessage_history needs a non-empty 'name'.");
  if (query.empty()) {
    co_return ToolExecutionResult::failed(
        std::move(call), "search_imessage_history needs a non-empty 'query' — a few keywords from the message you're looking for.");
  }
  const std::int64_t limit = searchLimit(call.argument("limit"));
  const MessagesBridgeResult result = co_await bridge_.searchHistory(name, query, limit);
  co_return fromBridge(std::move(call), result);
}

QCoro::Task<ToolExecutionResult> MessageTools::sendImessage(ToolCall call) {
  const std::string to = ToolEnvironment::trimmedArgument(call, "to");
  if (to.empty()) co_return ToolExecutionResult::failed(std::move(call), "send_imessage needs a non-empty 'to'.");
  const std::string body = ToolEnvironment::trimmedArgument(call, "text");
  if (body.empty()) co_return ToolExecutionResult::failed(std::move(call), "send_imessage needs a non-empty 'text'.");
  // A message cut short would go out as something the user never said: refuse instead.
  const std::size_t length = text::characterCount(body);
  // Counts characters of the trimmed text: 1000 pass, 1001 are refused. The sentence spells out
  // 1000 itself, so it has to change together with the constant.
  if (length > kMaxMessageCharacters) {
    co_return ToolExecutionResult::failed(std::move(call), "send_imessage 'text' is " + std::to_string(length) +
                                                               " characters; the limit is 1000 — shorten it or send it in parts.");
  }
  // The bridge gets the argument as given, outer spaces and line breaks included; `body` serves
  // only the checks.
  const MessagesBridgeResult result = co_await bridge_.send(to, std::string(call.argument("text")));
  co_return fromBridge(std::move(call), result);
}

}  // namespace kestro
