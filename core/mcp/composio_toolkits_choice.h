#pragma once
// What the user picks in the connected-apps toolkit sheet: every app, or only the checked ones.
// The checklist is the catalog with the checked slugs it lacks put first ("Added manually"), and
// a search filters it by name or slug. Plain values; any thread.

#include <set>
#include <string>
#include <vector>

#include "core/mcp/composio_session_error.h"

namespace kestro {

struct ComposioToolkitsChoice {
  std::vector<ComposioToolkit> catalog;
  std::set<std::string> selected;
  std::string query;
  std::string manualSlug;
  bool restrictMode = false;

  // Starts from the entry's current limit: only selected apps when it has one.
  static ComposioToolkitsChoice startingFrom(const std::set<std::string>& initialSelected);

  // The checked slugs the catalog lacks (sorted, "Added manually"), then the catalog in its own
  // order; with a search text, only the rows whose name or slug holds it (any letter case).
  std::vector<ComposioToolkit> visibleToolkits() const;
  // The typed slug, trimmed and lower-cased, becomes checked and both fields empty; blanks do
  // nothing.
  void addManualSlug();
  // Whether "Add" may be pressed: the field holds more than spaces and tabs.
  bool canAddManualSlug() const;
  void setChecked(const std::string& slug, bool checked);
  bool isChecked(const std::string& slug) const { return selected.contains(slug); }
  // What Save reports: the checked slugs, or none (every app) outside the restricted mode.
  std::vector<std::string> savedSlugs() const;
  bool canSave() const { return !restrictMode || !selected.empty(); }
};

}  // namespace kestro
