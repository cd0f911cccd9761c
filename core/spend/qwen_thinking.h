#pragma once
// The request-body entries that switch a Qwen model's thinking off, in the form the host of an
// OpenAI-compatible chat endpoint expects. The caller merges them into the top level of its
// JSON request body.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kestro {

class QwenThinking {
 public:
  // A JSON object: {"reasoning": {"enabled": false}} for OpenRouter hosts,
  // {"enable_thinking": false} for Alibaba Cloud's model service (DashScope), and an empty
  // object for any other host or no host. The host is matched caselessly by substring.
  static nlohmann::json disableEntries(const std::optional<std::string>& host);
};

}  // namespace kestro
