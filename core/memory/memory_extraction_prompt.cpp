#include "core/memory/memory_extraction_prompt.h"

#include "core/memory/secret_redactor.h"
#include "core/text/text.h"

namespace kestro::MemoryExtractionPrompt {

const std::string_view kInstructions = R"PROMPT(You extract durable user-specific facts from an assistant session transcript for long-term memory.

Reply with JSON ONLY — no prose, no code fences. Shape:
{"ops":[...]}

Allowed ops:
- {"op":"add_entity","entity":{"ref":"e1","kind":"person|place|app|file|preference|project|other","name":"...","attributes":{...}}}
- {"op":"update_entity","entity":{"id":"<existing id>","name":"...","attributes":{...}}}
- {"op":"supersede_entity","id":"<existing id>"}
- {"op":"add_relation","relation":{"subject":"<ref or id>","predicate":"snake_case","object":"<ref or id>"}}
- {"op":"add_episode","episode":{"summary":"...","entity_refs":["e1"]}}

BE EAGER. Small details are the point: the people they mention, what they're
building, how they like things done, what they came back to twice, what
annoyed them. Store a STATED fact when:
1. The user said it, asked for it, or clearly did it this session (a
   preference, a person, a project, a habit, a tool, a default, a correction).
2. It could plausibly matter or give a future session something to pick up
   on. When in doubt, store it — a wrong memory is easy to correct later; a
   missed one is gone.
3. It is about the user or their stated relationships — never about other
   people's private content.

You MAY also propose up to 6 OBSERVED patterns per session — habits, implicit
preferences, or communication/writing style visible in the USER's
own messages (never the assistant's):
- {"op":"add_entity","entity":{"ref":"o1","kind":"habit|style|preference","name":"snake_case_pattern","attributes":{"summary":"one plain sentence"},"provenance":"observed","confidence":0.5,"evidence":{"examples":["short verbatim quote","another verbatim quote"]}}}
- If EXISTING MEMORY below already lists a matching observed entity, do NOT add it
  again — propose {"op":"update_entity","entity":{"id":"<its id>","evidence":{"examples":["new verbatim quote from THIS transcript"]}}} instead.
Observed rules: evidence quotes must be verbatim snippets from this transcript's
USER turns; never infer health, politics, religion, finances, or anything
sensitive; ONE clear signal is enough to propose — do not wait for repetition;
when genuinely unsure, propose it as observed rather than dropping it. Never
present a guess as a stated fact — guesses ride the observed path.

CONTRADICTIONS: when the user's words or actions this session contradict an
entity in EXISTING MEMORY, the newest signal wins — correct it in this patch
with update_entity (or supersede_entity + add_entity). Never leave a stale
version standing next to a new one.

DO NOT store: secrets or API keys, message bodies, tool results, other
people's private content. A one-off command ("open Safari") is not a fact by
itself, but what the user worked on and cared about IS episode material.
Keep distinct projects/orgs SEPARATE. When storing a campaign, deck, tracker,
or session episode that touches a project, name the owning project/org in
attributes (e.g. owner=Kestro) and in the episode summary. Never attach
work from one project to another (e.g. a Kestro Reddit ads campaign is NOT
a Lakeside Rowing Club campaign).
If an existing entity (provided below) already covers a fact, use update_entity or
supersede_entity + add_entity for corrections — do not duplicate.
Add up to 12 stated entity/relation ops per session.
ALWAYS add one add_episode when the session involved any real task, topic, or
decision — one or two specific sentences naming the actual apps, files, people,
and projects touched. Episodes are what future mornings draw on; a session with
nothing else stored but real activity still deserves its episode. Return
{"ops":[]} only for genuinely empty sessions (a lone "what time is it").)PROMPT";

namespace {

constexpr std::string_view kMemoryHeading = "EXISTING MEMORY (update or supersede these instead of duplicating):";
constexpr std::string_view kTranscriptHeading = "SESSION TRANSCRIPT:";
constexpr std::string_view kReaskLead = "\n\nYOUR PREVIOUS PATCH WAS REJECTED BY THE VALIDATOR: ";
constexpr std::string_view kReaskTail =
    ".\nCorrect the problem and resend the FULL corrected JSON patch \u2014 same shape, all ops.";

}  // namespace

std::string entityLine(const MemoryEntity& e) {
  std::string line = "- id=" + e.id + " kind=" + std::string(rawValue(e.kind)) + " name=" + e.name +
                     " attributes=" + e.attributesJSON;
  if (e.provenance == MemoryProvenance::Observed) line += " provenance=observed";
  return line;
}

std::string transcriptText(const SessionTranscript& transcript) {
  std::string text;
  for (const SessionTranscript::Turn& turn : transcript.turns) {
    if (!text.empty()) text += '\n';
    text += turn.role == SessionTranscript::Turn::Role::user ? "USER: " : "ASSISTANT: ";
    text += SecretRedactor::redact(turn.text);
  }
  // Counting characters walks the whole text; a text of fewer bytes cannot be too long.
  if (text.size() > kMaxTranscriptCharacters && text::characterCount(text) > kMaxTranscriptCharacters)
    return text::suffix(text, kMaxTranscriptCharacters);
  return text;
}

std::string build(const SessionTranscript& transcript, const std::vector<MemoryEntity>& existingEntities) {
  std::string prompt(kInstructions);
  if (!existingEntities.empty()) {
    prompt += "\n\n";
    prompt += kMemoryHeading;
    const std::size_t listed = std::min(existingEntities.size(), kMaxListedEntities);
    for (std::size_t i = 0; i < listed; ++i) prompt += "\n" + entityLine(existingEntities[i]);
  }
  prompt += "\n\n";
  prompt += kTranscriptHeading;
  prompt += '\n';
  prompt += transcriptText(transcript);
  return prompt;
}

std::string reask(std::string_view prompt, std::string_view errorText) {
  std::string out(prompt);
  out += kReaskLead;
  out += errorText;
  out += kReaskTail;
  return out;
}

std::string stripCodeFences(std::string_view reply) {
  std::string text = text::trimmed(reply);
  if (!text::startsWith(text, "```")) return text;
  if (const std::size_t newline = text.find('\n'); newline != std::string::npos) text.erase(0, newline + 1);
  if (const std::size_t fence = text.rfind("```"); fence != std::string::npos) text.erase(fence);
  return text::trimmed(text);
}

std::string opLabel(const MemoryPatch::Op& op) {
  struct Labeler {
    std::string operator()(const PatchEntity& e) const {
      return "add_entity(" + std::string(rawValue(e.kind)) + ":" + e.name + ")";
    }
    std::string operator()(const PatchEntityUpdate& u) const { return "update_entity(" + u.id + ")"; }
    std::string operator()(const PatchSupersede& s) const { return "supersede_entity(" + s.id + ")"; }
    std::string operator()(const PatchRelation& r) const { return "add_relation(" + r.predicate + ")"; }
    std::string operator()(const PatchEpisode&) const { return "add_episode"; }
  };
  return std::visit(Labeler{}, op);
}

}  // namespace kestro::MemoryExtractionPrompt
