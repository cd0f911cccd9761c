/*
 * Checks the checklist model along its use: listing and filtering rows, adding a typed slug, and
 * reporting what Save gets. The first two tests run a table of cases, building a fresh choice from
 * a starting selection for each. A small catalog supplies the rows, with entries for which name,
 * slug and description give different matches.
 */
#include "core/mcp/composio_toolkits_choice.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// The entries are not in alphabetical order, so catalog order can be told from sorted order. The
// last description holds the word gmail, so a search that looked at descriptions would return two
// rows instead of one.
std::vector<ComposioToolkit> catalog() {
  return {{"gmail", "Gmail", "Send and read mail"},
          {"slack", "Slack", "Post to channels"},
          {"notion", "Notion", ""},
          {"googledocs", "Google Docs", "Edit documents in gmail style"}};
}

// Reduces rows to their slugs, so comparisons cover order and membership but not names or
// descriptions.
std::vector<std::string> slugs(const std::vector<ComposioToolkit>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.slug);
  return out;
}

TEST(ComposioToolkitsChoice, TheChecklistPutsTheCheckedSlugsTheCatalogLacksFirstAndFiltersByNameOrSlug) {
  const struct {
    const char* name;
    std::set<std::string> selected;
    std::string query;
    std::vector<std::string> rows;
  } cases[] = {
      {"no search lists extras sorted, then the catalog in its order", {"zoom", "linear", "slack"}, "",
       {"linear", "zoom", "gmail", "slack", "notion", "googledocs"}},
      {"blanks and letter case around the search do not matter", {}, " GMail ", {"gmail"}},
      {"a word only in a description finds nothing", {}, "channels", {}},
      {"a slug matches where the name does not", {}, "googled", {"googledocs"}},
      {"an extra row is found by its slug", {"linear"}, "LIN", {"linear"}},
      {"a slug differing from the catalog's only in case is an extra of its own", {"Gmail"}, "",
       {"Gmail", "gmail", "slack", "notion", "googledocs"}},
      {"a search of line breaks alone lists everything", {}, "\n\t ", {"gmail", "slack", "notion", "googledocs"}},
  };
  for (const auto& c : cases) {
    ComposioToolkitsChoice choice = ComposioToolkitsChoice::startingFrom(c.selected);
    choice.catalog = catalog();
    choice.query = c.query;
    EXPECT_EQ(slugs(choice.visibleToolkits()), c.rows) << c.name;
  }
  // Compares a whole row, since the table above looks at slugs alone: an extra takes its slug as
  // its name as well.
  ComposioToolkitsChoice extra = ComposioToolkitsChoice::startingFrom({"linear"});
  extra.catalog = catalog();
  EXPECT_EQ(extra.visibleToolkits().front(), (ComposioToolkit{"linear", "linear", "Added manually"}));
  // Without a catalog every checked slug is its own row.
  EXPECT_EQ(slugs(ComposioToolkitsChoice::startingFrom({"b", "a"}).visibleToolkits()),
            (std::vector<std::string>{"a", "b"}));
}

TEST(ComposioToolkitsChoice, AddingASlugChecksItLowerCasedAndEmptiesBothFields) {
  const struct {
    std::string typed;
    std::set<std::string> before, after;
    bool fieldsEmptied;
  } cases[] = {
      {" Notion ", {"linear"}, {"linear", "notion"}, true},
      {"notion\n", {"notion"}, {"notion"}, true},  // already checked: unchanged, still emptied
      {" \t ", {"linear"}, {"linear"}, false},     // blanks do nothing
      {"My App", {}, {"my app"}, true},            // nothing else is checked or changed
  };
  for (const auto& c : cases) {
    ComposioToolkitsChoice choice = ComposioToolkitsChoice::startingFrom(c.before);
    choice.manualSlug = c.typed;
    // A non-empty search shows whether adding clears it; for blank input it must stay, so
    // fieldsEmptied is false there.
    choice.query = "no";
    // The case that starts with nothing checked begins unrestricted and must stay so, even though
    // a slug is checked afterwards.
    const bool mode = choice.restrictMode;
    choice.addManualSlug();
    EXPECT_EQ(choice.selected, c.after) << c.typed;
    EXPECT_EQ(choice.manualSlug.empty() && choice.query.empty(), c.fieldsEmptied) << c.typed;
    EXPECT_EQ(choice.restrictMode, mode) << c.typed;
  }
  ComposioToolkitsChoice choice;
  EXPECT_FALSE(choice.canAddManualSlug());
  choice.manualSlug = " \t";
  EXPECT_FALSE(choice.canAddManualSlug());
  choice.manualSlug = " x";
  EXPECT_TRUE(choice.canAddManualSlug());
}

TEST(ComposioToolkitsChoice, SaveReportsTheCheckedSlugsOnlyWhenRestricted) {
  ComposioToolkitsChoice all = ComposioToolkitsChoice::startingFrom({});
  EXPECT_FALSE(all.restrictMode);
  EXPECT_TRUE(all.canSave());
  EXPECT_TRUE(all.savedSlugs().empty());

  ComposioToolkitsChoice some = ComposioToolkitsChoice::startingFrom({"linear"});
  EXPECT_TRUE(some.restrictMode);
  some.catalog = catalog();
  // Notion is in the catalog and linear is not; the saved list holds both in sorted order.
  some.setChecked("notion", true);
  some.query = "gm";  // hidden checks still count
  EXPECT_EQ(some.savedSlugs(), (std::vector<std::string>{"linear", "notion"}));
  // Unchecking an extra row removes it from the list.
  some.query.clear();
  some.setChecked("linear", false);
  EXPECT_EQ(slugs(some.visibleToolkits()).front(), "gmail");
  // Switching to every app reports none and keeps the checks for a switch back.
  some.restrictMode = false;
  EXPECT_TRUE(some.savedSlugs().empty());
  some.restrictMode = true;
  EXPECT_EQ(some.savedSlugs(), (std::vector<std::string>{"notion"}));
  // With the last check gone the restricted choice is empty, which canSave refuses; outside the
  // restricted mode the same empty set could be saved.
  some.setChecked("notion", false);
  EXPECT_FALSE(some.canSave());
}

}  // namespace
}  // namespace kestro
