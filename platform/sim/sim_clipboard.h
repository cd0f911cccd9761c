#pragma once
// An in-memory clipboard whose writes can be made to fail (the old contents then stay).

#include "platform/clipboard.h"

namespace kestro::platform {

class SimClipboard final : public Clipboard {
 public:
  bool setText(const std::string& text) override {
    ++writes_;
    if (failWrites_) return false;
    formats_ = {{"text/plain", text}};
    return true;
  }
  std::optional<std::string> text() override {
    for (const auto& [type, bytes] : formats_)
      if (type == "text/plain") return bytes;
    return std::nullopt;
  }
  bool setPNG(const std::string& png) override {
    ++writes_;
    if (failWrites_) return false;
    formats_ = {{"image/png", png}};
    return true;
  }
  Snapshot snapshot() override { return {formats_}; }
  bool restore(const Snapshot& snapshot) override {
    ++writes_;
    if (failWrites_) return false;
    formats_ = snapshot.formats;
    return true;
  }

  void setFailWrites(bool fail) { failWrites_ = fail; }
  void preset(std::optional<std::string> text) {
    formats_.clear();
    if (text) formats_.push_back({"text/plain", std::move(*text)});
  }
  // Sets every format at once (a text and a picture the user copied together, say).
  void presetFormats(std::vector<std::pair<std::string, std::string>> formats) { formats_ = std::move(formats); }
  int writes() const { return writes_; }

 private:
  std::vector<std::pair<std::string, std::string>> formats_;
  bool failWrites_ = false;
  int writes_ = 0;
};

}  // namespace kestro::platform
