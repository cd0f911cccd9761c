// Which of the desktop's services stands behind each seam. An X11 session shows every client
// the desktop, so X11 serves every seam there. A Wayland session shows a client only its own
// windows: each seam goes through the service that this desktop's family offers for it.
//
//   seam               X11            GNOME                       KDE             wlroots (sway, ...)
//   keys, buttons,     XTest          the RemoteDesktop portal    the Remote-     the virtual keyboard and
//   the wheel, the                    (mutter's own service       Desktop portal  pointer protocols (else
//   pointer's moves                   where GNOME Shell is not                    the RemoteDesktop portal)
//                                     there to show its dialog)
//   pictures of the    the X server   the Screenshot portal       the Screenshot  the Screenshot portal
//   screen             (Qt's grab)    (mutter's own screen cast   portal (else    (else the remote
//                                     without GNOME Shell)        the session's   desktop's stream)
//                                                                 stream)
//   idle time          the screen     mutter's IdleMonitor        the idle notification protocols
//                      saver                                      (ext-idle-notify, else KDE's older
//                      extension                                  one), else the freedesktop screen saver
//   the application    EWMH's active  the accessibility bus's activation and focus events; on wlroots
//   in front           window         the foreign toplevel list's active window, its process from the bus
//   the user's pointer XRecord        Kestro's own windows' events only: no Wayland client sees another's
//   and keys
//   seen
//
// The keyboard, the pointer and the screen's stream of a remote-desktop session are one session
// (one consent), shared by the seams. A desktop that lacks the service of its row answers, at
// the seam, with a sentence naming the service it lacks.

#include "platform/linux/desktop_backends.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/desktop_session.h"
#include "platform/idle.h"
#include "platform/input_events.h"
#include "platform/linux/atspi_activity.h"
#include "platform/linux/compositor_keymap.h"
#include "platform/linux/desktop_idle.h"
#include "platform/linux/own_windows_input_monitor.h"
#include "platform/linux/portal_screenshot.h"
#include "platform/linux/remote_desktop.h"
#include "platform/linux/remote_desktop_backends.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_workspace.h"
#include "platform/linux/wlroots_virtual_input.h"
#include "platform/linux/x11_input_monitor.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_workspace.h"
#include "platform/linux/xdg_portal.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"

namespace kestro::platform {

namespace {

// The factories below ask this first, and whatever is not a Wayland session takes the X11 branch,
// a session of any other kind included.
bool wayland() { return desktopSession().kind == SessionKind::wayland; }

// True only while some program owns the name on the session bus: a service that could be started
// on demand but is not running counts as absent. With no bus there is no interface to ask, and a
// failed call leaves the reply's default value, so both come out as false.
bool busHas(const char* name) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QString::fromLatin1(name)).value();
}

// GNOME Shell shows the portal's dialogs; a bare mutter has only its own services.
bool bareMutter() { return desktopSession().compositor == Compositor::gnome && !busHas("org.gnome.Shell"); }

