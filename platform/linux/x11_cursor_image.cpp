/*
 * Asks the X server for the cursor it is showing and copies the picture into a plain structure
 * that owns its pixels. The connection is local to the call, Xlib's image is freed after the copy,
 * and any step that fails gives an empty result.
 */
#include "platform/linux/x11_cursor_image.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/linux/x11_display.h"

namespace kestro::platform::x11 {

std::optional<CursorImage> currentCursorImage() {
  Connection connection;
  if (!connection.isOpen()) return std::nullopt;
  int event = 0, error = 0;
  if (!XFixesQueryExtension(connection.display(), &event, &error)) return std::nullopt;
  XFixesCursorImage* image = XFixesGetCursorImage(connection.display());
  if (!image) return std::nullopt;
  CursorImage out;
  // The server reports where the hotspot is, so a cursor at x 300 with its hotspot 4 pixels in
  // starts at 296.
  out.x = image->x - image->xhot;
  out.y = image->y - image->yhot;
  out.width = image->width;
  out.height = image->height;
  // Xlib hands the pixels out as longs, one 32-bit ARGB value in each.
  out.argb.reserve(std::size_t(out.width) * std::size_t(out.height));
  // A long has 64 bits on 64-bit Linux, so the pixels are narrowed one by one; a block copy would
  // take in the padding.
  for (int i = 0; i < out.width * out.height; ++i) out.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
  XFree(image);
  return out;
}

}  // namespace kestro::platform::x11
