/*
 * Reads the text of the window in front through the accessibility tree. frontmostWindowText()
 * finds the application and its focused window, lets a Walk gather text from there down, and joins
 * the pieces into one string. Two limits, a count of elements and a time budget, keep a huge or
 * slow tree from holding up the caller; what was gathered by then is still used.
 */
#include "app/reader/window_text_reader.h"

#include <variant>
#include <vector>

#include "core/reader/window_text.h"
#include "core/text/text.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

using platform::AXAttribute;
using platform::AXElementRef;

// The state of one walk. now is a reference to the reader's own option, so a Walk must not outlive
// the reader that made it.
struct Walk {
  platform::Accessibility& ax;
  WalkBudget budget;
  const std::function<BootInstant()>& now;
  std::vector<std::string> collected;
  int visited = 0;

  bool stopped() { return visited >= WindowText::kMaxVisitedElements || budget.isExhausted(now()); }

  std::optional<std::string> nonEmptyText(const AXElementRef& element, AXAttribute attribute) {
    const platform::AXRead read = ax.attribute(element, attribute);
    if (!read.value) return std::nullopt;
    const auto* s = std::get_if<std::string>(&*read.value);
    if (!s || s->empty()) return std::nullopt;
    return *s;
  }

  void collect(const AXElementRef& element) {
    if (stopped()) return;
    // Elements without text count as well, so the limit bounds the accessibility calls made and
    // also ends a walk through a tree that loops back on itself.
    ++visited;
    const platform::AXRead role = ax.attribute(element, AXAttribute::Role);
    const auto* roleText = role.value ? std::get_if<std::string>(&*role.value) : nullptr;
    if (roleText && WindowText::isTextRole(*roleText)) {
      // The value is preferred and the title is the fallback, so an element adds one piece at
      // most, even when it has both.
      std::optional<std::string> text = nonEmptyText(element, AXAttribute::Value);
      if (!text) text = nonEmptyText(element, AXAttribute::Title);
      if (text) collected.push_back(std::move(*text));
    }
    // Children are read below text elements too. The walk goes depth first, which keeps the pieces
    // in the tree's order.
    const platform::AXRead children = ax.attribute(element, AXAttribute::Children);
    const auto* list = children.value ? std::get_if<std::vector<AXElementRef>>(&*children.value) : nullptr;
    if (!list) return;
    for (const AXElementRef& child : *list) {
      if (stopped()) return;
      collect(child);
    }
  }
};

}  // namespace

std::optional<WindowTextResult> WindowTextReader::frontmostWindowText() {
  if (!ax_.isTrusted()) return std::nullopt;
  const std::optional<platform::RunningApplication> front = workspace_.frontmostApplication();
  if (!front || front->pid <= 0) return std::nullopt;
  const std::string appName = front->name.empty() ? std::string(WindowText::kUnnamedApplication) : front->name;
  const AXElementRef app = ax_.applicationElement(front->pid);
  if (!app) return std::nullopt;
  // Elements read from the application inherit its time-out.
  ax_.setMessagingTimeout(app, kReadTimeoutSeconds);

  Walk walk{ax_, WalkBudget(kWalkBudget, options_.now()), options_.now, {}, 0};
  // Without a readable focused window the walk covers the whole application.
  AXElementRef start = app;
  const platform::AXRead window = ax_.attribute(app, AXAttribute::FocusedWindow);
  if (window.value)
    if (const auto* element = std::get_if<AXElementRef>(&*window.value); element && *element) start = *element;
  walk.collect(start);

  std::string text = WindowText::assemble(walk.collected);
  // Too little text counts as none, so the caller gets either a usable result or nothing.
  if (text::characterCount(text) < WindowText::kMinCharacters) return std::nullopt;
  return WindowTextResult{std::move(text), appName};
}

}  // namespace kestro
