#include "platform/linux/wlroots_virtual_input.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>

#include "core/text/text.h"
#include "platform/input_monitor.h"
#include "platform/linux/virtual_keymap.h"
#include "platform/linux/wayland_client.h"
#include "platform/screens.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace kestro::platform {

namespace {

// Each key and button event waits for the compositor's answer no longer than this: a compositor
// that stopped answering must not hold the typing.
constexpr auto kAnswer = std::chrono::milliseconds(500);

// A wheel click is 15 units of a pointer's scroll axis, as libinput reports one.
constexpr double kWheelClick = 15.0;

// The real modifier a modifier's key holds (XKB numbers them Shift, Lock, Control, Mod1 ...
// Mod5 in every keymap); 0 for other keys.
std::uint32_t modifierBit(std::uint32_t keysym) {
  switch (keysym) {
    case 0xffe1: return 1u << 0;  // Shift_L: Shift
    case 0xffe3: return 1u << 2;  // Control_L: Control
    case 0xffe9: return 1u << 3;  // Alt_L: Mod1
    case 0xffeb: return 1u << 6;  // Super_L: Mod4
    default: return 0;
  }
}

}  // namespace

struct WlrootsVirtualInput::Devices {
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  VirtualKeymap keymap;
  bool keymapSent = false;
  // The modifiers held, as XKB's real modifier bits of the keymap.
  std::uint32_t modifiers = 0;

  ~Devices() {
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    if (keyboards) zwp_virtual_keyboard_manager_v1_destroy(keyboards);
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (pointers) zwlr_virtual_pointer_manager_v1_destroy(pointers);
  }
};

WlrootsVirtualInput::WlrootsVirtualInput(std::shared_ptr<WaylandClient> client, const Screens* screens)
    : client_(std::move(client)), screens_(screens), devices_(std::make_unique<Devices>()) {
  if (!client_ || !client_->seat()) return;
  devices_->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
      client_->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  if (devices_->keyboards)
    devices_->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(devices_->keyboards, client_->seat());
  devices_->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
      client_->bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
  if (devices_->pointers)
    devices_->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(devices_->pointers, client_->seat());
  // A compositor that refuses the devices (an unauthorised client) says so by ending the
  // connection: find out now rather than at the first key.
  client_->roundtrip(kAnswer);
}

WlrootsVirtualInput::~WlrootsVirtualInput() {
  devices_.reset();
  if (client_) client_->flush();
}

