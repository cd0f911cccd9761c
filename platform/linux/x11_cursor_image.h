#pragma once
// The cursor as the X server shows it now (XFixes): its picture and where it sits.

#include <cstdint>
#include <optional>
#include <vector>

namespace kestro::platform::x11 {

struct CursorImage {
  int x = 0;  // top-left corner in root pixels (the hotspot already taken off)
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, row by row
};

// Absent without an X display or the XFixes extension.
std::optional<CursorImage> currentCursorImage();

}  // namespace kestro::platform::x11
