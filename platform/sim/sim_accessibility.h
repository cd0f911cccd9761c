#pragma once
// A scriptable accessibility tree for tests. Applications (by process id) hold windows, windows
// hold elements; a test changes nodes between reads to play an application that redraws, makes
// reads slow or hang, makes actions fail with chosen errors, and reads back what was pressed
// and written.
//
//   SimAccessibility ax;
//   auto app = ax.addApplication(42);
//   auto window = app->add(SimAXNode::make("AXWindow", "Compose"));
//   auto send = window->add(SimAXNode::make("AXButton", "Send"));
//   app->focusedWindow = window;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/accessibility.h"

namespace kestro::platform {

struct SimAXNode : std::enable_shared_from_this<SimAXNode> {
  std::string role;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::variant<std::string, double>> value;
  std::vector<std::string> actions;  // raw: "AXPress", ...
  std::optional<Point> position;
  std::optional<Size> size;
  std::optional<std::string> selectedText;
  std::optional<std::string> document;  // the document's address (windows)
  std::int64_t pid = 0;  // set when added under an application
  std::vector<std::shared_ptr<SimAXNode>> children;
  std::weak_ptr<SimAXNode> parent;
  // Application nodes: the focused window and the focused element.
  std::weak_ptr<SimAXNode> focusedWindow;
  std::weak_ptr<SimAXNode> focusedElement;

  // Scripted behaviour.
  bool gone = false;           // every request fails with InvalidElement
  bool batchReadFails = false;  // `attributes` fails; single reads still work
  double readDelay = 0;         // seconds each request about this node takes
  bool hangs = false;           // requests wait out the messaging time-out and fail
  std::optional<AXError> pressError;
  std::optional<AXError> setValueError;
  std::function<std::string(const std::string&)> reformat;  // what a written value turns into

  // What happened to it.
  int pressCount = 0;
  std::vector<std::string> writes;

  static std::shared_ptr<SimAXNode> make(std::string role, std::optional<std::string> title = std::nullopt);
  // Adds a child (taking this node's process id) and answers it.
  std::shared_ptr<SimAXNode> add(std::shared_ptr<SimAXNode> child);
  void setFrame(Rect r) {
    position = r.origin();
    size = r.size();
  }
};

class SimAccessibility final : public Accessibility {
 public:
  bool isTrusted() override { return trusted_; }
  AXElementRef applicationElement(std::int64_t pid) override;
  void setMessagingTimeout(const AXElementRef& element, double seconds) override;
  void setGlobalMessagingTimeout(double seconds) override { globalTimeout_ = seconds; }
  AXRead attribute(const AXElementRef& element, AXAttribute attribute) override;
  std::optional<std::vector<std::optional<AXValue>>> attributes(const AXElementRef& element,
                                                                const std::vector<AXAttribute>& names) override;
  std::optional<std::vector<std::string>> actionNames(const AXElementRef& element) override;
  std::optional<AXError> performAction(const AXElementRef& element, std::string_view action) override;
  std::optional<AXError> setValue(const AXElementRef& element, std::string_view value) override;
  AXElementRef elementAtPosition(Point point) override;
  std::optional<std::int64_t> processID(const AXElementRef& element) override;
  bool isSameElement(const AXElementRef& a, const AXElementRef& b) override {
    const auto node = nodeOf(a);
    return node && node == nodeOf(b);
  }

  void setTrusted(bool trusted) { trusted_ = trusted; }
  // An application node ("AXApplication") for the process.
  std::shared_ptr<SimAXNode> addApplication(std::int64_t pid);
  void removeApplication(std::int64_t pid) { apps_.erase(pid); }
  // Hit testing looks at the applications in this order (topmost first); by default in the
  // order they were added.
  void setStackingOrder(std::vector<std::int64_t> pids) { stacking_ = std::move(pids); }
  // Called with the seconds a slow or hanging request takes, so that a test clock can move.
  void setElapse(std::function<void(double)> elapse) { elapse_ = std::move(elapse); }

  // The node behind an element handed out (null for another backend's element).
  static std::shared_ptr<SimAXNode> nodeOf(const AXElementRef& element);
  AXElementRef elementFor(const std::shared_ptr<SimAXNode>& node);

  int requestCount() const { return requests_; }
  double lastTimeoutUsed() const { return lastTimeout_; }
  double globalTimeout() const { return globalTimeout_; }

 private:
  // The node when the request may go ahead, else the error (after any scripted delay).
  std::variant<std::shared_ptr<SimAXNode>, AXError> begin(const AXElementRef& element);
  // `timeout`: the element's own (-1: none), handed on to the elements read.
  std::optional<AXValue> read(const std::shared_ptr<SimAXNode>& node, AXAttribute attribute, double timeout);
  static double timeoutOf(const AXElementRef& element);

  bool trusted_ = true;
  double globalTimeout_ = 0;
  double lastTimeout_ = 0;
  int requests_ = 0;
  std::map<std::int64_t, std::shared_ptr<SimAXNode>> apps_;
  std::vector<std::int64_t> added_;
  std::vector<std::int64_t> stacking_;
  std::function<void(double)> elapse_;
};

}  // namespace kestro::platform
