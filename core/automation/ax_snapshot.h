#pragma once
// One indexed read of the frontmost window through the accessibility interface, as values: the
// elements a model can act on (by index) and the window's visible text. Role names are the raw
// accessibility names ("AXButton", "AXTextField", ...); every backend maps its own roles onto
// them so that one set of role tables serves all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct AXSnapshotElement {
  int index = 0;                       // position in the snapshot's list, from 0
  std::string role;                    // friendly: "button" for "AXButton"
  std::string label;                   // never empty
  std::optional<std::string> value;    // present only when non-empty
  std::vector<std::string> actions;    // "press" (when pressable), then "set_value"
  friend bool operator==(const AXSnapshotElement&, const AXSnapshotElement&) = default;
};

struct AXSnapshot {
  int id = 0;
  std::string appName;
  std::vector<AXSnapshotElement> elements;  // at most 120
  std::vector<std::string> visibleText;     // at most 80 lines, 2,500 characters
  // This snapshot's hash is present and equals the previous successful snapshot's.
  bool contentUnchanged = false;
  // The walk deadline cut the reading short.
  bool truncated = false;
  // Absent when the reading was incomplete (deadline, node or element limits, full text).
  std::optional<std::uint64_t> contentHash;
  friend bool operator==(const AXSnapshot&, const AXSnapshot&) = default;
};

namespace AXRoles {

// The 16 roles whose elements are listed without asking for their actions.
bool isActionable(std::string_view rawRole);
// The roles whose value (else title) is visible text: AXStaticText, AXHeading, AXGroup.
bool isText(std::string_view rawRole);
// Climbing the ancestors of an unlabelled element for a label stops at these.
bool stopsLabelClimb(std::string_view rawRole);
// "AXButton" -> "button"; a role without the "AX" prefix stays as it is.
std::string friendly(std::string_view rawRole);
// "press" when the raw actions hold "AXPress", then always "set_value".
std::vector<std::string> friendlyActions(const std::vector<std::string>& rawActions);

}  // namespace AXRoles

// The words that begin the answer of an action after which nothing readable changed; the agent
// loops look for them in tool results.
inline constexpr std::string_view unchangedFoldMarker = "nothing visible to Accessibility changed";

// Runs of white space and line breaks become single spaces, ends trimmed; more than `limit`
// characters are cut to `limit` followed by "…".
std::string sanitizeLabel(std::string_view text, std::size_t limit);

// A 64-bit hash of what a model sees of a snapshot: the app name, each element's index, role,
// label, value (and whether there is one) and actions, and the text lines. Stable within a run.
std::uint64_t axContentHash(std::string_view appName, const std::vector<AXSnapshotElement>& elements,
                            const std::vector<std::string>& visibleText);

// A failed accessibility request, in the kinds the wording distinguishes.
struct AXError {
  enum class Kind {
    ActionUnsupported,  // the element lacks the attribute or action
    APIDisabled,        // accessibility is not in effect for this process
    InvalidElement,     // the element went away or was redrawn
    CannotComplete,     // the application did not answer in time
    Other,
  };
  Kind kind = Kind::Other;
  int code = 0;  // the backend's own code, quoted for Other
  friend bool operator==(const AXError&, const AXError&) = default;
};

// Wording for use inside a longer sentence: no capital, no full stop.
std::string plainAXError(const AXError& error);
// "Couldn't press '<label>' — <plain error>." plus advice to re-read, except when accessibility
// is not in effect.
std::string pressFailureMessage(std::string_view label, const AXError& error);

}  // namespace kestro
