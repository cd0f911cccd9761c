#pragma once
// The desktop's clipboard: plain text, PNG pictures, and a snapshot of every format it holds so
// that borrowing it (to paste a picture) can give the user back exactly what they had copied.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with the text; false when the clipboard could not be
  // written, in which case what it held before is still there.
  virtual bool setText(const std::string& text) = 0;
  // The plain text on the clipboard, absent when it holds none.
  virtual std::optional<std::string> text() = 0;

  // Every format the clipboard holds, as MIME type and bytes, in the owner's order.
  struct Snapshot {
    std::vector<std::pair<std::string, std::string>> formats;
    bool empty() const { return formats.empty(); }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // Replaces the contents with one PNG picture ("image/png"); false when it could not be written.
  virtual bool setPNG(const std::string& png) = 0;
  virtual Snapshot snapshot() = 0;
  // Puts a snapshot's formats back (an empty snapshot clears the clipboard); false on failure.
  virtual bool restore(const Snapshot& snapshot) = 0;
};

// The Qt application's clipboard (X11 selection owner, or the offscreen platform's own).
std::unique_ptr<Clipboard> makeQtClipboard();

}  // namespace kestro::platform
