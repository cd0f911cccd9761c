#pragma once
// The accessibility reader: reads the focused window of the application in front into an
// indexed snapshot (the elements a model can press or fill, and the visible text), acts on an
// element of the latest snapshot by its index, and answers point and focus queries (the element
// under a point, the frames above it, the focused window's frame and title, the selected text).
//
// One instance serves the whole program; use it from the main thread, one call at a time. Every
// call is synchronous and bounded by the accessibility messaging time-outs (2 s, 0.5 s for the
// title and the selection) and the snapshot's 0.8 s walk deadline.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/automation/ax_snapshot.h"
#include "core/guides/point_snap.h"
#include "core/guides/walk_budget.h"
#include "platform/accessibility.h"

namespace kestro {

namespace platform {
class Workspace;
}

class AXController {
 public:
  using Element = AXSnapshotElement;
  using Snapshot = AXSnapshot;

  struct SnapshotOutcome {
    std::optional<Snapshot> snapshot;  // present on success
    std::string failure;               // the sentence when there is no snapshot
    bool ok() const { return snapshot.has_value(); }
  };
  struct ActOutcome {
    bool success = false;
    std::string message;
    friend bool operator==(const ActOutcome&, const ActOutcome&) = default;
  };
  struct ElementInfo {
    std::int64_t pid = 0;
    std::optional<std::string> label;
    std::optional<std::string> role;
  };
  struct LabelLink {
    std::optional<std::string> role;
    std::optional<std::string> label;
  };
  struct WindowFrame {
    Rect frame;
    std::string appName;
  };
  struct Options {
    // The walk deadline's clock (tests move it with the scripted slowness of an application).
    std::function<BootInstant()> now = [] { return BootClock::now(); };
    // Kestro's own process: never read (its windows are not the app the user means).
    std::int64_t ownPid = 0;  // 0: this process
  };

  static constexpr double walkSeconds = 0.8;
  static constexpr int maxElements = 120;
  static constexpr int maxElementNodes = 4000;
  static constexpr int maxTextNodes = 1500;
  static constexpr int maxDepth = 45;

  AXController(platform::Accessibility& accessibility, platform::Workspace& workspace);
  AXController(platform::Accessibility& accessibility, platform::Workspace& workspace, Options options);

  SnapshotOutcome snapshot();
  ActOutcome act(long long snapshotID, long long index, std::string_view action, std::optional<std::string> value);

  // The current label of an element of the latest snapshot (absent for another id).
  std::optional<std::string> label(long long snapshotID, long long index);
  std::optional<Rect> elementFrame(long long snapshotID, long long index);
  // An element's frame in global points; absent without a positive width and height.
  std::optional<Rect> frame(const platform::AXElementRef& element);
  // Title, description or value, the first non-empty one (sanitised, 80 characters).
  std::optional<std::string> elementLabelText(const platform::AXElementRef& element);
  // Up to five ancestors, nearest first, with their raw roles and own labels.
  std::vector<LabelLink> firstLabeledAncestorChain(const platform::AXElementRef& element);
  // The first labelled ancestor of the chain, unless a container role comes first.
  static std::optional<std::string> elementLabelText(const std::vector<LabelLink>& chain);

  std::optional<std::string> elementLabel(double x, double y);
  std::optional<ElementInfo> elementInfo(double x, double y);
  // The element under the point and up to six ancestors, innermost first.
  std::vector<PointSnap::ChainEntry> frameChain(double x, double y);
  std::optional<WindowFrame> focusedWindowFrame();
  std::optional<std::string> focusedWindowTitle();
  // The title of the focused window of the application `pid`, whichever is in front now.
  std::optional<std::string> focusedWindowTitleOf(std::int64_t pid);
  std::optional<std::string> focusedSelectedText(std::size_t limit);
  // The element with the keyboard focus in the frontmost application: its process, label and
  // role (0.5-second bound, as the selected text).
  std::optional<ElementInfo> focusedElementInfo();

  int currentID() const { return currentID_; }
  std::optional<std::uint64_t> lastContentHash() const { return lastContentHash_; }

 private:
  struct Walk;
  void walkElements(const platform::AXElementRef& element, int depth, Walk& walk);
  void walkText(const platform::AXElementRef& element, int depth, Walk& walk);
  std::optional<std::string> stringAttribute(const platform::AXElementRef& element, platform::AXAttribute attribute);
  std::optional<platform::AXElementRef> elementAttribute(const platform::AXElementRef& element,
                                                         platform::AXAttribute attribute);
  std::vector<platform::AXElementRef> childrenAttribute(const platform::AXElementRef& element,
                                                        platform::AXAttribute attribute);
  // The frontmost application that may be read, with its element and name.
  struct Front {
    platform::AXElementRef app;
    std::string name;
  };
  std::optional<Front> readableFront(double timeoutSeconds);
  platform::AXElementRef windowOf(const platform::AXElementRef& app);
  std::optional<std::string> windowTitleOf(const platform::AXElementRef& app);

  platform::Accessibility& ax_;
  platform::Workspace& workspace_;
  Options options_;
  std::vector<std::pair<platform::AXElementRef, std::string>> cached_;
  int currentID_ = 0;
  std::optional<std::uint64_t> lastContentHash_;
};

}  // namespace kestro
