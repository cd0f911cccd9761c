#pragma once
// The seams a remote-desktop session serves (remote_desktop.h): keys, buttons and the wheel, the
// pointer, and pictures of the screen from its stream.
//
// Keys go by keysym, and the desktop finds a key for each in its own layout: a character the
// layout has no key for (an accented letter on an English layout, an emoji) cannot be keyed
// there. Text therefore goes into the focused field through the accessibility bus (`insertText`)
// where the field takes it that way, and as keys only elsewhere.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/input_events.h"
#include "platform/pointer.h"
#include "platform/screen_capture.h"

namespace kestro::platform {

class CompositorKeymap;
class RemoteDesktopSession;

std::unique_ptr<InputEvents> makeRemoteDesktopInputEvents(std::shared_ptr<RemoteDesktopSession> session,
                                                          std::shared_ptr<CompositorKeymap> layout,
                                                          std::function<bool(std::string_view)> insertText);
std::unique_ptr<Pointer> makeRemoteDesktopPointer(std::shared_ptr<RemoteDesktopSession> session);
// Pictures in global points: the stream's area is where its monitor is on the desktop.
std::unique_ptr<ScreenCapture> makeStreamScreenCapture(std::shared_ptr<RemoteDesktopSession> session);

}  // namespace kestro::platform
