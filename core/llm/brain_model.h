#pragma once
// The three models the user can choose and the two ways model calls are made. Both are stored
// in preferences by their raw texts; this is the one place that maps them to model identifiers
// and to the words the settings pickers show.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro {

enum class BrainModel : std::uint8_t { sonnet, opus, haiku };

// The picker order.
inline constexpr std::array<BrainModel, 3> kAllBrainModels{BrainModel::sonnet, BrainModel::opus,
                                                           BrainModel::haiku};

// Exact, case-sensitive: "sonnet", "opus", "haiku"; anything else gives no value.
std::optional<BrainModel> brainModelFromRaw(std::string_view raw);
std::string_view rawValue(BrainModel model);
// "claude-sonnet-5", "claude-opus-4-8", "claude-haiku-4-5".
std::string_view modelID(BrainModel model);
std::string_view displayName(BrainModel model);
// The explanatory line under the picker.
std::string_view blurb(BrainModel model);

// Whether a request for this model identifier may carry an effort setting: false for haiku,
// the sonnet 4.5 and 4.0 families and anything older than Claude 4; true otherwise, also for
// identifiers we do not know and for the empty text.
bool effortSupportedForModelID(std::string_view modelID);

enum class LLMAccessMode : std::uint8_t { kestroManaged, bringYourOwnKey };

inline constexpr std::array<LLMAccessMode, 2> kAllLLMAccessModes{LLMAccessMode::kestroManaged,
                                                                 LLMAccessMode::bringYourOwnKey};

// Exact: "kestro_managed", "byok"; anything else gives no value.
std::optional<LLMAccessMode> llmAccessModeFromRaw(std::string_view raw);
std::string_view rawValue(LLMAccessMode mode);
// The picker label and its one-line description.
std::string_view title(LLMAccessMode mode);
std::string_view blurb(LLMAccessMode mode);

}  // namespace kestro
