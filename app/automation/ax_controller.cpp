/*
 * Reads the front application's window through the accessibility service and presses or fills the
 * elements found there. snapshot() walks the window twice, for elements and for text, and stores
 * the element references in cached_ under a new currentID_. act(), label() and elementFrame() take
 * that id plus an index into cached_, and turn down any id but the latest. The lookups by screen
 * point and by focus don't use the cache and query the live tree on each call.
 */
#include "app/automation/ax_controller.h"

#include <unistd.h>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/element_label_match.h"
#include "platform/workspace.h"

namespace kestro {

using platform::AXAttribute;
using platform::AXElementRef;
using platform::AXValue;

namespace {

const std::string kNeedsPermission =
    "Kestro needs the accessibility bus to read the screen, and it isn't answering. Turn on assistive technologies in "
    "your desktop's accessibility settings, then try again.";

// Numbers are turned into text, so a numeric value can serve as a label or be read back. Other
// kinds of value, such as a point or a list of elements, give nullopt. An empty string is kept as
// a present value, so callers that need text must test for emptiness themselves.
std::optional<std::string> asString(const std::optional<AXValue>& v) {
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  if (const auto* d = std::get_if<double>(&*v)) return json::numberText(*d);
  return std::nullopt;
}

std::vector<AXElementRef> asChildren(const std::optional<AXValue>& v) {
  if (!v) return {};
  if (const auto* list = std::get_if<std::vector<AXElementRef>>(&*v)) return *list;
  return {};
}

// The order of the list is the order of preference. A value that is present but empty is passed
// over just like an absent one.
std::optional<std::string> firstNonEmpty(std::initializer_list<const std::optional<std::string>*> values) {
  for (const auto* v : values)
    if (*v && !(*v)->empty()) return **v;
  return std::nullopt;
}

bool isPressSpelling(std::string_view a) { return a == "press" || a == "click" || a == "tap"; }
bool isSetSpelling(std::string_view a) { return a == "set_value" || a == "type" || a == "fill"; }

}  // namespace

// State shared by both passes of one snapshot. They draw on the same time budget, so the text pass
// gets only what the element pass left over, while each pass has its own node counter.
struct AXController::Walk {
  explicit Walk(WalkBudget b) : budget(b) {}
  WalkBudget budget;
  int elementNodes = 0;
  int textNodes = 0;
  std::vector<std::pair<AXElementRef, Element>> collected;
  VisibleTextBudget text{80, 2500, 200};
};

AXController::AXController(platform::Accessibility& accessibility, platform::Workspace& workspace)
    : AXController(accessibility, workspace, Options{}) {}

AXController::AXController(platform::Accessibility& accessibility, platform::Workspace& workspace, Options options)
    : ax_(accessibility), workspace_(workspace), options_(std::move(options)) {
  // Zero stands for "not set". The pid is compared with the front application's so that Kestro
  // never reads or acts on its own window as if it were the user's.
  if (options_.ownPid == 0) options_.ownPid = ::getpid();
  ax_.setGlobalMessagingTimeout(2);
}

std::optional<std::string> AXController::stringAttribute(const AXElementRef& element, AXAttribute attribute) {
  return asString(ax_.attribute(element, attribute).value);
}

std::optional<AXElementRef> AXController::elementAttribute(const AXElementRef& element, AXAttribute attribute) {
  const auto read = ax_.attribute(element, attribute);
  if (!read.value) return std::nullopt;
  // The extra test on the reference turns a stored null into nullopt, so callers can dereference
  // the result without a null check of their own.
  if (const auto* e = std::get_if<AXElementRef>(&*read.value); e && *e) return *e;
  return std::nullopt;
}

std::vector<AXElementRef> AXController::childrenAttribute(const AXElementRef& element, AXAttribute attribute) {
  return asChildren(ax_.attribute(element, attribute).value);
}

// Falls back to the first listed window when none is reported as focused. The result is null when
// the application has no window at all, and callers must test for that.
AXElementRef AXController::windowOf(const AXElementRef& app) {
  if (auto focused = elementAttribute(app, AXAttribute::FocusedWindow)) return *focused;
  auto windows = childrenAttribute(app, AXAttribute::Windows);
  return windows.empty() ? nullptr : windows.front();
}

// Common entry for the focus lookups. It gives nullopt when access is off, when no application is
// in front, when the pid isn't positive, or when Kestro itself is in front. The timeout is set on
// the application element before anything is read from it.
std::optional<AXController::Front> AXController::readableFront(double timeoutSeconds) {
  if (!ax_.isTrusted()) return std::nullopt;
  const auto front = workspace_.frontmostApplication();
  if (!front || front->pid == options_.ownPid || front->pid <= 0) return std::nullopt;
  auto app = ax_.applicationElement(front->pid);
  if (!app) return std::nullopt;
  ax_.setMessagingTimeout(app, timeoutSeconds);
  const std::string name = text::trimmed(front->name);
  return Front{app, name.empty() ? "the frontmost app" : name};
}

// --- Snapshot -------------------------------------------------------------------------------

AXController::SnapshotOutcome AXController::snapshot() {
  if (!ax_.isTrusted()) return {std::nullopt, kNeedsPermission};
  const auto front = workspace_.frontmostApplication();
  if (!front) return {std::nullopt, "Couldn't tell which app is in front."};
  if (front->pid == options_.ownPid)
    return {std::nullopt, "Kestro itself is frontmost — switch to the app you want me to act on first."};
  const std::string trimmedName = text::trimmed(front->name);
  const std::string appName = trimmedName.empty() ? "the frontmost app" : trimmedName;
  AXElementRef app = front->pid > 0 ? ax_.applicationElement(front->pid) : nullptr;
  if (app) ax_.setMessagingTimeout(app, 2);
  const AXElementRef window = app ? windowOf(app) : nullptr;
  // Up to this point neither cached_ nor currentID_ has changed, so after a failed snapshot the
  // previous one can still be acted on.
  if (!window) return {std::nullopt, "Couldn't read a window from " + appName + ". It may not expose accessibility."};

  Walk walk(WalkBudget(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(walkSeconds)),
                       options_.now()));
  walkElements(window, 0, walk);
  walkText(window, 0, walk);

