/*
 * Builds the rows of the toolkit checklist and edits the set of checked slugs behind it. The same
 * set feeds the extra rows and the saved list, while restrictMode decides whether saving reports
 * it. startingFrom leaves the catalog empty, so a caller assigns it before asking for the full
 * list.
 */
#include "core/mcp/composio_toolkits_choice.h"

#include "core/text/text.h"

namespace kestro {

ComposioToolkitsChoice ComposioToolkitsChoice::startingFrom(const std::set<std::string>& initialSelected) {
  ComposioToolkitsChoice choice;
  choice.selected = initialSelected;
  choice.restrictMode = !initialSelected.empty();
  return choice;
}

std::vector<ComposioToolkit> ComposioToolkitsChoice::visibleToolkits() const {
  // Views into the catalog's own strings; they stay valid because the catalog does not change
  // during this call.
  std::set<std::string_view> listed;
  for (const ComposioToolkit& toolkit : catalog) listed.insert(toolkit.slug);
  const std::string search = text::lowercased(text::trimmed(query));
  const auto matches = [&](const ComposioToolkit& toolkit) {
    return search.empty() || text::contains(text::lowercased(toolkit.name), search) ||
           text::contains(text::lowercased(toolkit.slug), search);
  };
  std::vector<ComposioToolkit> rows;
  // std::set orders by bytes, which is code point order for UTF-8.
  for (const std::string& slug : selected) {
    // A checked slug the catalog has is listed once, at its catalog place. The match is byte for
    // byte.
    if (listed.contains(slug)) continue;
    ComposioToolkit extra{slug, slug, "Added manually"};
    if (matches(extra)) rows.push_back(std::move(extra));
  }
  for (const ComposioToolkit& toolkit : catalog)
    if (matches(toolkit)) rows.push_back(toolkit);
  return rows;
}

void ComposioToolkitsChoice::addManualSlug() {
  const std::string slug = text::lowercased(text::trimmed(manualSlug));
  if (slug.empty()) return;
  selected.insert(slug);
  manualSlug.clear();
  // An old search could hide the row just added.
  query.clear();
}

bool ComposioToolkitsChoice::canAddManualSlug() const { return !text::trimmedWhitespace(manualSlug).empty(); }

void ComposioToolkitsChoice::setChecked(const std::string& slug, bool checked) {
  if (checked)
    selected.insert(slug);
  else
    selected.erase(slug);
}

std::vector<std::string> ComposioToolkitsChoice::savedSlugs() const {
  if (!restrictMode) return {};
  return {selected.begin(), selected.end()};
}

}  // namespace kestro
