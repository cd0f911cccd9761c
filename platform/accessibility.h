#pragma once
// Other applications' windows as the desktop's accessibility interface shows them: a tree of
// elements with attributes (role, title, description, value, children, frame, ...), actions
// and writable values. Role names are the raw accessibility names ("AXButton", "AXTextField",
// "AXStaticText", "AXWindow", ...): each backend maps its own roles onto them.
//
// Calls are synchronous and bounded by a messaging time-out; an application that does not answer
// in time makes the read absent (or fails the action with `AXError::Kind::CannotComplete`).
// Use from the main thread, one call at a time. No Qt here: backends sit on C libraries whose
// headers do not mix with Qt's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/automation/ax_snapshot.h"
#include "core/geometry/geometry.h"

namespace kestro::platform {

// A live reference to one element of another application. It may go stale at any time (the
// application redrew or quit): reads then fail with `InvalidElement`.
class AXElement {
 public:
  virtual ~AXElement() = default;
};
using AXElementRef = std::shared_ptr<AXElement>;

enum class AXAttribute {
  Role,              // text: the raw role name
  Title,             // text
  Description,       // text
  Value,             // text or number
  Children,          // list of elements
  Parent,            // element
  Position,          // point: top-left corner in global top-left points
  Size,              // size in points
  FocusedWindow,     // element (of an application)
  Windows,           // list of elements (of an application)
  FocusedUIElement,  // element (of an application)
  SelectedText,      // text
  // text: the address of the document a window (or document element) shows ("file:///…",
  // "https://…", or a bare path); read from the first document inside a window where the window
  // itself is none.
  Document,
};

using AXValue = std::variant<std::string, double, AXElementRef, std::vector<AXElementRef>, Point, Size>;

// One attribute read: a value, or none (the attribute is missing or null), or an error.
struct AXRead {
  std::optional<AXValue> value;
  std::optional<AXError> error;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Kestro may read and operate other applications (on Linux: the accessibility bus answers).
  virtual bool isTrusted() = 0;
  // The application element of a process; null when it exposes nothing.
  virtual AXElementRef applicationElement(std::int64_t pid) = 0;
  // The longest wait for an answer about this element (and about elements read from it).
  virtual void setMessagingTimeout(const AXElementRef& element, double seconds) = 0;
  // The wait for requests that start from no element (point queries).
  virtual void setGlobalMessagingTimeout(double seconds) = 0;

  virtual AXRead attribute(const AXElementRef& element, AXAttribute attribute) = 0;
  // Several attributes in one request: absent when the request failed; otherwise one entry per
  // attribute asked, absent where the value is missing, null or an error.
  virtual std::optional<std::vector<std::optional<AXValue>>> attributes(const AXElementRef& element,
                                                                        const std::vector<AXAttribute>& names) = 0;
  // Raw action names ("AXPress", ...); absent when they cannot be read.
  virtual std::optional<std::vector<std::string>> actionNames(const AXElementRef& element) = 0;
  // Performs a raw action; the error when it failed.
  virtual std::optional<AXError> performAction(const AXElementRef& element, std::string_view action) = 0;
  // Writes the element's value as text (a number for value controls such as sliders).
  virtual std::optional<AXError> setValue(const AXElementRef& element, std::string_view value) = 0;
  // The innermost element under a global point (top-left points); null when there is none.
  virtual AXElementRef elementAtPosition(Point point) = 0;
  // The process that owns the element.
  virtual std::optional<std::int64_t> processID(const AXElementRef& element) = 0;
  // Whether two references name the same element (every read hands out a new reference).
  virtual bool isSameElement(const AXElementRef& a, const AXElementRef& b) = 0;
};

class Screens;
// The desktop's accessibility service (AT-SPI on the session's accessibility bus). `screens`
// converts the service's device pixels to points and must outlive the object (null: pixels are
// points).
std::unique_ptr<Accessibility> makeSystemAccessibility(const Screens* screens);

}  // namespace kestro::platform
