#pragma once
// The texts of memory extraction: what the model is told, how the stored facts and the session
// are shown to it, how a rejected patch is sent back, and how its reply is read. Every turn of
// the session passes through SecretRedactor first, so credentials never reach the model.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory_patch.h"
#include "core/memory/memory_records.h"
#include "core/memory/session_transcript.h"

namespace kestro::MemoryExtractionPrompt {

// The batch call's system prompt.
inline constexpr std::string_view kSystemPrompt =
    "You are a precise data-extraction engine, not a conversational assistant. Follow the instructions in the "
    "user message exactly and reply with raw JSON only \u2014 never prose, apologies, greetings, or code fences.";
// The first block of every prompt.
extern const std::string_view kInstructions;

inline constexpr std::size_t kMaxListedEntities = 50;
inline constexpr std::size_t kMaxTranscriptCharacters = 24'000;

// "- id=<id> kind=<kind> name=<name> attributes=<json>[ provenance=observed]", unescaped.
std::string entityLine(const MemoryEntity& entity);
// "USER: …" and "ASSISTANT: …" lines, each turn redacted; only the last 24,000 characters
// when longer, so the first line may start mid-turn.
std::string transcriptText(const SessionTranscript& transcript);
// The instructions, then (when any fact is stored) the first 50 facts under their heading,
// then the transcript under its heading; blocks joined by one empty line.
std::string build(const SessionTranscript& transcript, const std::vector<MemoryEntity>& existingEntities);
// The prompt with the validator's complaint and the request to send the whole patch again.
std::string reask(std::string_view prompt, std::string_view errorText);
// The reply without a surrounding Markdown code fence (and its language tag), trimmed.
std::string stripCodeFences(std::string_view reply);
// The label of an op in a diagnostic receipt: "add_entity(person:Ann)", "update_entity(<id>)",
// "supersede_entity(<id>)", "add_relation(<predicate>)", "add_episode".
std::string opLabel(const MemoryPatch::Op& op);

}  // namespace kestro::MemoryExtractionPrompt
