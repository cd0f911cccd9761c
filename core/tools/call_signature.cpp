#include "core/tools/call_signature.h"

#include <algorithm>
#include <vector>

#include "core/text/text.h"

namespace kestro {

std::string callSignature(const ToolCall& call) {
  std::vector<std::string> entries;
  entries.reserve(call.arguments.size());
  for (const auto& [key, value] : call.arguments) {
    std::string trimmedKey = text::trimmed(key);
    if (trimmedKey == "snapshot_id") continue;
    entries.push_back(trimmedKey + "=" + text::trimmed(value));
  }
  std::sort(entries.begin(), entries.end());
  return call.name + "(" + text::join(entries, "&") + ")";
}

}  // namespace kestro
