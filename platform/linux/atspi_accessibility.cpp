// AT-SPI's headers pull in GLib, whose `signals` identifiers clash with Qt's keyword macro:
// nothing of Qt may be included in this file.
#include <atspi/atspi.h>

#include "platform/linux/atspi_accessibility.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "core/text/text.h"
#include "platform/linux/atspi_glib.h"
#include "platform/linux/atspi_roles.h"

namespace kestro::platform {

namespace {

constexpr int kDefaultTimeoutMs = 2000;

struct AtspiElement final : AXElement {
  AtspiAccessible* object;
  int timeoutMs = -1;  // -1: the backend's global time-out
  explicit AtspiElement(AtspiAccessible* o, int timeout) : object(o), timeoutMs(timeout) {}
  ~AtspiElement() override {
    if (object) g_object_unref(object);
  }
};

// Owns a GError and maps it onto the kinds the wording knows.
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) g_error_free(error);
  }
  GError** out() {
    if (error) {
      g_error_free(error);
      error = nullptr;
    }
    return &error;
  }
  explicit operator bool() const { return error != nullptr; }
  AXError axError() const {
    const std::string message = error && error->message ? error->message : "";
    const std::string lower = text::asciiLower(message);
    if (text::contains(lower, "did not receive a reply") || text::contains(lower, "timeout") ||
        text::contains(lower, "timed out"))
      return {AXError::Kind::CannotComplete, error ? error->code : 0};
    if (text::contains(lower, "was not provided by any") || text::contains(lower, "unknown object") ||
        text::contains(lower, "unknownobject") || text::contains(lower, "no such object") ||
        text::contains(lower, "does not exist") || text::contains(lower, "disconnected"))
      return {AXError::Kind::InvalidElement, error ? error->code : 0};
    if (text::contains(lower, "unknown method") || text::contains(lower, "doesn't exist") ||
        text::contains(lower, "not supported"))
      return {AXError::Kind::ActionUnsupported, error ? error->code : 0};
    return {AXError::Kind::Other, error ? error->code : 0};
  }
};

template <typename T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* o) : p(o) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  explicit operator bool() const { return p != nullptr; }
  T* get() const { return p; }
};

using atspi::hasState;
using atspi::takeString;

class AtspiAccessibility final : public Accessibility {
 public:
  explicit AtspiAccessibility(AtspiOptions options) : options_(std::move(options)) {}

  bool isTrusted() override {
    if (!ensureInitialized()) return false;
    use(-1);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return false;
    ErrorSlot e;
    atspi_accessible_get_child_count(desktop.get(), e.out());
    return !e;
  }

  AXElementRef applicationElement(std::int64_t pid) override {
    if (!ensureInitialized() || pid <= 0 || pid == options_.ownPid) return nullptr;
    use(-1);
    AtspiAccessible* app = findApplication(pid);
    if (!app) return nullptr;
    // Every read starts fresh: cached names and children may lag behind what the application
    // shows until its change events have been dispatched.
    atspi_accessible_clear_cache(app);
    return wrap(app, -1);
  }

  void setMessagingTimeout(const AXElementRef& element, double seconds) override {
    if (auto* e = dynamic_cast<AtspiElement*>(element.get())) e->timeoutMs = std::max(1, int(seconds * 1000));
  }
  void setGlobalMessagingTimeout(double seconds) override { globalTimeoutMs_ = std::max(1, int(seconds * 1000)); }

