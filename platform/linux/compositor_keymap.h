#pragma once
// The keyboard layout the compositor gives its clients (wl_keyboard's keymap), read as a client
// reads it: which keysyms it has a key for. A desktop that types by keysym (the remote-desktop
// services) finds a key in that layout for each; a character the layout lacks cannot be typed
// there.

#include <cstdint>
#include <memory>

struct wl_keyboard;
struct xkb_context;
struct xkb_keymap;

namespace kestro::platform {

class WaylandClient;

class CompositorKeymap {
 public:
  explicit CompositorKeymap(std::shared_ptr<WaylandClient> client);
  ~CompositorKeymap();
  CompositorKeymap(const CompositorKeymap&) = delete;
  CompositorKeymap& operator=(const CompositorKeymap&) = delete;

  // The layout has been read (once the seat has a keyboard: a headless desktop has none until a
  // remote-desktop session lends it one).
  bool isKnown();
  // A key of the first layout group types the keysym (on any of its shift levels).
  bool hasKey(std::uint32_t keysym);

 private:
  void ask();
  static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size);

  std::shared_ptr<WaylandClient> client_;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
};

}  // namespace kestro::platform
