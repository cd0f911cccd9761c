#pragma once
// The desktop's clipboard, for plain text.

#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with the text; false when the clipboard could not be
  // written, in which case what it held before is still there.
  virtual bool setText(const std::string& text) = 0;
  // The plain text on the clipboard, absent when it holds none.
  virtual std::optional<std::string> text() = 0;
};

// The Qt application's clipboard (X11 selection owner, or the offscreen platform's own).
std::unique_ptr<Clipboard> makeQtClipboard();

}  // namespace kestro::platform
