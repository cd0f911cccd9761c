/*
 * Pins down the role tables, label cutting, content hash and error sentences with literal inputs.
 * The exact wording matters here, since the messages are compared as whole strings or by their
 * endings. The hash test takes one base snapshot and changes one thing at a time, so a failure
 * points to the field that was left out of the hash.
 */
#include <gtest/gtest.h>

#include "core/automation/ax_snapshot.h"

namespace kestro {
namespace {

TEST(AXRoles, TablesFriendlyRolesAndActions) {
  EXPECT_TRUE(AXRoles::isActionable("AXButton"));
  EXPECT_TRUE(AXRoles::isActionable("AXToggle"));
  EXPECT_FALSE(AXRoles::isActionable("AXStaticText"));
  EXPECT_TRUE(AXRoles::isText("AXGroup"));
  EXPECT_FALSE(AXRoles::isText("AXButton"));
  // A scroll area ends the search for a label, while a group lets it go on to the next ancestor.
  EXPECT_TRUE(AXRoles::stopsLabelClimb("AXScrollArea"));
  EXPECT_FALSE(AXRoles::stopsLabelClimb("AXGroup"));

  EXPECT_EQ(AXRoles::friendly("AXButton"), "button");
  EXPECT_EQ(AXRoles::friendly("AXTextField"), "textfield");
  EXPECT_EQ(AXRoles::friendly("canvas"), "canvas");
  // "AXPress" comes second in the input, yet "press" comes first in the answer, and "AXShowMenu"
  // leaves no trace.
  EXPECT_EQ(AXRoles::friendlyActions({"AXShowMenu", "AXPress"}), (std::vector<std::string>{"press", "set_value"}));
  EXPECT_EQ(AXRoles::friendlyActions({"AXShowMenu"}), (std::vector<std::string>{"set_value"}));
}

TEST(SanitizeLabel, CollapsesAndCutsByCharacters) {
  // The ellipsis here is part of the input and not a sign of cutting: the collapsed text is far
  // below 80 characters.
  EXPECT_EQ(sanitizeLabel("  Save\n\t  As…  ", 80), "Save As…");
  EXPECT_EQ(sanitizeLabel(" \n ", 80), "");
  // Exactly at the limit nothing is cut; one character more brings the ellipsis.
  EXPECT_EQ(sanitizeLabel("abcdef", 6), "abcdef");
  EXPECT_EQ(sanitizeLabel("abcdefg", 6), "abcdef…");
  // A cut never splits a character made of several code points.
  EXPECT_EQ(sanitizeLabel("ab👍🏽cd", 3), "ab👍🏽…");
}

TEST(AXContentHash, SeesEveryFieldTheModelSees) {
  const std::vector<AXSnapshotElement> base = {{0, "button", "Send", std::nullopt, {"press", "set_value"}}};
  const auto h = axContentHash("Mail", base, {"Inbox"});
  // Equal input must give an equal hash, or the inequality checks that follow would prove nothing.
  EXPECT_EQ(h, axContentHash("Mail", base, {"Inbox"}));
  EXPECT_NE(h, axContentHash("Notes", base, {"Inbox"}));
  EXPECT_NE(h, axContentHash("Mail", base, {"Inbox", "1 new"}));
  auto withValue = base;
  withValue[0].value = "";
  EXPECT_NE(h, axContentHash("Mail", withValue, {"Inbox"}));  // an empty value differs from none
  auto relabelled = base;
  relabelled[0].label = "Sent";
  EXPECT_NE(h, axContentHash("Mail", relabelled, {"Inbox"}));
  // Field boundaries count: the same characters split differently hash differently.
  EXPECT_NE(axContentHash("Mail", {}, {"ab", "c"}), axContentHash("Mail", {}, {"a", "bc"}));
}

TEST(PlainAXError, WordsEveryKindAndThePressFailure) {
  // The code -25206 must not show up in the sentence; the next check shows that a code is quoted
  // for Other.
  EXPECT_EQ(plainAXError({AXError::Kind::ActionUnsupported, -25206}), "that element doesn't support this action");
  EXPECT_EQ(plainAXError({AXError::Kind::Other, 7}),
            "the system refused (AX error 7). Take a fresh screen_snapshot and try again");
  EXPECT_EQ(pressFailureMessage("Send", {AXError::Kind::ActionUnsupported, 0}),
            "Couldn't press 'Send' — that element doesn't support this action. Try a fresh screen_snapshot and press "
            "a different element, or use view_screen to look at the pixels.");
  // Without accessibility in effect there is no point re-reading: no advice sentence.
  const std::string disabled = pressFailureMessage("Send", {AXError::Kind::APIDisabled, 0});
  EXPECT_EQ(disabled.find("Try a fresh"), std::string::npos);
  // The full stop comes from pressFailureMessage, so this also shows that nothing follows the
  // plain error.
  EXPECT_TRUE(disabled.ends_with("accessibility settings, then try again.")) << disabled;
}

}  // namespace
}  // namespace kestro