std::optional<std::string> WlrootsVirtualInput::keyboardUnavailableReason() const {
  if (!client_ || client_->isBroken()) return std::string("the Wayland compositor closed Kestro's connection");
  if (!devices_->keyboard)
    return std::string("this Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
  return std::nullopt;
}

std::optional<std::string> WlrootsVirtualInput::pointerUnavailableReason() const {
  if (!client_ || client_->isBroken()) return std::string("the Wayland compositor closed Kestro's connection");
  if (!devices_->pointer)
    return std::string("this Wayland compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1)");
  return std::nullopt;
}

std::uint32_t WlrootsVirtualInput::now() const {
  using namespace std::chrono;
  return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The keymap goes to the compositor as a file it maps: a sealed memory file of its own.
bool WlrootsVirtualInput::sendKeymap() {
  const std::string text = devices_->keymap.text();
  const int fd = ::memfd_create("kestro-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  // The size includes the terminating zero, as XKB's readers expect of a keymap string.
  const bool written = ::write(fd, text.c_str(), text.size() + 1) == ssize_t(text.size() + 1);
  if (written) {
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(devices_->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   std::uint32_t(text.size() + 1));
  }
  ::close(fd);
  devices_->keymapSent = written;
  return written;
}

bool WlrootsVirtualInput::prepareKey(std::uint32_t keysym) {
  if (keyboardUnavailableReason() || keysym == 0) return false;
  const VirtualKeymap::Key key = devices_->keymap.keyFor(keysym);
  return !(key.keymapChanged || !devices_->keymapSent) || sendKeymap();
}

bool WlrootsVirtualInput::key(std::uint32_t keysym, bool down) {
  if (!prepareKey(keysym)) return false;
  const VirtualKeymap::Key key = devices_->keymap.keyFor(keysym);
  zwp_virtual_keyboard_v1_key(devices_->keyboard, now(), key.code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The compositor keeps a virtual keyboard's modifiers as the client says them, not from its
  // keys: a modifier's key is followed by the modifiers it leaves held.
  if (const std::uint32_t bit = modifierBit(keysym)) {
    devices_->modifiers = down ? devices_->modifiers | bit : devices_->modifiers & ~bit;
    zwp_virtual_keyboard_v1_modifiers(devices_->keyboard, devices_->modifiers, 0, 0, 0);
  }
  client_->flush();
  return !client_->isBroken();
}

bool WlrootsVirtualInput::button(int button, bool down) {
  if (pointerUnavailableReason()) return false;
  const std::uint32_t code = button == 0 ? BTN_LEFT : button == 1 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : 0;
  if (code == 0) return false;
  zwlr_virtual_pointer_v1_button(devices_->pointer, now(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(devices_->pointer);
  client_->flush();
  return !client_->isBroken();
}

bool WlrootsVirtualInput::scroll(int verticalLines, int horizontalLines) {
  if (pointerUnavailableReason()) return false;
  // Wayland's axes grow down and right; ours up and left.
  const auto axis = [&](wl_pointer_axis which, int lines) {
    if (lines == 0) return;
    zwlr_virtual_pointer_v1_axis_source(devices_->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(devices_->pointer, now(), which, wl_fixed_from_double(-lines * kWheelClick),
                                          -lines);
    zwlr_virtual_pointer_v1_frame(devices_->pointer);
  };
  axis(WL_POINTER_AXIS_VERTICAL_SCROLL, verticalLines);
  axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, horizontalLines);
  client_->flush();
  return !client_->isBroken();
}

// An absolute position is a fraction of the whole output layout, which the screens' frames
// cover; positions outside it are held at its edge.
bool WlrootsVirtualInput::moveTo(Point to) {
  if (pointerUnavailableReason() || !screens_) return false;
  const Rect layout = desktopBounds(screens_->screens());
  if (layout.isEmpty()) return false;
  const auto extent = [](double length) { return std::uint32_t(std::max(1.0, std::round(length))); };
  const std::uint32_t width = extent(layout.width), height = extent(layout.height);
  const auto along = [](double offset, std::uint32_t length) {
    return std::uint32_t(std::clamp(std::round(offset), 0.0, double(length - 1)));
  };
  zwlr_virtual_pointer_v1_motion_absolute(devices_->pointer, now(), along(to.x - layout.x, width),
                                          along(to.y - layout.y, height), width, height);
  zwlr_virtual_pointer_v1_frame(devices_->pointer);
  client_->flush();
  if (client_->isBroken()) return false;
  lastPosition_ = to;
  return true;
}

namespace {

class WlrootsInputEvents final : public InputEvents {
 public:
  explicit WlrootsInputEvents(std::shared_ptr<WlrootsVirtualInput> devices) : devices_(std::move(devices)) {}

  std::optional<std::string> unavailableReason() const override { return devices_->keyboardUnavailableReason(); }

  bool postButton(int button, bool down, int, Point at) override {
    if (down && !devices_->moveTo(at)) return false;
    return devices_->button(button, down);
  }

  bool postScroll(int verticalLines, int horizontalLines) override {
    return devices_->scroll(verticalLines, horizontalLines);
  }

  bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) override {
    if (down && !devices_->prepareKey(keySym)) return false;
    return pressWithModifiers(keySym, down, modifiers, [&](std::uint32_t sym, bool d) { return devices_->key(sym, d); });
  }

  bool postText(std::string_view text) override {
    bool ok = true;
    for (char32_t cp : text::toUtf32(text)) {
      const std::uint32_t sym = keysymForCodePoint(cp);
      ok = devices_->key(sym, true) && devices_->key(sym, false) && ok;
    }
    return ok;
  }

 private:
  std::shared_ptr<WlrootsVirtualInput> devices_;
};

class WlrootsPointer final : public Pointer {
 public:
  explicit WlrootsPointer(std::shared_ptr<WlrootsVirtualInput> devices) : devices_(std::move(devices)) {}
  // Where the user's pointer is cannot be read on Wayland.
  bool isAvailable() const override { return false; }
  bool canMove() const override { return !devices_->pointerUnavailableReason(); }
  Point position() override { return devices_->lastPosition().value_or(Point{}); }
  bool isButtonDown(int) override { return false; }
  bool postMove(Point to) override { return devices_->moveTo(to); }
  bool warp(Point to) override { return devices_->moveTo(to); }

 private:
  std::shared_ptr<WlrootsVirtualInput> devices_;
};

}  // namespace

std::unique_ptr<InputEvents> makeWlrootsInputEvents(std::shared_ptr<WlrootsVirtualInput> devices) {
  return std::make_unique<WlrootsInputEvents>(std::move(devices));
}

std::unique_ptr<Pointer> makeWlrootsPointer(std::shared_ptr<WlrootsVirtualInput> devices) {
  return std::make_unique<WlrootsPointer>(std::move(devices));
}

}  // namespace kestro::platform