  cached_.clear();
  Snapshot snap;
  snap.appName = appName;
  for (auto& [element, info] : walk.collected) {
    // The label is copied here because the next line moves `info` away. act() later compares this
    // copy with what the element reads at that moment.
    cached_.emplace_back(element, info.label);
    snap.elements.push_back(std::move(info));
  }
  snap.visibleText = walk.text.lines;
  // Raising the id makes every earlier snapshot stale, which matters because cached_ now holds
  // other elements under the same indexes.
  snap.id = ++currentID_;
  const std::uint64_t hash = axContentHash(snap.appName, snap.elements, snap.visibleText);
  // Only a walk that ran into no limit gets a content hash, since a partial reading can't show
  // that the rest stayed the same. `truncated` reports the time budget alone. Reaching a cap
  // exactly also withholds the hash, even if nothing was left to read.
  if (walk.budget.didTruncate) {
    snap.truncated = true;
  } else if (walk.elementNodes >= maxElementNodes || int(walk.collected.size()) >= maxElements ||
             walk.textNodes >= maxTextNodes || walk.text.isFull) {
    snap.truncated = false;
  } else {
    snap.contentHash = hash;
  }
  // The comparison must come before lastContentHash_ is overwritten. A snapshot without a hash
  // clears the stored one, so with hashes 7, none, 7 the third isn't reported as unchanged.
  snap.contentUnchanged = snap.contentHash && lastContentHash_ && *snap.contentHash == *lastContentHash_;
  lastContentHash_ = snap.contentHash;
  return {std::move(snap), {}};
}

