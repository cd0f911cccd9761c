/*
 * Maps a chat endpoint's host to a small JSON object by searching its lowercased text for known
 * fragments; the first branch that matches decides the entries.
 */
#include "core/spend/qwen_thinking.h"

#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro {

nlohmann::json QwenThinking::disableEntries(const std::optional<std::string>& host) {
  // An explicit object is needed because a default-constructed json value is null, not {}.
  nlohmann::json entries = nlohmann::json::object();
  if (!host) return entries;
  const std::string lower = text::lowercased(*host);
  if (text::contains(lower, "openrouter.ai")) {
    entries["reasoning"] = {{"enabled", false}};
  } else if (text::contains(lower, "dashscope") || text::contains(lower, "aliyuncs.com")) {
    entries["enable_thinking"] = false;
  }
  return entries;
}

}  // namespace kestro
