/*
 * Translates between Kestro and the coding agent's command line without starting a process itself.
 * One side builds the argument list; the other takes the output line by line and turns each line
 * into a progress event, a result event or one to ignore. A result event is then passed to
 * `outcome`, which settles how the run ended and what text it leaves. Nothing is remembered
 * between lines, so the caller has to keep the result event until the process ends.
 */
#include "core/threads/coding_agent_protocol.h"

#include <nlohmann/json.hpp>

#include "core/text/text.h"
#include "core/threads/background_run.h"

namespace kestro::CodingAgent {

std::string launchFailedText(std::string_view description) {
  return "Couldn't launch the coding agent: " + std::string(description);
}

std::string exitedWithoutResultText(int status) {
  return "The coding agent exited (status " + std::to_string(status) + ") without a result.";
}

const std::vector<std::string>& allowedTools() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. Each entry is a single argument, spaces included.
  static const std::vector<std::string> tools{
      "Read",           "Edit",          "Write",           "Glob",          "Grep",         "Bash(node *)",
      "Bash(npm *)",    "Bash(npx *)",   "Bash(python3 *)", "Bash(git *)",   "Bash(curl *)", "Bash(mkdir *)",
      "Bash(ls *)",     "Bash(cat *)",   "Bash(mv *)",      "Bash(cp *)"};
  return tools;
}

std::vector<std::string> buildArguments(std::string_view prompt, double budgetUSD) {
  // The prompt has to follow "-p" directly. A budget of 0.10 or less, zero and negatives included,
  // is sent as "0.10", and 2.5 is sent as "2.50".
  std::vector<std::string> arguments{"-p",
                                     std::string(prompt),
                                     "--bare",
                                     "--output-format",
                                     "stream-json",
                                     "--verbose",
                                     "--max-turns",
                                     std::to_string(maxTurns),
                                     "--max-budget-usd",
                                     text::fixedDecimals(budgetUSD <= 0.1 ? 0.1 : budgetUSD, 2),
                                     "--model",
                                     "sonnet",
                                     "--no-session-persistence",
                                     "--allowedTools"};
  // The permissions are the values of "--allowedTools", which is why that option ends the fixed
  // part. A new option belongs before it, not after this loop.
  for (const std::string& tool : allowedTools()) arguments.push_back(tool);
  return arguments;
}

// Every early return hands back the event as it stands, which until a usable block or a result is
// found means kind `other`. Malformed output is therefore ignored and doesn't end the run.
StreamEvent parseStreamLine(std::string_view line) {
  StreamEvent event;
  // With exceptions turned off, a line that is not valid JSON yields a discarded value, which
  // fails the object test below.
  const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object()) return event;
  const auto type = json.find("type");
  if (type == json.end() || !type->is_string()) return event;
  if (*type == "assistant") {
    const auto message = json.find("message");
    if (message == json.end() || !message->is_object()) return event;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_array()) return event;
    // Checked for the whole list before any block is used: a single entry that is not an object
    // discards the line, even if a good text block comes before it.
    for (const nlohmann::json& block : *content) {
      if (!block.is_object()) return event;
    }
    // The first usable block decides the label and the rest are not read. Blank text and blocks of
    // other types are passed over, so blank text followed by a `Read` tool use gives "Reading the
    // project…".
    for (const nlohmann::json& block : *content) {
      const auto blockType = block.find("type");
      if (blockType == block.end() || !blockType->is_string()) continue;
      if (*blockType == "text") {
        const auto textValue = block.find("text");
        if (textValue == block.end() || !textValue->is_string()) continue;
        const std::string& said = textValue->get_ref<const std::string&>();
        if (text::trimmed(said).empty()) continue;
        event.kind = StreamEvent::Kind::progress;
        event.label = text::prefix(said, 120);
        return event;
      }
      if (*blockType == "tool_use") {
        const auto name = block.find("name");
        if (name == block.end() || !name->is_string()) continue;
        event.kind = StreamEvent::Kind::progress;
        event.label = progressLabel(name->get_ref<const std::string&>());
        return event;
      }
    }
    return event;
  }
  if (*type == "result") {
    event.kind = StreamEvent::Kind::result;
    const auto subtype = json.find("subtype");
    // A missing or non-string subtype becomes "unknown", which is not a success and ends as failed
    // in `outcome`.
    event.subtype = subtype != json.end() && subtype->is_string() ? subtype->get<std::string>() : "unknown";
    event.success = event.subtype == "success";
    // The remaining fields are optional: one that is absent or of the wrong type keeps its
    // default, empty text or 0, and the line still counts as a result.
    const auto result = json.find("result");
    if (result != json.end() && result->is_string()) event.text = result->get<std::string>();
    const auto cost = json.find("total_cost_usd");
    if (cost != json.end() && cost->is_number()) event.costUSD = cost->get<double>();
    const auto turns = json.find("num_turns");
    if (turns != json.end() && turns->is_number_integer()) event.turns = turns->get<int>();
    return event;
  }
  return event;
}

// Matches whole, case-sensitive tool names, so a tool not listed here gets the neutral label.
std::string progressLabel(std::string_view toolName) {
  if (toolName == "Write" || toolName == "Edit") return "Writing code\u2026";
  if (toolName == "Read" || toolName == "Glob" || toolName == "Grep") return "Reading the project\u2026";
  if (toolName == "Bash") return "Running a build step\u2026";
  return "Working\u2026";
}

// Running out of turns or budget is a stop and not a failure: a subtype such as "error_max_turns"
// contains "max_turns" and gives `stopped`. Success is tested first, and whatever matches neither
// is `failed`.
RunOutcome outcome(const StreamEvent& result) {
  RunOutcome out;
  if (result.success) out.status = RunOutcome::Status::finished;
  else if (text::contains(result.subtype, "max_turns") || text::contains(result.subtype, "budget"))
    out.status = RunOutcome::Status::stopped;
  else out.status = RunOutcome::Status::failed;
  // The result text is never empty: without a summary it names the subtype, so the user can still
  // see how the run ended.
  out.resultText = !result.text.empty()
                       ? result.text
                       : "(no summary from the coding agent \u2014 subtype " + result.subtype + ")";
  out.costUSD = result.costUSD;
  out.turns = result.turns;
  return out;
}

const std::vector<std::string>& artifactCandidates() {
  // The order is the preference: build output in `dist` or `build` comes before an `index.html` at
  // the top of the project, which may be only the source page.
  static const std::vector<std::string> candidates{"dist/index.html", "build/index.html", "index.html",
                                                   "public/index.html"};
  return candidates;
}

}  // namespace kestro::CodingAgent