// Visits the tree depth first, parents before children. The window is depth 0 and nodes at
// maxDepth are still read. Every node entered counts towards maxElementNodes, including those that
// are never collected.
void AXController::walkElements(const AXElementRef& element, int depth, Walk& walk) {
  if (walk.elementNodes >= maxElementNodes || int(walk.collected.size()) >= maxElements || depth > maxDepth) return;
  if (walk.budget.isExhausted(options_.now())) return;
  ++walk.elementNodes;

  std::string role;
  std::optional<std::string> title, description, value;
  std::vector<AXElementRef> children;
  // One request fetches all five attributes, and the answers are picked out by position, so the
  // list here and the indexes below must stay in step.
  const auto batch = ax_.attributes(
      element, {AXAttribute::Role, AXAttribute::Title, AXAttribute::Description, AXAttribute::Value, AXAttribute::Children});
  const bool batched = batch.has_value();
  if (batched) {
    role = asString((*batch)[0]).value_or("");
    title = asString((*batch)[1]);
    description = asString((*batch)[2]);
    value = asString((*batch)[3]);
    children = asChildren((*batch)[4]);
  } else {
    // Without the batch each attribute costs a separate read, so only the two needed for every
    // node are fetched here. Title, description and value follow further down, for pressable
    // elements only.
    role = stringAttribute(element, AXAttribute::Role).value_or("");
    children = childrenAttribute(element, AXAttribute::Children);
  }

  std::optional<std::vector<std::string>> rawActions;
  if (AXRoles::isActionable(role)) {
    // For these roles the press action is assumed and the element isn't asked for its actions. Any
    // other role is collected only if it lists "AXPress" itself, and then keeps its full list of
    // actions.
    rawActions = std::vector<std::string>{"AXPress"};
  } else if (auto names = ax_.actionNames(element);
             names && std::find(names->begin(), names->end(), "AXPress") != names->end()) {
    rawActions = std::move(*names);
  }
  if (rawActions) {
    if (!batched) {
      title = stringAttribute(element, AXAttribute::Title);
      description = stringAttribute(element, AXAttribute::Description);
      value = stringAttribute(element, AXAttribute::Value);
    }
    std::string label = firstNonEmpty({&title, &description}).value_or("");
    // The value is the last resort for a label and is cut to 40, whereas info.value below keeps it
    // whole.
    if (label.empty() && value) label = text::prefix(*value, 40);
    // An element without a label is left out of the result, but its children are still walked.
    if (!label.empty()) {
      Element info;
      // The index is the position in `collected`. snapshot() copies that list to cached_ in the
      // same order, so act() can use the index directly. Filtering or sorting in between would
      // make it point at the wrong element.
      info.index = int(walk.collected.size());
      info.role = AXRoles::friendly(role);
      info.label = std::move(label);
      if (value && !value->empty()) info.value = value;
      info.actions = AXRoles::friendlyActions(*rawActions);
      walk.collected.emplace_back(element, std::move(info));
    }
  }
  for (const auto& child : children) {
    if (int(walk.collected.size()) >= maxElements) break;
    walkElements(child, depth + 1, walk);
  }
}

void AXController::walkText(const AXElementRef& element, int depth, Walk& walk) {
  if (walk.textNodes >= maxTextNodes || walk.text.isFull || depth > maxDepth) return;
  if (walk.budget.isExhausted(options_.now())) return;
  ++walk.textNodes;

  std::string role;
  std::optional<std::string> value, title;
  std::vector<AXElementRef> children;
  const auto batch =
      ax_.attributes(element, {AXAttribute::Role, AXAttribute::Value, AXAttribute::Title, AXAttribute::Children});
  if (batch) {
    role = asString((*batch)[0]).value_or("");
    value = asString((*batch)[1]);
    title = asString((*batch)[2]);
    children = asChildren((*batch)[3]);
  } else {
    role = stringAttribute(element, AXAttribute::Role).value_or("");
    children = childrenAttribute(element, AXAttribute::Children);
    if (AXRoles::isText(role)) {
      value = stringAttribute(element, AXAttribute::Value);
      if (!value) title = stringAttribute(element, AXAttribute::Title);
    }
  }
  if (AXRoles::isText(role)) {
    // The title is used only when the value is absent. A value that is present but empty still
    // wins, and the path without a batch follows the same rule by reading the title only if there
    // is no value.
    if (value)
      walk.text.add(*value);
    else if (title)
      walk.text.add(*title);
  }
  for (const auto& child : children) {
    if (walk.text.isFull) break;
    walkText(child, depth + 1, walk);
  }
}

