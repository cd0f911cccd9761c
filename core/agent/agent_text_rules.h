#pragma once
// Small text rules of a delegated run: whether the user only said "continue", the key and the
// spoken-style label of a tool failure, the readable form of a tool name and the progress text
// shown while a tool runs. Pure; every input, the empty text included, has an answer.
// "Characters" are user-perceived characters; case mapping is Unicode's full mapping.

#include <string>
#include <string_view>
#include <unordered_set>

namespace kestro::AgentTextRules {

// "continue", "continue please", "please continue", "keep going", "keep going please",
// "carry on", "resume", "go on", "keep at it", "keep answering", "keep it up", "yes continue".
const std::unordered_set<std::string>& continuationPhrases();
// The lower-cased text, cut into words at every character that is not a letter (digits,
// punctuation, apostrophes and emoji separate too), joined with single spaces, is one of the
// phrases: "Keep going, please!", "continue2" and "carry-on" are; "OK continue" is not.
bool isContinuationPhrase(std::string_view text);
// tool + "|" + the first 80 characters of the lower-cased message: repeated failures of one tool
// with the same message (ignoring case) share a key.
std::string failureKey(std::string_view tool, std::string_view message);
// Every "mcp__" removed, every "__" then every "_" made a space, lower-cased:
// "mcp__gmail__send_email" -> "gmail send email".
std::string plainToolName(std::string_view name);
// "Hit a snag with " + plainToolName + " — " + the message's first non-empty line (the whole
// message when it has none), cut to 90 characters + "…" when longer; a line written for the model
// (ToolFailureWording) reads `kWorkingAround` instead.
inline constexpr std::string_view kWorkingAround = "working around it\u2026";
std::string failureLabel(std::string_view tool, std::string_view message);
// The text shown while the tool runs ("Reading your screen…", "Working on it — gmail send
// email…").
std::string progressLabel(std::string_view toolName);

}  // namespace kestro::AgentTextRules
