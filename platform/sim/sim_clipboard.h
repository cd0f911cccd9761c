#pragma once
// An in-memory clipboard whose writes can be made to fail (the old text then stays).

#include "platform/clipboard.h"

namespace kestro::platform {

class SimClipboard final : public Clipboard {
 public:
  bool setText(const std::string& text) override {
    ++writes_;
    if (failWrites_) return false;
    text_ = text;
    return true;
  }
  std::optional<std::string> text() override { return text_; }

  void setFailWrites(bool fail) { failWrites_ = fail; }
  void preset(std::optional<std::string> text) { text_ = std::move(text); }
  int writes() const { return writes_; }

 private:
  std::optional<std::string> text_;
  bool failWrites_ = false;
  int writes_ = 0;
};

}  // namespace kestro::platform
