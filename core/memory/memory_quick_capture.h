#pragma once
// The remember tool's patch: one fact the agent stores the moment it comes up, made from the
// tool's three text arguments and the active facts. A new stated fact, or an update of the
// fact that already has that name. Pure.

#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory_patch.h"
#include "core/memory/memory_records.h"

namespace kestro::MemoryQuickCapture {

inline constexpr std::string_view kEmptyNameReply =
    "remember needs a non-empty 'name' \u2014 a short label for the fact, e.g. 'coffee_order'.";

struct Outcome {
  enum class Case { add, update, invalid };

  Case kind = Case::invalid;
  MemoryPatch patch;         // add, update: one op
  std::string existingName;  // update: the matched fact's name as stored
  std::string reply;         // invalid: the answer for the model

  bool operator==(const Outcome&) const = default;
};

// The name and details are trimmed; the details become the attributes {"value": details}. The
// kind is read from `kindRaw` trimmed and lower-cased; anything else is "other". The fact to
// update has the same name (lower-cased, trimmed) and the same kind; only when no valid kind
// was given may a fact of another kind match, the oldest first. A blank name is invalid.
Outcome patch(std::string_view kindRaw, std::string_view name, std::string_view details,
              const std::vector<MemoryEntity>& existingActive);

}  // namespace kestro::MemoryQuickCapture
