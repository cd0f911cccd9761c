/*
 * Turns raw accessibility data into what a model reads: short role and action names, one-line
 * labels, a content hash and worded errors. Role questions are answered from fixed tables, except
 * for the label climb, which asks PointSnap. The hash covers the elements in their friendly form,
 * so two snapshots compare equal when their readable content does. pressFailureMessage builds on
 * plainAXError and supplies the punctuation that it leaves out.
 */
#include "core/automation/ax_snapshot.h"

#include <algorithm>
#include <array>

#include "core/guides/point_snap.h"
#include "core/text/text.h"

namespace kestro {

namespace AXRoles {

namespace {
constexpr std::array<std::string_view, 16> kActionable = {
    "AXButton",    "AXLink",         "AXCheckBox",   "AXRadioButton", "AXTextField", "AXTextArea",
    "AXComboBox",  "AXPopUpButton",  "AXMenuItem",   "AXMenuButton",  "AXTabGroup",  "AXDisclosureTriangle",
    "AXSlider",    "AXIncrementor",  "AXSearchField", "AXToggle"};
constexpr std::array<std::string_view, 3> kText = {"AXStaticText", "AXHeading", "AXGroup"};

// Templated on the size so that one linear search serves both tables.
template <std::size_t N>
bool holds(const std::array<std::string_view, N>& set, std::string_view role) {
  return std::find(set.begin(), set.end(), role) != set.end();
}
}  // namespace

bool isActionable(std::string_view rawRole) { return holds(kActionable, rawRole); }
bool isText(std::string_view rawRole) { return holds(kText, rawRole); }
bool stopsLabelClimb(std::string_view rawRole) { return PointSnap::isStopRole(std::string(rawRole)); }

std::string friendly(std::string_view rawRole) {
  if (!text::startsWith(rawRole, "AX")) return std::string(rawRole);
  // Only the prefix goes and the case is lowered; words are not separated, so "AXTextField"
  // becomes "textfield".
  return text::lowercased(rawRole.substr(2));
}

std::vector<std::string> friendlyActions(const std::vector<std::string>& rawActions) {
  std::vector<std::string> out;
  // The result has a fixed order whatever the raw order, and other raw actions such as
  // "AXShowMenu" are dropped.
  if (std::find(rawActions.begin(), rawActions.end(), "AXPress") != rawActions.end()) out.emplace_back("press");
  out.emplace_back("set_value");
  return out;
}

}  // namespace AXRoles

std::string sanitizeLabel(std::string_view text, std::size_t limit) {
  // Collapsing comes before counting, so that extra white space does not use up the limit.
  std::string collapsed = text::collapseWhitespace(text);
  if (text::characterCount(collapsed) <= limit) return collapsed;
  // The ellipsis comes on top of the limit: "abcdefg" with a limit of 6 gives "abcdef…", seven
  // characters.
  return text::prefix(collapsed, limit) + "…";
}

namespace {
// FNV-1a over length-prefixed fields, so that ("ab", "c") and ("a", "bc") differ.
struct Fnv {
  // The standard 64-bit FNV starting value; the multiplier below is its matching prime.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      // FNV-1a mixes the byte in before multiplying; swapping the two steps would give the other
      // variant, FNV-1, and different hashes.
      h ^= p[i];
      h *= 0x100000001b3ULL;
    }
  }
  // Hashes the eight bytes as they lie in memory, so the result depends on the machine's byte
  // order.
  void number(std::uint64_t v) { bytes(&v, sizeof v); }
  void text(std::string_view s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
};
}  // namespace

std::uint64_t axContentHash(std::string_view appName, const std::vector<AXSnapshotElement>& elements,
                            const std::vector<std::string>& visibleText) {
  Fnv f;
  f.text(appName);
  // Each list is preceded by its count, so that items cannot move from one list to the next and
  // leave the same byte stream.
  f.number(elements.size());
  for (const auto& e : elements) {
    f.number(static_cast<std::uint64_t>(e.index));
    f.text(e.role);
    f.text(e.label);
    // The flag goes in first, so an absent value (0) differs from an empty one (1, then length 0).
    f.number(e.value.has_value());
    if (e.value) f.text(*e.value);
    f.number(e.actions.size());
    for (const auto& a : e.actions) f.text(a);
  }
  f.number(visibleText.size());
  for (const auto& line : visibleText) f.text(line);
  return f.h;
}

std::string plainAXError(const AXError& error) {
  switch (error.kind) {
    case AXError::Kind::ActionUnsupported:
      return "that element doesn't support this action";
    case AXError::Kind::APIDisabled:
      return "The accessibility bus isn't answering Kestro. Ask the user to turn on assistive technologies in their "
             "desktop's accessibility settings, then try again";
    case AXError::Kind::InvalidElement:
      return "that element changed since I looked (the app re-drew it). Take a fresh screen_snapshot and act on "
             "the new index";
    case AXError::Kind::CannotComplete:
      return "the app didn't respond to the accessibility request (it may be busy or hung). Wait a moment and "
             "take a fresh screen_snapshot";
    case AXError::Kind::Other:
      // Leaves the switch for the general sentence below, the only one that quotes the code.
      break;
  }
  return "the system refused (AX error " + std::to_string(error.code) + "). Take a fresh screen_snapshot and try again";
}

std::string pressFailureMessage(std::string_view label, const AXError& error) {
  std::string out = "Couldn't press '" + std::string(label) + "' — " + plainAXError(error) + ".";
  // With accessibility off, another snapshot or press would meet the same refusal, so the message
  // ends with the request to the user.
  if (error.kind != AXError::Kind::APIDisabled)
    out += " Try a fresh screen_snapshot and press a different element, or use view_screen to look at the pixels.";
  return out;
}

}  // namespace kestro
