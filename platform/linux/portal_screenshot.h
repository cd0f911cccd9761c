#pragma once
// Pictures of the screen through the desktop portal's Screenshot (org.freedesktop.portal.Screenshot),
// asked without its picker ("interactive" false): wlroots desktops (xdg-desktop-portal-wlr) take
// the whole desktop at once; GNOME and KDE first ask the user once, in their own dialog, whether
// Kestro may take screenshots, and that dialog is the consent. A refusal is told as one, and the
// next request asks again.
//
// The portal answers on the session bus, which Kestro's main thread serves; the request is made
// on a thread of its own, and a capture waits for its answer a few seconds. An answer that comes
// later (the user still reading the dialog) is not lost on the desktop: its choice holds for the
// next capture.

#include <memory>

#include "platform/screen_capture.h"

namespace kestro::platform {

class Screens;

// `screens` (which must outlive it) says how the desktop's picture maps onto global points.
// `asksNobody`: the desktop's portal takes screenshots without asking the user (wlroots'); any
// other is taken to ask until one screenshot was given.
std::unique_ptr<ScreenCapture> makePortalScreenCapture(const Screens* screens, bool asksNobody);

// What the user last answered the desktop's screenshot prompt in this run, as any capture of this
// process was told.
enum class ScreenshotConsent { unknown, given, refused };
ScreenshotConsent portalScreenshotConsent();

}  // namespace kestro::platform
