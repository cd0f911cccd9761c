/*
 * Runs a tool call through the MCP invoker and, for integration calls, wraps it in checks that
 * read and update the tool memory. A batch is checked against the memory before it is sent; after
 * a reply, the memory is updated and search results may gain schemas. fetchSchemasInline serves
 * both the refusal and the search path by sending a second call to the same server. The memory
 * links separate calls: what one schema fetch marks decides whether a later batch passes.
 */
#include "app/tools/connected_app_calls.h"

#include "core/json/json.h"
#include "core/text/regex.h"
#include "core/text/text.h"
#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_output_budget.h"

#include <nlohmann/json.hpp>

namespace kestro {

namespace {

// Limit given to ToolOutputBudget::clip for schema text that is recorded or added to a message.
// The reply to a schema call the model made itself is returned unclipped.
constexpr std::int64_t kSchemaClip = 6000;

// The search is case-sensitive, so the name must already be uppercased and the part written in
// capitals.
bool nameHas(const std::string& upperName, std::string_view part) { return upperName.find(part) != std::string::npos; }

// Keeps a missing argument apart from an empty one: no "url" gives nullopt, while "url" set to ""
// gives an empty string.
std::optional<std::string> urlArgument(const ToolCall& call) {
  const auto it = call.arguments.find("url");
  if (it == call.arguments.end()) return std::nullopt;
  return it->second;
}

// Scans the raw text for flags instead of parsing it, accepting both "successful" and
// "successfull" in any case. A single true anywhere outweighs every false, so one true and one
// false is not a total failure. A text with no flag at all is not one either.
bool allSubToolsFailed(std::string_view text) {
  static const text::Regex succeeded(R"("successfull?"\s*:\s*true)", text::Regex::CaseInsensitive);
  static const text::Regex failed(R"("successfull?"\s*:\s*false)", text::Regex::CaseInsensitive);
  return !succeeded.search(text) && failed.search(text);
}

}  // namespace

// All three are kept as references and used across suspension points, so they must outlive this
// object and every task it has started.
ConnectedAppCalls::ConnectedAppCalls(McpToolInvoker& invoker, IntegrationToolMemory& memory,
                                     RuntimeToolRegistry& registry)
    : invoker_(invoker), memory_(memory), registry_(registry) {}

// What error.text holds depends on the kind. Timeout and cancelled ignore it and name the call
// instead, so the call must still be intact here.
std::string ConnectedAppCalls::errorMessage(const McpInvokeError& error, const ToolCall& call) {
  using Kind = McpInvokeError::Kind;
  switch (error.kind) {
    case Kind::unknownTool: return "Unknown MCP tool '" + error.text + "'.";
    case Kind::serverNotConnected: return "MCP server '" + error.text + "' isn't connected.";
    case Kind::rpc: return "MCP error " + std::to_string(error.code) + ": " + error.text;
    case Kind::other: return error.text;
    case Kind::nonMCPCall: return "Internal: .mcp origin missing on call.";
    case Kind::timeout: return "MCP tool '" + call.name + "' timed out.";
    case Kind::unexpected: return error.text;
    case Kind::cancelled: return "MCP tool '" + call.name + "' was cancelled.";
  }
  // Reached only by a value outside the enumerators. With no default label above, a compiler can
  // warn when a new kind is left unhandled.
  return error.text;
}

// The first property whose name contains "slug" in any case settles the answer, even if its type
// is missing or odd; later ones are not tried. With "zeta" and "slugs" of type ["array","null"],
// the result is {"slugs", true}. A schema that is absent, unparsable or without such a property
// gives "tool_slugs" as plain text.
ConnectedAppCalls::SlugArgument ConnectedAppCalls::slugArgument(const std::optional<std::string>& schemaJSON) {
  const SlugArgument fallback{"tool_slugs", false};
  if (!schemaJSON || !text::isValidUtf8(*schemaJSON)) return fallback;
  const auto schema = json::parseObject(*schemaJSON);
  if (!schema) return fallback;
  const auto properties = schema->find("properties");
  if (properties == schema->end() || !properties->is_object()) return fallback;
  // nlohmann's object keeps its keys sorted, so the first match is the first in ascending order.
  for (const auto& [name, property] : properties->items()) {
    if (text::lowercased(name).find("slug") == std::string::npos) continue;
    if (!property.is_object()) return {name, false};
    const auto type = property.find("type");
    if (type == property.end()) return {name, false};
    if (type->is_string()) return {name, type->get<std::string>() == "array"};
    // JSON Schema allows a list of types, and "array" anywhere in it means a list is accepted.
    if (type->is_array()) {
      for (const auto& t : *type) {
        if (t.is_string() && t.get<std::string>() == "array") return {name, true};
      }
    }
    return {name, false};
  }
  return fallback;
}

// Every way of failing gives nullopt, so callers need one fallback only. The parameters are taken
// by value because the coroutine still needs them after it resumes. The near call supplies the
// server to ask and the stem of the new call's id.
QCoro::Task<std::optional<std::string>> ConnectedAppCalls::fetchSchemasInline(std::vector<std::string> slugs,
                                                                              ToolCall near, CancellationToken cancel) {
  if (!near.origin.isMcp() || slugs.empty() || cancel.isCancelled()) co_return std::nullopt;
  std::optional<ToolDefinition> schemaTool;
  for (const auto& definition : registry_.snapshot()) {
    // Another server may offer a tool with the same original name, so the server id has to match
    // too.
    if (definition.origin.isMcp() && definition.origin.serverID == near.origin.serverID &&
        text::uppercased(definition.origin.original) == "COMPOSIO_GET_TOOL_SCHEMAS") {
      schemaTool = definition;
      break;
    }
  }
  if (!schemaTool) co_return std::nullopt;

  const SlugArgument argument = slugArgument(schemaTool->rawInputSchemaJSON);
  std::string value;
  // Arguments travel as strings, so a list is written as JSON text: A_X and B_Y become
  // ["A_X","B_Y"], or A_X,B_Y when the tool takes plain text.
  if (argument.isArray) {
    std::vector<std::string> quoted;
    for (const auto& slug : slugs) quoted.push_back("\"" + slug + "\"");
    value = "[" + text::join(quoted, ",") + "]";
  } else {
    value = text::join(slugs, ",");
  }
  ToolCall schemaCall(near.id + "-schemas", schemaTool->name, {{argument.name, value}}, schemaTool->origin, std::nullopt);
  const McpInvokeResult reply = co_await invoker_.invoke(schemaCall, cancel);
  const auto* replyText = std::get_if<std::string>(&reply);
  if (!replyText) co_return std::nullopt;

  // Only actions the reply names count as fetched. If three were asked for and two are named, the
  // third is not marked.
  const std::string upperReply = text::uppercased(*replyText);
  std::vector<std::string> kept;
  for (const auto& slug : slugs) {
    if (upperReply.find(text::uppercased(slug)) != std::string::npos) kept.push_back(slug);
  }
  // A reply naming none of them is treated as a failed fetch and leaves the memory untouched.
  if (kept.empty()) co_return std::nullopt;
  memory_.observe(schemaTool->name, std::nullopt, *replyText, true);
  memory_.markSchemaFetched(kept);
  std::string clipped = ToolOutputBudget::clip(*replyText, kSchemaClip);
  memory_.recordSchemaText(kept, clipped);
  co_return clipped;
}

// Each exit moves the call into its result, so whatever is read from it must be read before that.
QCoro::Task<ToolExecutionResult> ConnectedAppCalls::execute(ToolCall call, CancellationToken cancel) {
  const std::string upperName = text::uppercased(call.name);
  const bool integration = nameHas(upperName, "COMPOSIO");

  // 1. A batch may only run actions whose arguments were built from a schema the model saw.
  if (nameHas(upperName, "COMPOSIO_MULTI_EXECUTE")) {
    // Stays empty when the memory knows every action or the gate finds none in the call; the batch
    // is then sent.
    std::vector<std::string> missing;
    for (const auto& slug : ToolExecutionGate::composioExecuteSlugs(call)) {
      if (memory_.needsSchemaFetch(slug)) missing.push_back(slug);
    }
    if (!missing.empty()) {
      const std::string joined = text::join(missing, ", ");
      const std::optional<std::string> schemas = co_await fetchSchemasInline(missing, call, cancel);
      if (schemas) {
        // Failed even though the schemas arrived, because the batch itself was not sent and the
        // model has to issue it again.
        co_return ToolExecutionResult::failed(
            std::move(call),
            "Schema check: arguments for " + joined +
                " were guessed before their schema was seen. The schemas have been fetched FOR you below — re-run "
                "COMPOSIO_MULTI_EXECUTE_TOOL now with arguments built from them. Do NOT call "
                "COMPOSIO_GET_TOOL_SCHEMAS.\n\n" +
                *schemas);
      }
      co_return ToolExecutionResult::failed(
          std::move(call),
          "Schema check: you have not fetched the argument schema for " + joined +
              " and it has never run successfully. Call COMPOSIO_GET_TOOL_SCHEMAS with these tool slugs first, read "
              "the required fields, then re-run COMPOSIO_MULTI_EXECUTE_TOOL with arguments built from the schema. Do "
              "not guess arguments.");
    }
  }

  // 2. The call itself.
  const McpInvokeResult reply = co_await invoker_.invoke(call, cancel);
  if (const auto* error = std::get_if<McpInvokeError>(&reply)) {
    // Built before the next statement moves the call away, since some messages quote its name.
    std::string message = errorMessage(*error, call);
    co_return ToolExecutionResult::failed(std::move(call), std::move(message));
  }
  std::string resultText = std::get<std::string>(reply);
  // Results from other servers go back untouched and teach the memory nothing.
  if (!integration) co_return ToolExecutionResult::succeeded(std::move(call), std::move(resultText));

  // 3. What the integration memory learns, and the steering that follows.
  if (nameHas(upperName, "MULTI_EXECUTE") && allSubToolsFailed(resultText)) {
    memory_.observe(call.name, urlArgument(call), resultText, false);
    co_return ToolExecutionResult::failed(
        std::move(call),
        "(ALL sub-tools in this batch FAILED — nothing was executed. Read the per-tool errors below; fix the "
        "arguments or take another route, and do NOT tell the user this action happened. If a failure says the "
        "tool_slug is unknown or missing, run COMPOSIO_SEARCH_TOOLS to re-discover the right one.)\n" +
            resultText);
  }
  // Partly successful batches and replies without flags are recorded as successes too.
  memory_.observe(call.name, urlArgument(call), resultText, true);

  if (nameHas(upperName, "COMPOSIO_GET_TOOL_SCHEMAS")) {
    std::string argumentText;
    // Without the raw JSON, the argument values alone are joined with spaces, which is enough to
    // find action names in them.
    if (call.rawArgumentsJSON) {
      argumentText = *call.rawArgumentsJSON;
    } else {
      std::vector<std::string> values;
      for (const auto& [name, value] : call.arguments) values.push_back(value);
      argumentText = text::join(values, " ");
    }
    const std::vector<std::string> requested = memory_.extractRequestedSlugs(argumentText);
    // Unlike fetchSchemasInline, this marks every requested action, named in the reply or not;
    // only the named ones get a text recorded below.
    memory_.markSchemaFetched(requested);
    const std::string upperResult = text::uppercased(resultText);
    std::vector<std::string> mentioned;
    for (const auto& slug : requested) {
      if (upperResult.find(text::uppercased(slug)) != std::string::npos) mentioned.push_back(slug);
    }
    if (!mentioned.empty()) memory_.recordSchemaText(mentioned, ToolOutputBudget::clip(resultText, kSchemaClip));
  }

  if (nameHas(upperName, "COMPOSIO_SEARCH_TOOLS")) {
    std::vector<std::string> needing = memory_.slugsNeedingSchemas(resultText);
    // Limits the prefetch to the first three in the order given. A later action is still caught by
    // the batch check if the model runs it unseen.
    if (needing.size() > 3) needing.resize(3);
    if (!needing.empty()) {
      const std::string joined = text::join(needing, ", ");
      const std::optional<std::string> schemas = co_await fetchSchemasInline(needing, call, cancel);
      // A failed prefetch is not an error: the search result goes back as it came.
      if (schemas) {
        resultText += "\n\n(Schemas for " + joined +
                      " were prefetched below — run COMPOSIO_MULTI_EXECUTE_TOOL directly with arguments built from "
                      "them. Do NOT call COMPOSIO_GET_TOOL_SCHEMAS.)\n\n" +
                      *schemas;
      }
    }
  }
  co_return ToolExecutionResult::succeeded(std::move(call), std::move(resultText));
}

}  // namespace kestro
