/*
 * Pins the texts that are stored in preferences or sent to the service, and the rule for which
 * models take an effort setting. A changed raw text would make settings that users have already
 * saved unreadable.
 */
#include "core/llm/brain_model.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(BrainModel, RawValuesRoundTripExactlyAndMapToOneModelId) {
  struct Row {
    BrainModel model;
    const char* raw;
    const char* id;
    bool effort;
  };
  const Row rows[] = {{BrainModel::sonnet, "sonnet", "claude-sonnet-5", true},
                      {BrainModel::opus, "opus", "claude-opus-4-8", true},
                      {BrainModel::haiku, "haiku", "claude-haiku-4-5", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(rawValue(row.model), row.raw);
    EXPECT_EQ(brainModelFromRaw(row.raw), row.model);
    EXPECT_EQ(modelID(row.model), row.id);
    // Goes through modelID(), so giving a model a new identifier also tests whether the effort
    // rule still fits it.
    EXPECT_EQ(effortSupportedForModelID(modelID(row.model)), row.effort) << row.id;
  }
  // Neither case nor blank space is forgiven, and a full model identifier is not a raw value.
  for (const char* bad : {"Sonnet", "OPUS", " haiku", "", "claude-haiku-4-5"})
    EXPECT_FALSE(brainModelFromRaw(bad)) << bad;
  EXPECT_EQ(displayName(BrainModel::haiku), "Haiku \u2014 cheapest (recommended)");
}

TEST(BrainModel, EffortSupportFollowsTheFamilyRules) {
  // Covers dated and upper-case identifiers, and the default of true for unknown or empty ones.
  const std::pair<const char*, bool> cases[] = {
      {"claude-sonnet-4-5-20250929", false}, {"claude-sonnet-4-0", false}, {"CLAUDE-HAIKU-4-5", false},
      {"claude-3-7-sonnet", false},          {"claude-2.1", false},        {"claude-opus-4-8", true},
      {"", true},                            {"some-other-model", true}};
  for (auto [id, expected] : cases) EXPECT_EQ(effortSupportedForModelID(id), expected) << id;
}

TEST(LLMAccessMode, RawValuesAreExact) {
  EXPECT_EQ(llmAccessModeFromRaw("kestro_managed"), LLMAccessMode::kestroManaged);
  EXPECT_EQ(llmAccessModeFromRaw("byok"), LLMAccessMode::bringYourOwnKey);
  for (const char* bad : {"BYOK", "managed", "kestroManaged", ""}) EXPECT_FALSE(llmAccessModeFromRaw(bad)) << bad;
  EXPECT_EQ(rawValue(LLMAccessMode::bringYourOwnKey), "byok");
  EXPECT_EQ(title(LLMAccessMode::bringYourOwnKey), "Bring your own key");
}

}  // namespace
}  // namespace kestro
