#include "core/tools/tool_output_budget.h"

#include "core/text/text.h"

namespace kestro::ToolOutputBudget {

std::string clip(std::string_view text, std::int64_t limit) {
  // Every character takes at least one byte: a text no longer in bytes than the limit fits
  // without counting.
  if (limit < 1 || text.size() <= static_cast<std::uint64_t>(limit)) return std::string(text);
  const auto count = static_cast<std::int64_t>(kestro::text::characterCount(text));
  if (count <= limit) return std::string(text);
  const std::int64_t head = (4 * limit) / 5;
  const std::int64_t tail = limit - head;
  std::string result = kestro::text::prefix(text, static_cast<std::size_t>(head));
  result += "\n\u2026[truncated ";
  result += std::to_string(count - limit);
  result += " of ";
  result += std::to_string(count);
  result += " characters]\u2026\n";
  result += kestro::text::suffix(text, static_cast<std::size_t>(tail));
  return result;
}

}  // namespace kestro::ToolOutputBudget