  AXRead attribute(const AXElementRef& element, AXAttribute attribute) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return {std::nullopt, AXError{AXError::Kind::InvalidElement, 0}};
    use(e->timeoutMs);
    return read(*e, attribute);
  }

  std::optional<std::vector<std::optional<AXValue>>> attributes(const AXElementRef& element,
                                                                const std::vector<AXAttribute>& names) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return std::nullopt;
    use(e->timeoutMs);
    std::vector<std::optional<AXValue>> out;
    out.reserve(names.size());
    for (AXAttribute a : names) {
      AXRead r = read(*e, a);
      // AT-SPI has no batched read: a request that fails outright fails the batch, as a
      // batched request would.
      if (r.error && (r.error->kind == AXError::Kind::InvalidElement || r.error->kind == AXError::Kind::CannotComplete))
        return std::nullopt;
      out.push_back(std::move(r.value));
    }
    return out;
  }

  std::optional<std::vector<std::string>> actionNames(const AXElementRef& element) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return std::nullopt;
    use(e->timeoutMs);
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(e->object));
    if (!action) return std::vector<std::string>{};
    ErrorSlot err;
    const int n = atspi_action_get_n_actions(action.get(), err.out());
    if (err) return std::nullopt;
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string name = atspi::axActionName(takeString(atspi_action_get_action_name(action.get(), i, err.out())));
      if (err) return std::nullopt;
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
  }

  std::optional<AXError> performAction(const AXElementRef& element, std::string_view rawAction) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return AXError{AXError::Kind::InvalidElement, 0};
    use(e->timeoutMs);
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(e->object));
    if (!action) return AXError{AXError::Kind::ActionUnsupported, 0};
    ErrorSlot err;
    const int n = atspi_action_get_n_actions(action.get(), err.out());
    if (err) return err.axError();
    for (int i = 0; i < n; ++i) {
      const std::string name = takeString(atspi_action_get_action_name(action.get(), i, err.out()));
      if (err) return err.axError();
      if (atspi::axActionName(name) != rawAction) continue;
      const bool done = atspi_action_do_action(action.get(), i, err.out());
      if (err) return err.axError();
      if (!done) return AXError{AXError::Kind::CannotComplete, 0};
      return std::nullopt;
    }
    return AXError{AXError::Kind::ActionUnsupported, 0};
  }

  std::optional<AXError> setValue(const AXElementRef& element, std::string_view value) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return AXError{AXError::Kind::InvalidElement, 0};
    use(e->timeoutMs);
    ErrorSlot err;
    if (Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(e->object)); editable) {
      const std::string contents(value);
      const bool done = atspi_editable_text_set_text_contents(editable.get(), contents.c_str(), err.out());
      if (err) return err.axError();
      return done ? std::nullopt : std::optional<AXError>(AXError{AXError::Kind::CannotComplete, 0});
    }
    if (Ref<AtspiValue> v(atspi_accessible_get_value_iface(e->object)); v) {
      const auto number = text::posixNumber(text::trimmed(value));
      if (!number) return AXError{AXError::Kind::ActionUnsupported, 0};
      const bool done = atspi_value_set_current_value(v.get(), *number, err.out());
      if (err) return err.axError();
      return done ? std::nullopt : std::optional<AXError>(AXError{AXError::Kind::CannotComplete, 0});
    }
    return AXError{AXError::Kind::ActionUnsupported, 0};
  }

  AXElementRef elementAtPosition(Point point) override {
    if (!ensureInitialized()) return nullptr;
    use(-1);
    const Point pixel = options_.pointToPixel ? options_.pointToPixel(point) : point;
    const int px = int(pixel.x), py = int(pixel.y);
    std::vector<AtspiAccessible*> apps;
    if (options_.pidAtPoint) {
      const auto pid = options_.pidAtPoint(point);
      if (!pid || *pid == options_.ownPid) return nullptr;
      if (AtspiAccessible* app = findApplication(*pid)) apps.push_back(app);
    } else {
      apps = allApplications();
    }
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* app : apps) {
      if (!found) found = hitTest(app, px, py);
      g_object_unref(app);
    }
    return found ? wrap(found, -1) : nullptr;
  }

  std::optional<std::int64_t> processID(const AXElementRef& element) override {
    auto* e = dynamic_cast<AtspiElement*>(element.get());
    if (!e || !e->object) return std::nullopt;
    use(e->timeoutMs);
    ErrorSlot err;
    const guint pid = atspi_accessible_get_process_id(e->object, err.out());
    if (err || pid == 0) return std::nullopt;
    return std::int64_t(pid);
  }

  // An element is its application's bus name and its object path; libatspi usually hands out
  // one object per element, but a cleared cache may make a second.
  bool isSameElement(const AXElementRef& a, const AXElementRef& b) override {
    auto* x = dynamic_cast<AtspiElement*>(a.get());
    auto* y = dynamic_cast<AtspiElement*>(b.get());
    if (!x || !y || !x->object || !y->object) return false;
    if (x->object == y->object) return true;
    const AtspiObject& ox = x->object->parent;
    const AtspiObject& oy = y->object->parent;
    if (!ox.app || !oy.app || !ox.app->bus_name || !oy.app->bus_name || !ox.path || !oy.path) return false;
    return std::strcmp(ox.app->bus_name, oy.app->bus_name) == 0 && std::strcmp(ox.path, oy.path) == 0;
  }

 private:
  bool ensureInitialized() {
    if (initialized_) return initOk_;
    initialized_ = true;
    // Without a session bus libatspi cannot find the accessibility bus (and complains loudly).
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("AT_SPI_BUS_ADDRESS")) return initOk_ = false;
    const int rc = atspi_init();
    initOk_ = rc == 0 || rc == 1;
    return initOk_;
  }

  void use(int timeoutMs) {
    const int ms = timeoutMs > 0 ? timeoutMs : globalTimeoutMs_;
    if (ms != currentTimeoutMs_) {
      atspi_set_timeout(ms, std::max(ms, 2000));
      currentTimeoutMs_ = ms;
    }
  }

  AXElementRef wrap(AtspiAccessible* object, int timeoutMs) {
    return std::make_shared<AtspiElement>(object, timeoutMs);
  }
  AXValue element(AtspiAccessible* object, int timeoutMs) { return AXValue(wrap(object, timeoutMs)); }

  std::vector<AtspiAccessible*> allApplications() {
    std::vector<AtspiAccessible*> apps;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return apps;
    ErrorSlot err;
    const int n = atspi_accessible_get_child_count(desktop.get(), err.out());
    for (int i = 0; i < n && !err; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, err.out());
      if (!app) continue;
      ErrorSlot pidErr;
      const guint pid = atspi_accessible_get_process_id(app, pidErr.out());
      if (pidErr || std::int64_t(pid) == options_.ownPid) {
        g_object_unref(app);
        continue;
      }
      apps.push_back(app);
    }
    return apps;
  }

  AtspiAccessible* findApplication(std::int64_t pid) {
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* app : allApplications()) {
      ErrorSlot err;
      if (!found && std::int64_t(atspi_accessible_get_process_id(app, err.out())) == pid && !err) {
        found = app;
        continue;
      }
      g_object_unref(app);
    }
    return found;
  }

  // The innermost element of one application's showing windows under a device pixel; the
  // active window is tried first.
  AtspiAccessible* hitTest(AtspiAccessible* app, int x, int y) {
    ErrorSlot err;
    const int n = atspi_accessible_get_child_count(app, err.out());
    if (err) return nullptr;
    std::vector<AtspiAccessible*> windows;
    for (int i = 0; i < n; ++i) {
      AtspiAccessible* w = atspi_accessible_get_child_at_index(app, i, err.out());
      if (!w) continue;
      if (hasState(w, ATSPI_STATE_ACTIVE))
        windows.insert(windows.begin(), w);
      else
        windows.push_back(w);
    }
    AtspiAccessible* result = nullptr;
    for (AtspiAccessible* w : windows) {
      if (!result && hasState(w, ATSPI_STATE_SHOWING) && contains(w, x, y)) {
        result = w;
        for (int depth = 0; depth < 64; ++depth) {
          Ref<AtspiComponent> component(atspi_accessible_get_component_iface(result));
          if (!component) break;
          ErrorSlot hitErr;
          AtspiAccessible* child =
              atspi_component_get_accessible_at_point(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, hitErr.out());
          if (!child || hitErr || child == result) {
            if (child) g_object_unref(child);
            break;
          }
          g_object_unref(result);
          result = child;
        }
        continue;
      }
      g_object_unref(w);
    }
    return result;
  }

  static bool contains(AtspiAccessible* o, int x, int y) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(o));
    if (!component) return false;
    ErrorSlot err;
    AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, err.out());
    if (!r) return false;
    const bool inside = x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height;
    g_free(r);
    return inside;
  }

  std::optional<Rect> extentsInPoints(AtspiAccessible* o) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(o));
    if (!component) return std::nullopt;
    ErrorSlot err;
    AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, err.out());
    if (!r || err) {
      if (r) g_free(r);
      return std::nullopt;
    }
    Point a{double(r->x), double(r->y)}, b{double(r->x + r->width), double(r->y + r->height)};
    g_free(r);
    if (options_.pixelToPoint) {
      a = options_.pixelToPoint(a);
      b = options_.pixelToPoint(b);
    }
    return Rect{a.x, a.y, b.x - a.x, b.y - a.y};
  }

  std::string roleName(AtspiAccessible* o, ErrorSlot& err) {
    const AtspiRole role = atspi_accessible_get_role(o, err.out());
    if (err) return {};
    atspi::RoleContext context;
    if (role == ATSPI_ROLE_TEXT) {
      context.singleLine = hasState(o, ATSPI_STATE_SINGLE_LINE);
      context.multiLine = hasState(o, ATSPI_STATE_MULTI_LINE);
    } else if (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_HTML_CONTAINER) {
      context.editable = hasState(o, ATSPI_STATE_EDITABLE);
    } else if (role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL) {
      ErrorSlot parentErr;
      if (AtspiAccessible* parent = atspi_accessible_get_parent(o, parentErr.out())) {
        ErrorSlot roleErr;
        context.parentIsApplication = atspi_accessible_get_role(parent, roleErr.out()) == ATSPI_ROLE_APPLICATION;
        g_object_unref(parent);
      }
    }
    return atspi::axRoleName(role, context);
  }

  // Text of the elements whose words are their value: text fields and static texts.
  static bool valueIsText(AtspiRole role) {
    switch (role) {
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_TEXT:
      case ATSPI_ROLE_EDITBAR:
      case ATSPI_ROLE_LABEL:
      case ATSPI_ROLE_STATIC:
      case ATSPI_ROLE_HEADING:
      case ATSPI_ROLE_PARAGRAPH:
      case ATSPI_ROLE_CAPTION:
      case ATSPI_ROLE_DOCUMENT_TEXT:
      case ATSPI_ROLE_TERMINAL:
      case ATSPI_ROLE_COMBO_BOX:
        return true;
      default:
        return false;
    }
  }

  AXRead read(AtspiElement& e, AXAttribute attribute) {
    AtspiAccessible* o = e.object;
    ErrorSlot err;
    auto failed = [&]() { return AXRead{std::nullopt, err.axError()}; };
    switch (attribute) {
      case AXAttribute::Role: {
        std::string role = roleName(o, err);
        if (err) return failed();
        return {AXValue(std::move(role)), std::nullopt};
      }
      case AXAttribute::Title:
      case AXAttribute::Description: {
        std::string s = takeString(attribute == AXAttribute::Title ? atspi_accessible_get_name(o, err.out())
                                                                    : atspi_accessible_get_description(o, err.out()));
        if (err) return failed();
        if (s.empty()) return {};
        return {AXValue(std::move(s)), std::nullopt};
      }
      case AXAttribute::Value: {
        const AtspiRole role = atspi_accessible_get_role(o, err.out());
        if (err) return failed();
        if (valueIsText(role)) {
          if (Ref<AtspiText> t(atspi_accessible_get_text_iface(o)); t) {
            std::string s = takeString(atspi_text_get_text(t.get(), 0, -1, err.out()));
            if (err) return failed();
            return {AXValue(std::move(s)), std::nullopt};
          }
        }
        if (Ref<AtspiValue> v(atspi_accessible_get_value_iface(o)); v) {
          const double number = atspi_value_get_current_value(v.get(), err.out());
          if (err) return failed();
          return {AXValue(number), std::nullopt};
        }
        return {};
      }
      case AXAttribute::Children:
      case AXAttribute::Windows: {
        const int n = atspi_accessible_get_child_count(o, err.out());
        if (err) return failed();
        std::vector<AXElementRef> children;
        for (int i = 0; i < n; ++i) {
          ErrorSlot childErr;
          if (AtspiAccessible* c = atspi_accessible_get_child_at_index(o, i, childErr.out()))
            children.push_back(wrap(c, e.timeoutMs));
        }
        return {AXValue(std::move(children)), std::nullopt};
      }
      case AXAttribute::Parent: {
        AtspiAccessible* p = atspi_accessible_get_parent(o, err.out());
        if (err) return failed();
        if (!p) return {};
        ErrorSlot roleErr;
        if (atspi_accessible_get_role(p, roleErr.out()) == ATSPI_ROLE_DESKTOP_FRAME) {
          g_object_unref(p);
          return {};
        }
        return {element(p, e.timeoutMs), std::nullopt};
      }
      case AXAttribute::Position:
      case AXAttribute::Size: {
        const auto r = extentsInPoints(o);
        if (!r) return {};
        if (attribute == AXAttribute::Position) return {AXValue(r->origin()), std::nullopt};
        return {AXValue(r->size()), std::nullopt};
      }
      case AXAttribute::FocusedWindow: {
        const int n = atspi_accessible_get_child_count(o, err.out());
        if (err) return failed();
        for (int i = 0; i < n; ++i) {
          ErrorSlot childErr;
          AtspiAccessible* w = atspi_accessible_get_child_at_index(o, i, childErr.out());
          if (!w) continue;
          if (hasState(w, ATSPI_STATE_ACTIVE)) return {element(w, e.timeoutMs), std::nullopt};
          g_object_unref(w);
        }
        return {};
      }
      case AXAttribute::FocusedUIElement: {
        // AT-SPI has no direct query: the first focused element of a breadth-first walk of the
        // application's windows, within a bound.
        // A browser keeps its pages marked focused, also a page in a tab behind or around the
        // element that has the caret: a focused page counts only where nothing else is focused.
        AtspiAccessible* focused = firstInBreadth(o, 3000, [o](AtspiAccessible* node) {
          return node != o && hasState(node, ATSPI_STATE_FOCUSED) && !isDocument(node);
        });
        if (!focused) {
          focused = firstInBreadth(o, 3000, [o](AtspiAccessible* node) {
            return node != o && hasState(node, ATSPI_STATE_FOCUSED);
          });
        }
        if (!focused) return {};
        return {element(focused, e.timeoutMs), std::nullopt};
      }
      case AXAttribute::Document:
        return documentURL(o);
      case AXAttribute::SelectedText: {
        Ref<AtspiText> t(atspi_accessible_get_text_iface(o));
        if (!t) return {};
        const int n = atspi_text_get_n_selections(t.get(), err.out());
        if (err) return failed();
        if (n < 1) return {};
        AtspiRange* range = atspi_text_get_selection(t.get(), 0, err.out());
        if (err || !range) return err ? failed() : AXRead{};
        std::string s = takeString(atspi_text_get_text(t.get(), range->start_offset, range->end_offset, err.out()));
        g_free(range);
        if (err) return failed();
        return {AXValue(std::move(s)), std::nullopt};
      }
    }
    return {};
  }

  // The address of the element's document interface, else of the first descendant that has a
  // non-empty one (breadth first, within a bound: a window's document sits a few levels down).
  AXRead documentURL(AtspiAccessible* o) {
    std::string url;
    AtspiAccessible* document = firstInBreadth(o, 400, [&url](AtspiAccessible* node) {
      Ref<AtspiDocument> iface(atspi_accessible_get_document_iface(node));
      if (!iface) return false;
      // "DocURL" as Gecko and WebKit name it; Chromium names the address "URI".
      for (const char* name : {"DocURL", "URI"}) {
        ErrorSlot err;
        std::string key(name);
        url = takeString(atspi_document_get_document_attribute_value(iface.get(), key.data(), err.out()));
        if (!url.empty()) return true;
      }
      return false;
    });
    if (!document) return {};
    g_object_unref(document);
    return {AXValue(std::move(url)), std::nullopt};
  }

  // A web page or a frame of one.
  static bool isDocument(AtspiAccessible* o) {
    ErrorSlot err;
    const AtspiRole role = atspi_accessible_get_role(o, err.out());
    return !err && (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_HTML_CONTAINER);
  }

  // The first element, in breadth-first order from `start` (itself included), that `matches`,
  // visiting at most `bound` elements and not looking below a match. The caller owns the
  // reference it gets; nothing when none matched.
  template <typename Matches>
  static AtspiAccessible* firstInBreadth(AtspiAccessible* start, int bound, Matches matches) {
    std::deque<AtspiAccessible*> queue;
    g_object_ref(start);
    queue.push_back(start);
    AtspiAccessible* found = nullptr;
    for (int visited = 0; !queue.empty() && visited < bound && !found; ++visited) {
      AtspiAccessible* node = queue.front();
      queue.pop_front();
      if (matches(node)) {
        found = node;
        break;
      }
      ErrorSlot countErr;
      const int n = atspi_accessible_get_child_count(node, countErr.out());
      for (int i = 0; i < n; ++i) {
        ErrorSlot childErr;
        if (AtspiAccessible* c = atspi_accessible_get_child_at_index(node, i, childErr.out())) queue.push_back(c);
      }
      g_object_unref(node);
    }
    for (AtspiAccessible* left : queue) g_object_unref(left);
    return found;
  }

  AtspiOptions options_;
  bool initialized_ = false;
  bool initOk_ = false;
  int globalTimeoutMs_ = kDefaultTimeoutMs;
  int currentTimeoutMs_ = -1;
};

}  // namespace

std::unique_ptr<Accessibility> makeAtspiAccessibility(AtspiOptions options) {
  return std::make_unique<AtspiAccessibility>(std::move(options));
}

}  // namespace kestro::platform