// --- Acting ---------------------------------------------------------------------------------

AXController::ActOutcome AXController::act(long long snapshotID, long long index, std::string_view action,
                                           std::optional<std::string> value) {
  if (!ax_.isTrusted()) return {false, "Accessibility permission is off — can't act on the screen."};
  if (snapshotID != currentID_)
    return {false, "That snapshot is stale (the screen changed). Take a fresh screen_snapshot and try again."};
  // The index is checked while still a signed 64-bit number, so a negative one is caught before
  // the cast to size_t could turn it into a huge position.
  if (index < 0 || index >= static_cast<long long>(cached_.size()))
    return {false, "Element index " + std::to_string(index) + " is out of range for the current snapshot."};
  const auto& [element, snapshotLabel] = cached_[std::size_t(index)];

  // The element's label now. When the element cannot be read at all, the action itself says
  // why (it went away, or the application does not answer).
  const auto titleRead = ax_.attribute(element, AXAttribute::Title);
  const bool unreadable = titleRead.error && (titleRead.error->kind == AXError::Kind::InvalidElement ||
                                              titleRead.error->kind == AXError::Kind::CannotComplete);
  std::optional<std::string> title = asString(titleRead.value), description, current;
  // With an element that can't be read, further reads are skipped and `current` stays empty, so
  // the messages fall back on the label from the snapshot.
  if (!unreadable) {
    description = stringAttribute(element, AXAttribute::Description);
    std::optional<std::string> currentValue = stringAttribute(element, AXAttribute::Value);
    current = firstNonEmpty({&title, &description, &currentValue});
  }
  const std::string shown = current ? *current : snapshotLabel;
  std::string display = sanitizeLabel(shown.empty() ? "element " + std::to_string(index) : shown, 80);
  // Needed a second time because sanitizing can leave nothing of a label that wasn't empty before.
  if (display.empty()) display = "element " + std::to_string(index);

  const std::string lowered = text::lowercased(action);
  if (isPressSpelling(lowered)) {
    // Keeps a press from landing on an element whose meaning changed since the snapshot. The check
    // is skipped for an unreadable element, where the press itself returns the error to report.
    if (!unreadable && !ElementLabelMatch::allowsPress(snapshotLabel, current))
      return {false, "Element " + std::to_string(index) + " was '" + sanitizeLabel(snapshotLabel, 80) +
                         "' but now reads '" + display +
                         "' — that snapshot is stale (the screen changed). Take a fresh screen_snapshot and try again."};
    if (auto error = ax_.performAction(element, "AXPress")) return {false, pressFailureMessage(display, *error)};
    return {true, "Pressed '" + display + "'."};
  }
  if (isSetSpelling(lowered)) {
    if (!value) return {false, "set_value needs a 'value' to write into '" + display + "'."};
    if (auto error = ax_.setValue(element, *value))
      return {false, "Couldn't set the value of '" + display + "' — " + plainAXError(*error) + "."};
    // The application may alter what was written, so the value is read again. If "12.50" was
    // written and the field now holds "12.5", the call still succeeds, but the sentence quotes the
    // new text. A value that can't be read back is quoted as empty.
    const std::string readBack = stringAttribute(element, AXAttribute::Value).value_or("");
    if (readBack == *value) return {true, "Set '" + display + "' to \"" + *value + "\"."};
    return {true, "Wrote to '" + display + "'; it now reads \"" + readBack + "\". Re-snapshot to confirm."};
  }
  return {false, "Unsupported action '" + std::string(action) + "'. Use 'press' or 'set_value'."};
}

