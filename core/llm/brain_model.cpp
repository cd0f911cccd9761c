/*
 * Translates the model and access-mode enums to their stored texts, model identifiers and picker
 * wording, and back. Each text comes from a switch over the enum. The way back tries every value
 * of the matching list and compares its raw text, so both directions share one spelling.
 */
#include "core/llm/brain_model.h"

#include "core/text/text.h"

namespace kestro {

std::optional<BrainModel> brainModelFromRaw(std::string_view raw) {
  // A new model needs its entry in this list as well as a case in rawValue(); without the entry
  // its stored text would not be recognised.
  for (BrainModel model : kAllBrainModels)
    if (rawValue(model) == raw) return model;
  return std::nullopt;
}

std::string_view rawValue(BrainModel model) {
  switch (model) {
    case BrainModel::sonnet: return "sonnet";
    case BrainModel::opus: return "opus";
    case BrainModel::haiku: return "haiku";
  }
  // Reached only by a value outside the enum, such as a bad cast. Here and in modelID() it falls
  // back to haiku, so the two stay consistent.
  return "haiku";
}

std::string_view modelID(BrainModel model) {
  switch (model) {
    case BrainModel::sonnet: return "claude-sonnet-5";
    case BrainModel::opus: return "claude-opus-4-8";
    case BrainModel::haiku: return "claude-haiku-4-5";
  }
  return "claude-haiku-4-5";
}

std::string_view displayName(BrainModel model) {
  switch (model) {
    case BrainModel::sonnet: return "Sonnet \u2014 balanced";
    case BrainModel::opus: return "Opus \u2014 most accurate";
    case BrainModel::haiku: return "Haiku \u2014 cheapest (recommended)";
  }
  return "";
}

std::string_view blurb(BrainModel model) {
  switch (model) {
    case BrainModel::sonnet:
      return "Strong at everything, and the best cost/quality balance \u2014 most tasks cost cents.";
    case BrainModel::opus:
      return "Sharpest reasoning for hard tasks (thinks before acting), but roughly 2\u20133\u00d7 the cost "
             "per task. Your budgets still cap the total.";
    case BrainModel::haiku:
      return "The default. Cheapest and fastest, best for simple chat and lookups. Less reliable at "
             "clicking through things on screen \u2014 keep \u201cStronger model for real tasks\u201d on "
             "if you use Kestro to click through things.";
  }
  return "";
}

bool effortSupportedForModelID(std::string_view modelID) {
  const std::string id = text::lowercased(modelID);
  // These names are searched for anywhere in the identifier, so a dated one such as
  // "claude-sonnet-4-5-20250929" matches too.
  if (text::contains(id, "haiku") || text::contains(id, "sonnet-4-5") || text::contains(id, "sonnet-4-0"))
    return false;
  // Only the beginning counts here: "claude-3-7-sonnet" is refused, while "claude-opus-4-8" and an
  // empty identifier pass.
  return !text::startsWith(id, "claude-3") && !text::startsWith(id, "claude-2");
}

std::optional<LLMAccessMode> llmAccessModeFromRaw(std::string_view raw) {
  for (LLMAccessMode mode : kAllLLMAccessModes)
    if (rawValue(mode) == raw) return mode;
  return std::nullopt;
}

std::string_view rawValue(LLMAccessMode mode) {
  switch (mode) {
    case LLMAccessMode::kestroManaged: return "kestro_managed";
    case LLMAccessMode::bringYourOwnKey: return "byok";
  }
  // A value outside the enum reads as the managed mode, which is also the default.
  return "kestro_managed";
}

std::string_view title(LLMAccessMode mode) {
  switch (mode) {
    case LLMAccessMode::kestroManaged: return "Kestro account";
    case LLMAccessMode::bringYourOwnKey: return "Bring your own key";
  }
  return "";
}

std::string_view blurb(LLMAccessMode mode) {
  switch (mode) {
    case LLMAccessMode::kestroManaged:
      return "Kestro runs the model calls for your signed-in account.";
    case LLMAccessMode::bringYourOwnKey:
      // Managed access is the default, and only an Anthropic key can serve the brain.
      return "Paste your own Anthropic API key. It stays in this computer's keyring.";
  }
  return "";
}

}  // namespace kestro