// The bare mutter goes first because the portal's consent dialog has nobody there to show it. If
// mutter's own service is missing too, the portal is still tried before giving up.
std::optional<RemoteDesktopSession::Transport> remoteDesktopTransport() {
  if (bareMutter() && busHas("org.gnome.Mutter.RemoteDesktop")) return RemoteDesktopSession::Transport::mutter;
  if (portalVersion(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.RemoteDesktop")))
    return RemoteDesktopSession::Transport::portal;
  return std::nullopt;
}

// Lets several seams hold one object without any of them owning it for the others: `current` only
// watches, so the object goes with its last holder and the next call makes a fresh one. Nothing
// locks between the look and the store, so calls for the same `current` must not overlap on two
// threads.
template <typename T, typename Make>
std::shared_ptr<T> shared(std::weak_ptr<T>& current, Make make) {
  if (auto existing = current.lock()) return existing;
  std::shared_ptr<T> made = make();
  // `made` holds the object while the weak pointer is set. Storing the result of make() straight
  // into `current` would leave nothing owning it, and it would be gone at once.
  current = made;
  return made;
}

// The keyboard and the pointer are one pair of devices of the seat.
std::shared_ptr<WlrootsVirtualInput> sharedVirtualInput(const Screens* screens) {
  // `screens` counts only in the call that makes the object; while that object lives, a later
  // caller gets it whatever screens it passes.
  static std::weak_ptr<WlrootsVirtualInput> current;
  return shared(current, [&] { return std::make_shared<WlrootsVirtualInput>(WaylandClient::shared(), screens); });
}

// Null where the desktop offers no remote desktop.
std::shared_ptr<RemoteDesktopSession> sharedRemoteDesktop() {
  static std::weak_ptr<RemoteDesktopSession> current;
  // Decided once, at the first call, and a "none" is kept as well: a portal that comes up later is
  // not noticed until the program starts again. The session itself is only watched, so it can go
  // and be made again over the same transport.
  static const auto transport = remoteDesktopTransport();
  if (!transport) return nullptr;
  return shared(current, [&] { return std::make_shared<RemoteDesktopSession>(*transport, QDBusConnection::sessionBus()); });
}

// Made on first use and kept: the typing's fallback and the Settings list read it.
std::shared_ptr<AtspiActivity> sharedActivity() {
  // A strong pointer, unlike the weak ones above: the activity outlives every backend that uses it
  // and stays until the program's statics are destroyed.
  static const std::shared_ptr<AtspiActivity> activity =
      std::make_shared<AtspiActivity>(QCoreApplication::applicationPid(), nullptr);
  return activity;
}

// A seam this desktop offers Kestro nothing for.
class NoInput final : public InputEvents {
 public:
  // The one place where a caller learns why nothing happens; the post functions below can only
  // answer false.
  std::optional<std::string> unavailableReason() const override {
    return std::string(
        "this desktop offers Kestro no way to press keys or buttons: it has neither the remote-desktop portal "
        "(org.freedesktop.portal.RemoteDesktop) nor the virtual keyboard and pointer protocols");
  }
  bool postButton(int, bool, int, Point) override { return false; }
  bool postScroll(int, int) override { return false; }
  bool postKey(std::uint32_t, bool, std::uint32_t) override { return false; }
  bool postText(std::string_view) override { return false; }
};

// Stands in so that makeSystemPointer() never returns null. position() has no way to say "unknown"
// and gives a default Point, so only isAvailable() tells that from a real reading.
class NoPointer final : public Pointer {
 public:
  bool isAvailable() const override { return false; }
  Point position() override { return {}; }
  bool isButtonDown(int) override { return false; }
  bool postMove(Point) override { return false; }
  bool warp(Point) override { return false; }
};

// The counterpart for pictures: the reason is the sentence to show, and grab() gives no image
// rather than an empty one.
class NoCapture final : public ScreenCapture {
 public:
  std::optional<std::string> unavailableReason() const override {
    return std::string(
        "this desktop offers Kestro no pictures of the screen: it has neither the screenshot portal "
        "(org.freedesktop.portal.Screenshot) nor the remote-desktop portal's screen cast");
  }
  bool isSecureInputActive() override { return false; }
  std::optional<QImage> grab(Rect, bool, bool) override { return std::nullopt; }
};

// Goes by what the compositor offers, not by its family, and needs both protocols. With only the
// virtual keyboard, for example, keys and pointer both go to the remote desktop, so the two never
// come from different services.
bool wlrootsInput() {
  const WaylandOffer& offer = desktopSession().wayland;
  return offer.virtualKeyboard && offer.virtualPointer;
}

// What the factories chose, for the Settings list.
struct Chosen {
  // The optionals are empty until the matching factory has run in a Wayland session, and
  // desktopServiceReadings() reads an empty one as "none".
  std::optional<DesktopServiceFacts::Input> input;
  std::optional<DesktopServiceFacts::Screen> screen;
  std::optional<DesktopServiceFacts::Idle> idle;
  // Kept apart from `idle` because a service can be chosen and still not answer; the list then
  // shows no idle service.
  bool idleAnswers = false;
};
// The factories write this and desktopServiceReadings() reads it, with no lock on either side, so
// they must not run at the same time on different threads.
Chosen& chosen() {
  static Chosen choices;
  return choices;
}

// Null means the desktop has no remote desktop. Any transport other than the portal is reported as
// mutter, so a new transport needs its own case here.
DesktopServiceFacts::Input inputOf(const std::shared_ptr<RemoteDesktopSession>& session) {
  if (!session) return DesktopServiceFacts::Input::none;
  return session->transport() == RemoteDesktopSession::Transport::portal ? DesktopServiceFacts::Input::portal
                                                                         : DesktopServiceFacts::Input::mutter;
}

}  // namespace

// The X11 branch records nothing in chosen(), which does no harm: desktopServiceReadings() returns
// before reading it there. Otherwise the order is the compositor's own protocols, then the remote
// desktop, then a backend that only explains itself.
std::unique_ptr<InputEvents> makeSystemInputEvents(const Screens* screens) {
  if (!wayland()) return makeXTestInputEvents(screens);
  if (wlrootsInput()) {
    chosen().input = DesktopServiceFacts::Input::wlroots;
    return makeWlrootsInputEvents(sharedVirtualInput(screens));
  }
  auto session = sharedRemoteDesktop();
  // Recorded before the null test, so that "none" is noted too, and before the session is moved
  // away below.
  chosen().input = inputOf(session);
  if (!session) return std::make_unique<NoInput>();
  // The keymap is shared in the same watched way: input events made again while the earlier ones
  // still hold it reuse it.
  static std::weak_ptr<CompositorKeymap> layouts;
  auto layout = shared(layouts, [] { return std::make_shared<CompositorKeymap>(WaylandClient::shared()); });
  auto activity = sharedActivity();
  // The callback holds its own reference to the activity, so it stays valid for as long as the
  // backend keeps it. It passes back what insertAtFocus() says of the text.
  return makeRemoteDesktopInputEvents(std::move(session), std::move(layout),
                                      [activity](std::string_view text) { return activity->insertAtFocus(text); });
}

// Must test in the same order as makeSystemInputEvents(), so that both seams end up on the same
// virtual devices or the same remote-desktop session. Nothing is recorded here, since the input's
// record speaks for both.
std::unique_ptr<Pointer> makeSystemPointer(const Screens* screens) {
  if (!wayland()) return std::make_unique<X11Pointer>(screens);
  if (wlrootsInput()) return makeWlrootsPointer(sharedVirtualInput(screens));
  if (auto session = sharedRemoteDesktop()) return makeRemoteDesktopPointer(std::move(session));
  return std::make_unique<NoPointer>();
}

std::unique_ptr<ScreenCapture> makeSystemScreenCapture(const Screens* screens) {
  if (!wayland()) return makeQtScreenCapture(screens);
  // A bare mutter is turned away even if the portal answers, because nothing there can show the
  // portal's dialog; it goes on to the stream. The wlroots test passed below is the same one that
  // sets `screenshotsAskNobody` for the list.
  if (!bareMutter() && portalVersion(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Screenshot"))) {
    chosen().screen = DesktopServiceFacts::Screen::portalScreenshot;
    return makePortalScreenCapture(screens, desktopSession().compositor == Compositor::wlroots);
  }
  // While the input or pointer backend holds the session, this is that very session, so the user
  // is not asked a second time for the pictures.
  if (auto session = sharedRemoteDesktop()) {
    chosen().screen = DesktopServiceFacts::Screen::stream;
    return makeStreamScreenCapture(std::move(session));
  }
  chosen().screen = DesktopServiceFacts::Screen::none;
  return std::make_unique<NoCapture>();
}

std::unique_ptr<GlobalInputMonitor> makeSystemInputMonitor(const Screens* screens) {
  if (!wayland()) return std::make_unique<X11InputMonitor>(screens);
  return std::make_unique<OwnWindowsInputMonitor>();
}

std::unique_ptr<Workspace> makeSystemWorkspace() {
  if (!wayland()) return std::make_unique<X11Workspace>();
  return std::make_unique<WaylandWorkspace>(desktopSession().wayland.foreignToplevel ? WaylandClient::shared() : nullptr);
}

// GNOME is chosen by its family alone; elsewhere the Wayland protocols are tried, and a null from
// makeWaylandIdle() leads to the screen saver. Whichever branch runs, `idle` must be set by its
// end, because it is dereferenced right after.
std::unique_ptr<Idle> makeSystemIdle() {
  if (!wayland()) return makeX11Idle();
  using Kind = DesktopServiceFacts::Idle;
  std::unique_ptr<Idle> idle;
  if (desktopSession().compositor == Compositor::gnome) {
    chosen().idle = Kind::mutter;
    idle = makeMutterIdle(QDBusConnection::sessionBus());
  } else if ((idle = makeWaylandIdle(WaylandClient::shared()))) {
    // Reached only when makeWaylandIdle() gave an object, so without the ext protocol it must be
    // KDE's older one.
    chosen().idle = desktopSession().wayland.idleNotify ? Kind::idleNotify : Kind::kdeIdle;
  } else {
    chosen().idle = Kind::screenSaver;
    idle = makeScreenSaverIdle(QDBusConnection::sessionBus());
  }
  // Asked once, when the backend is made: the list keeps this answer even if the service comes or
  // goes later.
  chosen().idleAnswers = !idle->unavailableReason();
  return idle;
}

// Gathers the facts and leaves the wording to composeDesktopServices(). Call it after the
// factories: a seam whose factory has not run yet is listed as not offered.
std::vector<DesktopServiceReading> desktopServiceReadings() {
  if (!wayland()) return {};
  DesktopServiceFacts facts;
  const Chosen& c = chosen();
  facts.input = c.input.value_or(DesktopServiceFacts::Input::none);
  facts.screen = c.screen.value_or(DesktopServiceFacts::Screen::none);
  // For example, GNOME whose idle monitor does not answer has `idle` set to mutter but
  // `idleAnswers` false, and is listed as telling no idle time.
  facts.idle = c.idle && c.idleAnswers ? *c.idle : DesktopServiceFacts::Idle::none;
  using Consent = DesktopServiceFacts::Consent;
  // A bare mutter gets in here too through its stream, but its consent is never shown:
  // composeDesktopServices() writes "Not needed" for it.
  if (facts.input == DesktopServiceFacts::Input::portal || facts.screen == DesktopServiceFacts::Screen::stream) {
    // The stored token gives the starting answer, and the live session's state then overrides it.
    // With a token kept and the session refused in this run, the list says refused.
    facts.remoteDesktop = storedPortalToken("remote-desktop") ? Consent::kept : Consent::notAsked;
    if (const auto session = sharedRemoteDesktop()) {
      switch (session->state()) {
        // A session not yet started knows nothing newer, so the token's answer stands.
        case RemoteDesktopSession::State::idle: break;
        case RemoteDesktopSession::State::starting: facts.remoteDesktop = Consent::asking; break;
        case RemoteDesktopSession::State::started: facts.remoteDesktop = Consent::given; break;
        case RemoteDesktopSession::State::refused: facts.remoteDesktop = Consent::refused; break;
        case RemoteDesktopSession::State::failed:
          facts.remoteDesktop = Consent::failed;
          facts.remoteDesktopFailure = session->failure();
          break;
      }
    }
  }
  // Read whichever screen service was chosen, since the wording uses it only for the screenshot
  // portal. The result is never "kept" or "failed".
  switch (portalScreenshotConsent()) {
    case ScreenshotConsent::unknown: facts.screenshots = Consent::notAsked; break;
    case ScreenshotConsent::given: facts.screenshots = Consent::given; break;
    case ScreenshotConsent::refused: facts.screenshots = Consent::refused; break;
  }
  facts.screenshotsAskNobody = desktopSession().compositor == Compositor::wlroots;
  facts.windowList = desktopSession().wayland.foreignToplevel;
  // Makes the activity if no seam has asked for it yet, so reading the list can be its first use.
  facts.accessibilityBus = sharedActivity()->isListening();
  return composeDesktopServices(facts);
}

// Works from the facts alone, asking neither the bus nor the session, so any desktop can be tried
// by filling in the struct. It always gives four readings, in the order keys, screen, application
// in front, idle time, with a missing service listed as not offered rather than left out.
std::vector<DesktopServiceReading> composeDesktopServices(const DesktopServiceFacts& f) {
  using Consent = DesktopServiceFacts::Consent;
  std::vector<DesktopServiceReading> readings;
  // `firstUse` ends the "not asked" sentence and is ignored otherwise: "the first time Kestro
  // looks at the screen" gives "... asks in its own dialog the first time Kestro looks at the
  // screen." `failure` matters only for "failed".
  const auto consentOf = [](Consent consent, const std::optional<std::string>& failure, const char* firstUse) {
    switch (consent) {
      case Consent::notAsked: return std::string("Not asked yet: the desktop asks in its own dialog ") + firstUse + ".";
      case Consent::asking: return std::string("The desktop is asking now.");
      case Consent::given: return std::string("Given.");
      case Consent::kept: return std::string("Given earlier: the desktop keeps it, and Kestro goes on without asking.");
      case Consent::refused: return std::string("Declined at the desktop's prompt.");
      case Consent::failed: return "The desktop's service failed: " + failure.value_or("no reason given") + ".";
    }
    // The switch has no default, so a compiler can warn when a Consent is added without its
    // sentence. Only a value outside the enumerators gets here.
    return std::string();
  };
  // Shared by the keys and the stream rows, because one consent covers both.
  const std::string remoteHow =
      "Allow it in the desktop's dialog, remote interaction included where the dialog offers it (after a refusal "
      "Kestro asks again the next time it is asked to act); take "
      "it back in the desktop's own settings, or by deleting desktop-consent.json in Kestro's data folder.";

  // Starts as offered, with blank texts; the switch fills in what applies, and a text left blank
  // means there is nothing to say.
  DesktopServiceReading keys{"Pressing keys, clicking and typing in other applications", "", true, "", ""};
  switch (f.input) {
    case DesktopServiceFacts::Input::wlroots:
      keys.service = "the compositor's virtual keyboard and pointer";
      keys.consent = "Not needed: the compositor lends them to its own programs.";
      break;
    case DesktopServiceFacts::Input::portal:
      keys.service = "the remote-desktop portal (org.freedesktop.portal.RemoteDesktop)";
      keys.consent = consentOf(f.remoteDesktop, f.remoteDesktopFailure, "the first time Kestro acts on another application");
      keys.how = remoteHow;
      break;
    case DesktopServiceFacts::Input::mutter:
      keys.service = "mutter's own remote desktop (org.gnome.Mutter.RemoteDesktop)";
      keys.consent = "Not needed: mutter lends it to its session's programs.";
      break;
    case DesktopServiceFacts::Input::none:
      keys.offered = false;
      keys.consent =
          "This desktop offers none: neither the remote-desktop portal nor the virtual keyboard and pointer protocols.";
      keys.how = "Kestro can still press buttons and fill fields through the accessibility bus.";
      break;
  }
  readings.push_back(keys);

  DesktopServiceReading screen{"Seeing the screen (screenshots, what you ask it to look at, the highlights)", "", true,
                               "", ""};
  switch (f.screen) {
    case DesktopServiceFacts::Screen::portalScreenshot:
      screen.service = "the screenshot portal (org.freedesktop.portal.Screenshot)";
      // Tested before the consent, so a portal that never asks is not listed as "not asked yet".
      if (f.screenshotsAskNobody) {
        screen.consent = "Not needed: this desktop's portal takes screenshots without asking.";
      } else {
        // There is no failure text for screenshots, hence the nullopt.
        screen.consent = consentOf(f.screenshots, std::nullopt, "the first time Kestro looks at the screen");
        screen.how = "Allow it in the desktop's dialog; after a refusal Kestro asks again the next time it is asked to look.";
      }
      break;
    case DesktopServiceFacts::Screen::stream:
      // Screen::stream does not say whose stream it is. The input does, as both use the one
      // transport; with any input but mutter's, the portal's wording and consent apply.
      screen.service = f.input == DesktopServiceFacts::Input::mutter ? "mutter's own screen cast over PipeWire"
                                                                    : "the remote desktop's screen cast over PipeWire";
      if (f.input == DesktopServiceFacts::Input::mutter) {
        screen.consent = "Not needed: mutter lends it to its session's programs.";
      } else {
        screen.consent = consentOf(f.remoteDesktop, f.remoteDesktopFailure, "the first time Kestro acts or looks");
        screen.how = remoteHow;
      }
      break;
    case DesktopServiceFacts::Screen::none:
      screen.offered = false;
      screen.consent = "This desktop offers none: neither the screenshot portal nor a screen cast.";
      break;
  }
  readings.push_back(screen);

  // Either source is enough for this row. With both, the service reads as the bus's events, then
  // ", and ", then the window list; with the list alone, the joining words are left out.
  DesktopServiceReading front{"Knowing the application in front", "", f.accessibilityBus || f.windowList, "", ""};
  if (f.accessibilityBus) front.service = "the accessibility bus's focus and activation events";
  if (f.windowList)
    front.service += std::string(front.service.empty() ? "" : ", and ") +
                     "the compositor's window list (zwlr_foreign_toplevel_manager_v1)";
  front.consent = front.offered ? "Not needed." : "This desktop tells Kestro nothing of other applications' windows.";
  // Given even when the window list already makes the row offered, since the bus would still add
  // to it.
  if (!f.accessibilityBus)
    front.how = "Switch on the desktop's assistive technologies, so that applications show Kestro their windows.";
  readings.push_back(front);

  // "Not needed." holds for every idle service, so only the case without one replaces it.
  DesktopServiceReading away{"Knowing when you are away (the morning drafts are planned then)", "", true, "Not needed.", ""};
  switch (f.idle) {
    case DesktopServiceFacts::Idle::mutter: away.service = "mutter's idle monitor (org.gnome.Mutter.IdleMonitor)"; break;
    case DesktopServiceFacts::Idle::idleNotify:
      away.service = "the compositor's idle notifications (ext_idle_notifier_v1)";
      break;
    case DesktopServiceFacts::Idle::kdeIdle: away.service = "the compositor's idle notifications (org_kde_kwin_idle)"; break;
    case DesktopServiceFacts::Idle::screenSaver:
      away.service = "the freedesktop screen saver (org.freedesktop.ScreenSaver)";
      break;
    case DesktopServiceFacts::Idle::none:
      away.offered = false;
      away.consent = "This desktop tells Kestro no idle time: the morning drafts are not planned overnight.";
      break;
  }
  readings.push_back(away);
  return readings;
}

}  // namespace kestro::platform
