/*
 * One test, isAimed, decides everything here: the focused element must belong to the application
 * that was in front at the start, and its role must not be one known to refuse text.
 * ensureCaretInDocument applies it to the focus as found, again after a wake-up read, and again
 * after each click, and returns at the first success. The pid is read once, after the panel has
 * been told to let go of the keyboard, so focus that lands in some other application does not
 * count. Refusals come back as sentences in the result's string alternative.
 */
#include "app/automation/doc_focus.h"

#include <QUrl>

#include <unistd.h>

#include <algorithm>

#include "app/automation/ax_controller.h"
#include "app/automation/human_typing_engine.h"
#include "app/automation/input_engines.h"
#include "app/automation/one_shot.h"
#include "core/automation/input_keys.h"
#include "core/text/text.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace kestro {

namespace {
constexpr std::string_view kNeedsAccessibility =
    "Kestro needs the accessibility bus to type into a doc, and it isn't answering. Turn on assistive technologies "
    "in your desktop's accessibility settings, then try again.";
constexpr std::string_view kNoDocument =
    "There's no document window in front to type into — open the doc, then ask again.";
}  // namespace

CaretPlacement::CaretPlacement(Services services) : services_(std::move(services)) {
  if (services_.ownPid == 0) services_.ownPid = ::getpid();
}

QCoro::Task<void> CaretPlacement::pause(double seconds, const CancellationToken& cancel) {
  co_await waitSeconds(services_.scheduler, seconds, cancel);
}

bool CaretPlacement::isTrustedCaretOnClickURL(std::string_view address, std::string_view editorHost) {
  const std::string trimmed = text::trimmedWhitespace(address);
  // StrictMode refuses a malformed address instead of repairing it, so loose text from an address
  // bar does not turn into a URL.
  const QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != "https" && scheme != "http") return false;
  const QString host = url.host().toLower();
  const QString wanted = QString::fromUtf8(editorHost.data(), qsizetype(editorHost.size())).toLower();
  // The host is compared whole, so a longer host that merely begins with the editor's fails. An
  // editorHost without a port matches on any port. "name:4242" matches only an address that spells
  // the port out, since port() is -1 without one and gives "name:-1".
  if (host.isEmpty() || (host != wanted && host + ':' + QString::number(url.port()) != wanted)) return false;
  return url.path().toLower().startsWith("/document/");
}

bool CaretPlacement::isAimed(std::int64_t pid) {
  const platform::AXElementRef element = services_.typing.focusedElement();
  if (!element) return false;
  const auto owner = services_.accessibility.processID(element);
  if (!owner || *owner == services_.ownPid || *owner != pid) return false;
  const auto role = services_.typing.role(element);
  if (role == "AXWindow" || role == "AXApplication") return false;
  // preflightVerdict answers only for roles it lists, so an element whose role cannot be read
  // passes as aimed.
  return !HumanTypingEngine::preflightVerdict(role);
}

QCoro::Task<DocFocus::Result> CaretPlacement::ensureCaretInDocument(CancellationToken cancel) {
  if (!services_.accessibility.isTrusted()) co_return std::string(kNeedsAccessibility);
  if (services_.releaseTypingFocus) services_.releaseTypingFocus();
  // Gives the release time to take effect. Without the pause Kestro could still be the front
  // application and the test below would refuse.
  co_await pause(0.09, cancel);

  const auto front = services_.workspace.frontmostApplication();
  if (!front || front->pid <= 0 || front->pid == services_.ownPid) co_return std::string(kNoDocument);
  std::string name = text::trimmed(front->name);
  if (name.empty()) name = "the front app";
  const std::int64_t pid = front->pid;

  if (isAimed(pid)) co_return Placement{name, false, true};

  // Only focus that cannot be read is worth waking the tree for. Focus read on a wrong element
  // goes straight to the click.
  if (!services_.typing.focusInfo()) {
    // Wakes the application's accessibility tree: one read of its focused element.
    if (const auto app = services_.accessibility.applicationElement(pid))
      (void)services_.accessibility.attribute(app, platform::AXAttribute::FocusedUIElement);
    co_await pause(0.35, cancel);
    if (isAimed(pid)) co_return Placement{name, false, true};
  }

  const auto window = services_.ax.focusedWindowFrame();
  if (!window) {
    // Bringing another application forward is the window manager's business on Linux: give it
    // the moment it would take and look again.
    co_await pause(0.2, cancel);
    if (isAimed(pid)) co_return Placement{name, false, true};
    co_return "I couldn't find " + name + "'s window to place the cursor in — click into the document, then ask again.";
  }

  const Rect frame = window->frame;
  const auto clickAt = [&](double fraction) {
    // A window 1000 high with its top at y 50 is clicked at 630 and then at 790. The clamp keeps
    // any fraction away from the top and bottom edges.
    return Point{frame.midX(), frame.minY() + std::clamp(fraction, 0.35, 0.9) * frame.height};
  };
  const auto focusMessage = [&] {
    const auto info = services_.typing.focusInfo();
    const std::string role = info && info->role ? *info->role : "nothing";
    return "I clicked into " + name + " but the keyboard still isn't in a text area (focus is on " + role +
           ") — click into the document where I should type, then ask again.";
  };

  bool secondClickMade = false;
  Point target = clickAt(firstClickFraction);
  while (true) {
    // pause reports nothing about a cancellation, so the token is asked again here before each
    // click.
    if (cancel.isCancelled()) co_return std::string(InputKeys::cancelled);
    const InputOutcome click = co_await services_.clicks.click(target, ClickKind::Left, cancel);
    if (!click.success) co_return "I couldn't click into the document: " + click.text;
    co_await pause(0.26, cancel);
    if (isAimed(pid)) co_return Placement{name, true, true};

    // A missing focus leaves the click open to trust by the tab's address. Focus that can be read
    // on, say, a button shows that the click missed, and the address is not asked for.
    if (!services_.typing.focusInfo()) {
      std::optional<std::string> address;
      if (services_.currentTabURL) address = co_await services_.currentTabURL(1.0);
      if (address && isTrustedCaretOnClickURL(*address, services_.editorHost)) co_return Placement{name, true, false};
    }
    if (secondClickMade) co_return focusMessage();
    secondClickMade = true;
    target = clickAt(secondClickFraction);
  }
}

}  // namespace kestro
