#include "core/tools/element_label_match.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace ElementLabelMatch;

TEST(ElementLabelMatch, Normalize) {
  EXPECT_EQ(normalize("  Save\n  Draft "), "save draft");
  EXPECT_EQ(normalize(std::nullopt), "");
  EXPECT_EQ(normalize("\u00C9TAT\u2003Civil"), "\u00E9tat civil");
}

TEST(ElementLabelMatch, AllowsPressOnlyForTheSameButton) {
  struct Case {
    std::optional<std::string_view> snapshot;
    std::optional<std::string_view> current;
    bool allowed;
  };
  const Case cases[] = {
      {" OK ", "ok", true},
      {std::nullopt, "Cancel", true},  // nothing was recorded to compare with
      {"", "", true},
      {"Send", "Send now", true},
      {"Send now", "Send", true},
      {"Save", "Save\u2026", true},
      {"Save draft", "  Save\n  Draft ", true},
      {"+", "+", true},
      {"Save", "Cancel", false},
      {"Send", "Delete", false},
      {"Save", "Don't Save", false},
      {"Save", "Don\u2019t Save", false},
      {"Don't Save", "Save", false},
      {"Send", "Unsend", false},
      {"Send", "Undo Send", false},
      {"Draft", "Delete draft", false},
      {"Subscribe", "Unsubscribe", false},
      {"Archive", "", false},  // the element lost its label: it can no longer be told apart
      {"Archive", std::nullopt, false},
      {"+", "\u2212", false},
      {"Reply", "Reply all", true},
      {"Save as", "Save", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowsPress(c.snapshot, c.current), c.allowed)
        << c.snapshot.value_or("(nothing)") << " -> " << c.current.value_or("(nothing)");
  }
}

}  // namespace
}  // namespace kestro
