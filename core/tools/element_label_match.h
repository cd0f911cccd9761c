#pragma once
// Decides whether the accessibility element about to be pressed is still the one the model saw
// in its screen snapshot, by comparing the element's label then and now.

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace ElementLabelMatch {

// Runs of white space and line breaks become one space, the ends are trimmed, and the result is
// lower-cased: "  Save\n  Draft " -> "save draft". A missing label is the empty text.
std::string normalize(std::optional<std::string_view> label);

// Whether the press may go ahead. Equal labels pass, and so does a label that grew or shrank by
// whole words ("Send" -> "Send now"). A press is refused when:
// - the words differ, or one label holds the other only inside a word ("Send" -> "Unsend");
// - the words that differ negate or reverse the action ("Save" -> "Don't Save",
//   "Send" -> "Undo Send", "Draft" -> "Delete draft");
// - the snapshot had a label and the element now has none (it cannot be told from another).
// An element that had no label in the snapshot cannot be compared and passes.
bool allowsPress(std::optional<std::string_view> snapshotLabel,
                 std::optional<std::string_view> currentLabel);

}  // namespace ElementLabelMatch

}  // namespace kestro
