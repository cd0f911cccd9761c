/*
 * Binds the seat's keyboard only to receive its keymap event, compiles that text with xkbcommon
 * and searches the result for keysyms. ask() takes the keyboard and makes a roundtrip so that
 * keymap() can fill keymap_. isKnown() tries ask() again while there is no keyboard, and hasKey()
 * goes through isKnown() first.
 */
#include "platform/linux/compositor_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/wayland_client.h"

namespace kestro::platform {

namespace {

// libwayland aborts when an event arrives whose listener slot is null, so the events not needed
// here still get empty handlers.
void ignoreEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreRepeat(void*, wl_keyboard*, int32_t, int32_t) {}

// A keymap larger than this was not written by a compositor.
constexpr std::uint32_t kMostKeymapBytes = 4 * 1024 * 1024;

}  // namespace

CompositorKeymap::CompositorKeymap(std::shared_ptr<WaylandClient> client) : client_(std::move(client)) {
  if (!client_ || !client_->seat()) return;
  // The context must exist before ask(), because keymap() drops a layout it has no context to
  // compile with.
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  ask();
}

void CompositorKeymap::ask() {
  if (keyboard_ || !client_ || client_->isBroken() || !(client_->seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD)) return;
  keyboard_ = wl_seat_get_keyboard(client_->seat());
  // libwayland keeps the pointer to the listener, so it must outlive the keyboard.
  static const wl_keyboard_listener listener = {&CompositorKeymap::keymap, ignoreEnter, ignoreLeave, ignoreKey,
                                                ignoreModifiers,            ignoreRepeat};
  wl_keyboard_add_listener(keyboard_, &listener, this);
  // The keymap comes with the keyboard.
  client_->roundtrip();
}

CompositorKeymap::~CompositorKeymap() {
  if (keyboard_) wl_keyboard_release(keyboard_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
  if (client_) client_->flush();
}

void CompositorKeymap::keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  auto* self = static_cast<CompositorKeymap*>(data);
  // The descriptor is ours to close on every path. Refusing size 0 also keeps size - 1 below from
  // wrapping around.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kMostKeymapBytes || !self->context_) {
    ::close(fd);
    return;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  // The announced size counts the text's closing NUL, which the length given to xkbcommon leaves
  // out.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->context_, static_cast<const char*>(mapped), size - 1,
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ::munmap(mapped, size);
  // A layout that does not compile leaves the previous one in use.
  if (!keymap) return;
  if (self->keymap_) xkb_keymap_unref(self->keymap_);
  self->keymap_ = keymap;
}

bool CompositorKeymap::isKnown() {
  if (!keyboard_ && client_) {
    // The seat may have gained its keyboard since.
    client_->roundtrip();
    ask();
  }
  return keymap_ != nullptr;
}

bool CompositorKeymap::hasKey(std::uint32_t keysym) {
  if (!isKnown()) return false;
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t code = min; code <= max; ++code) {
    // A key without symbols has zero levels and is passed over. A capital A is typically found on
    // level 1 of the key whose level 0 gives a.
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == keysym) return true;
    }
  }
  return false;
}

}  // namespace kestro::platform
