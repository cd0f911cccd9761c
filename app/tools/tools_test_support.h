#pragma once
// Fakes shared by the tool tests: the MCP registry's call and the integration tool memory.

#include "app/tools/connected_app_calls.h"
#include "core/text/regex.h"
#include "core/text/text.h"

#include <deque>
#include <set>

namespace kestro::testing {

class FakeMcpInvoker final : public McpToolInvoker {
 public:
  QCoro::Task<McpInvokeResult> invoke(ToolCall call, CancellationToken cancel) override {
    calls.push_back(call);
    if (hold) {
      // A server that answers only a withdrawal, as a slow one would be cut short.
      co_await cancel.cancelled();
      ++withdrawn;
      co_return McpInvokeResult(McpInvokeError{McpInvokeError::Kind::cancelled, {}, 0});
    }
    if (auto it = byOriginal.find(call.origin.original); it != byOriginal.end()) co_return it->second;
    if (!queued.empty()) {
      McpInvokeResult next = queued.front();
      queued.pop_front();
      co_return next;
    }
    co_return McpInvokeResult(std::string("ok"));
  }
  std::vector<ToolCall> calls;
  std::deque<McpInvokeResult> queued;
  std::map<std::string, McpInvokeResult> byOriginal;  // answers by the tool's own name
  bool hold = false;  // every call waits until its token is cancelled
  int withdrawn = 0;
};

// Slugs are upper-case words with underscores ("GMAIL_SEND_EMAIL").
class FakeIntegrationMemory final : public IntegrationToolMemory {
 public:
  bool needsSchemaFetch(std::string_view slug) override {
    const std::string s = text::uppercased(slug);
    return !fetched.count(s) && !ran.count(s);
  }
  void observe(std::string_view toolName, std::optional<std::string> url, std::string_view resultText,
               bool success) override {
    observed.push_back({std::string(toolName), std::move(url), std::string(resultText), success});
  }
  std::vector<std::string> extractRequestedSlugs(std::string_view argumentsText) override { return slugsIn(argumentsText); }
  void markSchemaFetched(const std::vector<std::string>& slugs) override {
    for (const auto& s : slugs) fetched.insert(text::uppercased(s));
  }
  void recordSchemaText(const std::vector<std::string>& slugs, std::string_view schemaText) override {
    for (const auto& s : slugs) schemaTexts[text::uppercased(s)] = std::string(schemaText);
  }
  std::vector<std::string> slugsNeedingSchemas(std::string_view resultText) override {
    std::vector<std::string> out;
    for (const auto& s : slugsIn(resultText)) {
      if (needsSchemaFetch(s)) out.push_back(s);
    }
    return out;
  }

  static std::vector<std::string> slugsIn(std::string_view text) {
    static const text::Regex slug(R"(\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\b)");
    std::vector<std::string> out;
    for (const auto& m : slug.allMatches(text)) {
      if (m.text.rfind("COMPOSIO_", 0) == 0) continue;
      if (std::find(out.begin(), out.end(), m.text) == out.end()) out.push_back(m.text);
    }
    return out;
  }

  struct Observation {
    std::string toolName;
    std::optional<std::string> url;
    std::string resultText;
    bool success;
  };
  std::set<std::string> fetched, ran;
  std::map<std::string, std::string> schemaTexts;
  std::vector<Observation> observed;
};

}  // namespace kestro::testing
