/*
 * Answers accessibility requests from a tree of nodes that a test can change between calls.
 * Elements handed out hold only a weak pointer to their node, so keeping one doesn't keep the node
 * alive. Attribute reads, actions and writes pass through begin() first, which counts the request,
 * settles its time-out and plays any scripted delay or failure before the node is used. Hit
 * testing and processID() don't use begin(), so a hanging node doesn't hold them up.
 */
#include "platform/sim/sim_accessibility.h"

#include <algorithm>

namespace kestro::platform {

namespace {
// The time-out belongs to this handle and not to the node, so two handles to one node can have
// different time-outs. They still count as the same element, because isSameElement() compares the
// nodes.
struct SimElement final : AXElement {
  std::weak_ptr<SimAXNode> node;
  double timeout = -1;  // not set: the global time-out
};

// A window or child that lacks a position or a size has no frame, so hit testing passes over it
// and everything below it.
std::optional<Rect> frameOf(const SimAXNode& n) {
  if (!n.position || !n.size) return std::nullopt;
  return Rect{n.position->x, n.position->y, n.size->width, n.size->height};
}
}  // namespace

std::shared_ptr<SimAXNode> SimAXNode::make(std::string role, std::optional<std::string> title) {
  auto n = std::make_shared<SimAXNode>();
  n->role = std::move(role);
  n->title = std::move(title);
  return n;
}

// This node must already be held by a shared_ptr, or weak_from_this() gives the child an empty
// parent. The process id is copied through the whole subtree, so branches built before being
// attached get it too.
std::shared_ptr<SimAXNode> SimAXNode::add(std::shared_ptr<SimAXNode> child) {
  child->parent = weak_from_this();
  std::function<void(SimAXNode&)> setPid = [&](SimAXNode& n) {
    n.pid = pid;
    for (auto& c : n.children) setPid(*c);
  };
  setPid(*child);
  children.push_back(child);
  return child;
}

std::shared_ptr<SimAXNode> SimAccessibility::addApplication(std::int64_t pid) {
  auto app = SimAXNode::make("AXApplication");
  app->pid = pid;
  apps_[pid] = app;
  // A pid added again gets a new tree but keeps its old place in the hit-test order.
  // removeApplication() leaves the pid in this list, so elementAtPosition() has to skip pids it
  // can't find.
  if (std::find(added_.begin(), added_.end(), pid) == added_.end()) added_.push_back(pid);
  return app;
}

// Also null once the node has been destroyed. A node merely marked `gone` is still returned, so
// callers check that flag themselves.
std::shared_ptr<SimAXNode> SimAccessibility::nodeOf(const AXElementRef& element) {
  const auto* sim = dynamic_cast<const SimElement*>(element.get());
  return sim ? sim->node.lock() : nullptr;
}

// Each call makes a new handle with no time-out of its own, even for a node that already has one.
AXElementRef SimAccessibility::elementFor(const std::shared_ptr<SimAXNode>& node) {
  if (!node) return nullptr;
  auto e = std::make_shared<SimElement>();
  e->node = node;
  return e;
}

AXElementRef SimAccessibility::applicationElement(std::int64_t pid) {
  const auto it = apps_.find(pid);
  return it == apps_.end() ? nullptr : elementFor(it->second);
}

void SimAccessibility::setMessagingTimeout(const AXElementRef& element, double seconds) {
  if (auto* sim = dynamic_cast<SimElement*>(element.get())) sim->timeout = seconds;
}

double SimAccessibility::timeoutOf(const AXElementRef& element) {
  const auto* sim = dynamic_cast<const SimElement*>(element.get());
  return sim ? sim->timeout : -1;
}

// The order of the checks decides the outcome: a destroyed or `gone` node fails at once even if it
// also hangs, and a hanging node uses up the time-out without adding readDelay.
std::variant<std::shared_ptr<SimAXNode>, AXError> SimAccessibility::begin(const AXElementRef& element) {
  ++requests_;
  const auto* sim = dynamic_cast<const SimElement*>(element.get());
  // Zero counts as the element's own time-out; only a negative one falls back to the global value.
  // It is recorded before the node is checked, so failed requests show up in lastTimeoutUsed()
  // too.
  lastTimeout_ = sim && sim->timeout >= 0 ? sim->timeout : globalTimeout_;
  auto node = sim ? sim->node.lock() : nullptr;
  if (!node || node->gone) return AXError{AXError::Kind::InvalidElement, -25202};
  if (node->hangs) {
    if (elapse_) elapse_(lastTimeout_);
    return AXError{AXError::Kind::CannotComplete, -25204};
  }
  // The delay isn't compared with the time-out: a readDelay of 3 under a time-out of 2 reports 3
  // seconds and the request goes ahead.
  if (node->readDelay > 0 && elapse_) elapse_(node->readDelay);
  return node;
}

std::optional<AXValue> SimAccessibility::read(const std::shared_ptr<SimAXNode>& node, AXAttribute attribute,
                                             double timeout) {
  // Elements read from an element keep its time-out, as the AT-SPI backend's do.
  const auto inherit = [&](const std::shared_ptr<SimAXNode>& n) {
    AXElementRef element = elementFor(n);
    // Without a time-out to inherit, the new element stays unset and follows whatever the global
    // one is when it is used.
    if (timeout >= 0) setMessagingTimeout(element, timeout);
    return element;
  };
  switch (attribute) {
    case AXAttribute::Role: return AXValue(node->role);
    case AXAttribute::Title: return node->title ? std::optional<AXValue>(*node->title) : std::nullopt;
    case AXAttribute::Description:
      return node->description ? std::optional<AXValue>(*node->description) : std::nullopt;
    case AXAttribute::Value:
      if (!node->value) return std::nullopt;
      return std::visit([](const auto& v) { return AXValue(v); }, *node->value);
    case AXAttribute::Children:
    // Both attributes answer the direct children, whatever their role. A node with no children
    // gives an empty list, which is still a value, unlike an unset title or position.
    case AXAttribute::Windows: {
      std::vector<AXElementRef> out;
      for (const auto& c : node->children) out.push_back(inherit(c));
      return AXValue(std::move(out));
    }
    case AXAttribute::Parent: {
      // Parent and focus links are weak, so a node that has been destroyed reads as absent rather
      // than as an error.
      auto p = node->parent.lock();
      return p ? std::optional<AXValue>(inherit(p)) : std::nullopt;
    }
    case AXAttribute::Position: return node->position ? std::optional<AXValue>(*node->position) : std::nullopt;
    case AXAttribute::Size: return node->size ? std::optional<AXValue>(*node->size) : std::nullopt;
    case AXAttribute::FocusedWindow: {
      auto w = node->focusedWindow.lock();
      return w ? std::optional<AXValue>(inherit(w)) : std::nullopt;
    }
    case AXAttribute::FocusedUIElement: {
      auto f = node->focusedElement.lock();
      return f ? std::optional<AXValue>(inherit(f)) : std::nullopt;
    }
    case AXAttribute::SelectedText:
      return node->selectedText ? std::optional<AXValue>(*node->selectedText) : std::nullopt;
    case AXAttribute::Document:
      return node->document ? std::optional<AXValue>(*node->document) : std::nullopt;
  }
  return std::nullopt;
}

// An attribute the node lacks gives neither a value nor an error; the error is set only when
// begin() refuses the request.
AXRead SimAccessibility::attribute(const AXElementRef& element, AXAttribute attribute) {
  auto started = begin(element);
  if (auto* error = std::get_if<AXError>(&started)) return {std::nullopt, *error};
  return {read(std::get<std::shared_ptr<SimAXNode>>(started), attribute, timeoutOf(element)), std::nullopt};
}

// The whole batch is one request: one count and one delay, however many names are asked for. The
// result has one slot per name in the same order, empty where the node lacks the attribute.
std::optional<std::vector<std::optional<AXValue>>> SimAccessibility::attributes(const AXElementRef& element,
                                                                                const std::vector<AXAttribute>& names) {
  auto started = begin(element);
  if (std::holds_alternative<AXError>(started)) return std::nullopt;
  auto node = std::get<std::shared_ptr<SimAXNode>>(started);
  if (node->batchReadFails) return std::nullopt;
  std::vector<std::optional<AXValue>> out;
  for (AXAttribute a : names) out.push_back(read(node, a, timeoutOf(element)));
  return out;
}

std::optional<std::vector<std::string>> SimAccessibility::actionNames(const AXElementRef& element) {
  auto started = begin(element);
  if (std::holds_alternative<AXError>(started)) return std::nullopt;
  return std::get<std::shared_ptr<SimAXNode>>(started)->actions;
}

std::optional<AXError> SimAccessibility::performAction(const AXElementRef& element, std::string_view action) {
  auto started = begin(element);
  if (auto* error = std::get_if<AXError>(&started)) return *error;
  auto node = std::get<std::shared_ptr<SimAXNode>>(started);
  // The scripted error comes before the action's name is looked at, so it also answers unsupported
  // actions. The node's `actions` list isn't consulted, and only a successful press is counted.
  if (node->pressError) return node->pressError;
  if (action != "AXPress") return AXError{AXError::Kind::ActionUnsupported, -25206};
  ++node->pressCount;
  return std::nullopt;
}

std::optional<AXError> SimAccessibility::setValue(const AXElementRef& element, std::string_view value) {
  auto started = begin(element);
  if (auto* error = std::get_if<AXError>(&started)) return *error;
  auto node = std::get<std::shared_ptr<SimAXNode>>(started);
  if (node->setValueError) return node->setValueError;
  std::string written(value);
  // The text is logged as it was sent, while `value` holds what it turned into: writing "5" with a
  // reformat that appends ".00" logs "5" and leaves "5.00". A refused write changes neither.
  node->writes.push_back(written);
  node->value = node->reformat ? node->reformat(written) : written;
  return std::nullopt;
}

AXElementRef SimAccessibility::elementAtPosition(Point point) {
  ++requests_;
  lastTimeout_ = globalTimeout_;
  std::function<std::shared_ptr<SimAXNode>(const std::shared_ptr<SimAXNode>&)> deepest =
      [&](const std::shared_ptr<SimAXNode>& n) -> std::shared_ptr<SimAXNode> {
    // Later children are tried first, so they win where frames overlap. Frames share one
    // coordinate space with the point and aren't relative to the parent, and a child is reached
    // only through a parent that was itself hit.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
      const auto f = frameOf(**it);
      if (f && f->contains(point)) return deepest(*it);
    }
    return n;
  };
  // A stacking order, once set, replaces the default completely: an application left out of it
  // can't be hit.
  const auto& order = stacking_.empty() ? added_ : stacking_;
  for (std::int64_t pid : order) {
    const auto it = apps_.find(pid);
    if (it == apps_.end()) continue;
    for (auto w = it->second->children.rbegin(); w != it->second->children.rend(); ++w) {
      const auto f = frameOf(**w);
      if (f && f->contains(point)) return elementFor(deepest(*w));
    }
  }
  return nullptr;
}

// Isn't counted as a request and plays no delay.
std::optional<std::int64_t> SimAccessibility::processID(const AXElementRef& element) {
  auto node = nodeOf(element);
  if (!node || node->gone) return std::nullopt;
  return node->pid;
}

}  // namespace kestro::platform