// --- Labels and frames ----------------------------------------------------------------------

std::optional<std::string> AXController::elementLabelText(const AXElementRef& element) {
  for (AXAttribute a : {AXAttribute::Title, AXAttribute::Description, AXAttribute::Value}) {
    const auto s = stringAttribute(element, a);
    if (s && !s->empty()) {
      std::string label = sanitizeLabel(*s, 80);
      if (!label.empty()) return label;
    }
  }
  return std::nullopt;
}

// Reads the label from the live element, so it can differ from the one the snapshot reported for
// the same index.
std::optional<std::string> AXController::label(long long snapshotID, long long index) {
  if (snapshotID != currentID_ || index < 0 || index >= static_cast<long long>(cached_.size())) return std::nullopt;
  return elementLabelText(cached_[std::size_t(index)].first);
}

std::optional<Rect> AXController::frame(const AXElementRef& element) {
  const auto position = ax_.attribute(element, AXAttribute::Position);
  const auto size = ax_.attribute(element, AXAttribute::Size);
  if (!position.value || !size.value) return std::nullopt;
  const auto* p = std::get_if<Point>(&*position.value);
  const auto* s = std::get_if<Size>(&*size.value);
  // Written as a negated "greater than" so that a NaN size is rejected along with zero and
  // negative ones.
  if (!p || !s || !(s->width > 0) || !(s->height > 0)) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

std::optional<Rect> AXController::elementFrame(long long snapshotID, long long index) {
  if (snapshotID != currentID_ || index < 0 || index >= static_cast<long long>(cached_.size())) return std::nullopt;
  return frame(cached_[std::size_t(index)].first);
}

// Collects up to five ancestors, nearest first and without the element itself. Links without a
// label are kept, because their role can still stop the climb.
std::vector<AXController::LabelLink> AXController::firstLabeledAncestorChain(const AXElementRef& element) {
  std::vector<LabelLink> chain;
  AXElementRef current = element;
  for (int i = 0; i < 5; ++i) {
    auto parent = elementAttribute(current, AXAttribute::Parent);
    if (!parent) break;
    chain.push_back({stringAttribute(*parent, AXAttribute::Role), elementLabelText(*parent)});
    current = *parent;
  }
  return chain;
}

std::optional<std::string> AXController::elementLabelText(const std::vector<LabelLink>& chain) {
  for (const auto& link : chain) {
    // The role is tested before the label, so an ancestor that stops the climb doesn't lend its
    // own label either.
    if (link.role && AXRoles::stopsLabelClimb(*link.role)) return std::nullopt;
    if (link.label && !link.label->empty()) return link.label;
  }
  return std::nullopt;
}

std::optional<std::string> AXController::elementLabel(double x, double y) {
  if (!ax_.isTrusted()) return std::nullopt;
  const AXElementRef element = ax_.elementAtPosition({x, y});
  if (!element) return std::nullopt;
  if (auto own = elementLabelText(element)) return own;
  return elementLabelText(firstLabeledAncestorChain(element));
}

std::optional<AXController::ElementInfo> AXController::elementInfo(double x, double y) {
  if (!ax_.isTrusted()) return std::nullopt;
  const AXElementRef element = ax_.elementAtPosition({x, y});
  if (!element) return std::nullopt;
  const auto pid = ax_.processID(element);
  if (!pid) return std::nullopt;
  return ElementInfo{*pid, elementLabelText(element), stringAttribute(element, AXAttribute::Role)};
}

// Starts with the element under the point and adds up to six ancestors, so the chain has at most
// seven entries, innermost first. An entry whose frame can't be read stays in the list with an
// empty frame.
std::vector<PointSnap::ChainEntry> AXController::frameChain(double x, double y) {
  std::vector<PointSnap::ChainEntry> chain;
  if (!ax_.isTrusted()) return chain;
  AXElementRef element = ax_.elementAtPosition({x, y});
  if (!element) return chain;
  chain.push_back({stringAttribute(element, AXAttribute::Role), frame(element)});
  for (int i = 0; i < 6; ++i) {
    auto parent = elementAttribute(element, AXAttribute::Parent);
    if (!parent) break;
    chain.push_back({stringAttribute(*parent, AXAttribute::Role), frame(*parent)});
    element = *parent;
  }
  return chain;
}

// --- Focus ----------------------------------------------------------------------------------

std::optional<AXController::WindowFrame> AXController::focusedWindowFrame() {
  const auto front = readableFront(2);
  if (!front) return std::nullopt;
  const AXElementRef window = windowOf(front->app);
  if (!window) return std::nullopt;
  const auto f = frame(window);
  if (!f) return std::nullopt;
  return WindowFrame{*f, front->name};
}

namespace {
std::optional<std::string> bracketsAsParentheses(std::string_view s, std::size_t limit) {
  // The text is limited first. Each bracket is then swapped for one other character, so the length
  // doesn't change.
  std::string out = sanitizeLabel(s, limit);
  for (char& c : out) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  if (out.empty()) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::string> AXController::focusedWindowTitle() {
  const auto front = readableFront(0.5);
  if (!front) return std::nullopt;
  return windowTitleOf(front->app);
}

// Takes the application by pid instead of asking which one is in front, so it repeats the checks
// that readableFront() makes for the other lookups.
std::optional<std::string> AXController::focusedWindowTitleOf(std::int64_t pid) {
  if (!ax_.isTrusted() || pid <= 0 || pid == options_.ownPid) return std::nullopt;
  const AXElementRef app = ax_.applicationElement(pid);
  if (!app) return std::nullopt;
  ax_.setMessagingTimeout(app, 0.5);
  return windowTitleOf(app);
}

std::optional<std::string> AXController::windowTitleOf(const AXElementRef& app) {
  const AXElementRef window = windowOf(app);
  if (!window) return std::nullopt;
  // The application element got its own timeout from the caller; the window is a separate element
  // and is given the same short one before its title is read.
  ax_.setMessagingTimeout(window, 0.5);
  const auto title = stringAttribute(window, AXAttribute::Title);
  if (!title) return std::nullopt;
  const std::string trimmedTitle = text::trimmed(*title);
  if (trimmedTitle.empty()) return std::nullopt;
  return bracketsAsParentheses(trimmedTitle, 120);
}

// Goes from the front application to its focused element and reads the selection there. A
// selection of only blanks counts as none.
std::optional<std::string> AXController::focusedSelectedText(std::size_t limit) {
  const auto front = readableFront(0.5);
  if (!front) return std::nullopt;
  const auto focused = elementAttribute(front->app, AXAttribute::FocusedUIElement);
  if (!focused) return std::nullopt;
  ax_.setMessagingTimeout(*focused, 0.5);
  const auto selected = stringAttribute(*focused, AXAttribute::SelectedText);
  if (!selected) return std::nullopt;
  const std::string trimmedText = text::trimmed(*selected);
  if (trimmedText.empty()) return std::nullopt;
  return bracketsAsParentheses(trimmedText, limit);
}

std::optional<AXController::ElementInfo> AXController::focusedElementInfo() {
  const auto front = readableFront(0.5);
  if (!front) return std::nullopt;
  const auto focused = elementAttribute(front->app, AXAttribute::FocusedUIElement);
  if (!focused) return std::nullopt;
  ax_.setMessagingTimeout(*focused, 0.5);
  // The pid is asked of the focused element itself and not taken from the front application.
  // Without one there is no result, whereas a missing label or role just stays empty.
  const auto pid = ax_.processID(*focused);
  if (!pid) return std::nullopt;
  return ElementInfo{*pid, elementLabelText(*focused), stringAttribute(*focused, AXAttribute::Role)};
}

}  // namespace kestro
